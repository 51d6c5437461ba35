// The hand-over to another thread: the target sees exactly the writes it
// would see directly, failures come back to the writer, and an output
// dropped mid-stream stops without waiting for a stuck queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "audio/threaded_output.h"

namespace vek::audio::testing {
namespace {

struct Recorded {
    std::vector<int16_t> samples;
    size_t frames;
    uint32_t voices;
    friend bool operator==(const Recorded&, const Recorded&) = default;
};

class RecordingOut : public machine::AudioOut {
  public:
    void write(const int16_t* interleaved, size_t frames, uint32_t active_voices) override {
        if (fail_at && writes.size() == *fail_at) throw std::runtime_error("disk full");
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        writes.push_back({std::vector<int16_t>(interleaved, interleaved + 2 * frames), frames, active_voices});
    }
    std::vector<Recorded> writes;
    std::optional<size_t> fail_at;
    std::chrono::milliseconds delay{0};
};

// Writes of every kind: smaller and larger than a block, rate changes,
// a block filled exactly, an empty write.
std::vector<Recorded> mixed_writes() {
    const size_t sizes[] = {3, 5, 8, 1, 20, 0, 7, 7, 2, 16, 9};
    const uint32_t voices[] = {14, 14, 14, 20, 20, 20, 32, 14, 14, 14, 32};
    std::vector<Recorded> writes;
    int16_t next = 1;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        std::vector<int16_t> samples(2 * sizes[i]);
        std::iota(samples.begin(), samples.end(), next);
        next = int16_t(next + samples.size());
        writes.push_back({samples, sizes[i], voices[i]});
    }
    return writes;
}

TEST(ThreadedOutputTest, TheTargetSeesTheSameWritesInOrder) {
    for (const ThreadedOutputOptions options : {ThreadedOutputOptions{8, 2}, ThreadedOutputOptions{1, 2}, ThreadedOutputOptions{}}) {
        RecordingOut target;
        const std::vector<Recorded> writes = mixed_writes();
        {
            ThreadedOutput out(target, options);
            for (int round = 0; round < 3; ++round) {
                for (const Recorded& w : writes) out.write(w.samples.data(), w.frames, w.voices);
                out.drain();  // a drain midway changes nothing
            }
        }
        std::vector<Recorded> expected;
        for (int round = 0; round < 3; ++round)
            for (const Recorded& w : writes)
                if (w.frames > 0) expected.push_back(w);
        EXPECT_EQ(target.writes, expected) << "blocks of " << options.block_frames;
    }
}

TEST(ThreadedOutputTest, AFailureOfTheTargetReachesTheWriter) {
    RecordingOut target;
    target.fail_at = 2;
    ThreadedOutput out(target, {4, 2});
    const std::vector<Recorded> writes = mixed_writes();
    // The writer learns of it at a later write or at the drain, whichever comes first.
    EXPECT_THROW(
        {
            for (int round = 0; round < 100; ++round)
                for (const Recorded& w : writes) out.write(w.samples.data(), w.frames, w.voices);
            out.drain();
        },
        std::runtime_error);
    EXPECT_EQ(target.writes.size(), 2u);
    EXPECT_THROW(out.drain(), std::runtime_error);
}

TEST(ThreadedOutputTest, DroppedMidStreamItStopsWithoutWritingTheRest) {
    RecordingOut target;
    target.delay = std::chrono::milliseconds(5);
    std::vector<Recorded> writes = mixed_writes();
    writes.push_back({{1, 2}, 1, 14});  // stays in the block being filled
    {
        ThreadedOutput out(target, {8, 2});
        for (const Recorded& w : writes) out.write(w.samples.data(), w.frames, w.voices);
    }
    std::erase_if(writes, [](const Recorded& w) { return w.frames == 0; });
    ASSERT_LT(target.writes.size(), writes.size());
    EXPECT_TRUE(std::equal(target.writes.begin(), target.writes.end(), writes.begin()));
}

}  // namespace
}  // namespace vek::audio::testing
