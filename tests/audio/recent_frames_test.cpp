// The input kept for a rate change: the last frames, whether they were
// copied in or written in place, across moves to the buffer's front.
#include "audio/recent_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vek::audio {
namespace {

// Frame n is {n, -n}.
std::vector<float> frames_from(size_t first, size_t count) {
    std::vector<float> out;
    for (size_t n = first; n < first + count; ++n) {
        out.push_back(float(n));
        out.push_back(-float(n));
    }
    return out;
}

struct KeepCase {
    const char* name;
    size_t keep;
    std::vector<size_t> writes;
    bool in_place;
};

TEST(RecentFramesTest, KeepsTheLastFramesHoweverTheyCame) {
    const KeepCase cases[] = {
        {"FewerThanKept", 445, {3, 100}, false},
        {"OneLargeWrite", 445, {5000}, false},
        {"CardBlocks", 445, {512, 512, 512, 512}, false},
        {"InPlaceAcrossManyMoves", 445, std::vector<size_t>(200, 512), true},
        {"InPlaceOddSizes", 7, {1, 3, 9000, 2, 8191, 5, 1}, true},
    };
    for (const KeepCase& c : cases) {
        RecentFrames recent;
        recent.reset(c.keep);
        size_t total = 0;
        for (size_t n : c.writes) {
            const std::vector<float> block = frames_from(total, n);
            if (c.in_place) {
                float* at = recent.space(n);
                std::copy(block.begin(), block.end(), at);
                recent.append(at, n);
            } else {
                recent.append(block.data(), n);
            }
            total += n;
        }
        const size_t kept = std::min(c.keep, total);
        EXPECT_EQ(recent.size(), kept) << c.name;
        EXPECT_EQ(recent.to_vector(c.keep), frames_from(total - kept, kept)) << c.name;
        EXPECT_EQ(recent.to_vector(2), frames_from(total - std::min<size_t>(2, kept), std::min<size_t>(2, kept))) << c.name;
    }
}

TEST(RecentFramesTest, ResetForgetsTheStreamButNotWhatIsWaitingInItsSpace) {
    RecentFrames recent;
    recent.reset(4);
    const std::vector<float> old = frames_from(0, 10);
    recent.append(old.data(), 10);
    float* at = recent.space(3);
    const std::vector<float> next = frames_from(100, 3);
    std::copy(next.begin(), next.end(), at);
    recent.reset(2);  // a new stream starts with these frames
    EXPECT_EQ(recent.size(), 0u);
    recent.append(at, 3);
    EXPECT_EQ(recent.to_vector(2), frames_from(101, 2));
}

TEST(RecentFramesTest, FramesFromInsideTheBufferAreCopiedSafely) {
    RecentFrames recent;
    recent.reset(3);
    float* at = recent.space(3);
    const std::vector<float> first = frames_from(0, 3);
    std::copy(first.begin(), first.end(), at);
    recent.append(at, 3);
    // The same frames once more, no longer where the next ones go.
    for (int i = 0; i < 5000; ++i) recent.append(recent.space(0) - 6, 3);
    EXPECT_EQ(recent.to_vector(3), frames_from(0, 3));
}

}  // namespace
}  // namespace vek::audio
