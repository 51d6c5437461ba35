// The card's mixing split off onto a copy, on a thread of its own or
// replayed at once: the program reads what it reads from a card mixing on
// its own, and the output gets the same frames in blocks of the same sizes,
// through voice count, output and mute changes, a split that begins and
// ends in the middle of the program, and a batch as short as one claim.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "card/gus_registers.h"
#include "card/mix_thread.h"
#include "card_program.h"
#include "card_rig.h"

namespace vek::card::testing {
using namespace vek::machine;
namespace {

struct Heard {
    std::vector<uint32_t> reads;
    std::vector<int16_t> samples, second_samples;
    std::vector<uint32_t> rates, second_rates;
    uint64_t frames = 0;
};

// The random program, with the changes that reach every voice at set steps:
// the voice count, the line output off and on, a flush, and a second
// output for a stretch.
Heard play(uint32_t seed, std::optional<MixThreadOptions> split, int split_from = 0, int split_to = 1 << 30) {
    CardRig rig;
    CaptureOut second;
    Heard heard;
    std::optional<MixThread> mixing;
    const auto at_step = [&](int step) {
        if (split && step == split_from) mixing.emplace(rig.card, *split);
        if (step == split_to) mixing.reset();
        switch (step) {
            case 700: rig.set_active_voices(20); break;
            case 900: rig.out8(kPortMixControl, kMixLineOutOff); break;
            case 1000: rig.out8(kPortMixControl, 0); break;
            case 1200: rig.card.flush(); break;
            case 1500: rig.set_active_voices(32); break;
            case 1800: rig.card.set_audio_out(&second); break;
            case 2200: rig.set_active_voices(14); break;
            case 2500: rig.card.set_audio_out(&rig.out); break;
            default: break;
        }
    };
    BusyWait wait;  // each card takes its busy waits itself
    Program(seed).run(rig, false, heard.reads, wait, at_step);
    mixing.reset();
    heard.samples = rig.out.samples;
    heard.rates = rig.out.rates;
    heard.second_samples = second.samples;
    heard.second_rates = second.rates;
    heard.frames = rig.card.frames_produced();
    return heard;
}

TEST(SplitMixing, ReadsAndOutputAreThoseOfTheCardMixingItself) {
    struct Case {
        const char* name;
        MixThreadOptions options;
        int from, to;
    };
    const Case cases[] = {
        {"replayed at once, a batch per claim", {.batch_frames = 1, .own_thread = false}, 0, 1 << 30},
        {"replayed at once, from step 1000 to 2000", {.batch_frames = 97, .own_thread = false}, 1000, 2000},
        {"on a thread", {}, 0, 1 << 30},
        {"on a thread, short batches, from 500 to 2600", {.batch_frames = 64, .batches = 2}, 500, 2600},
    };
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        const Heard alone = play(seed, std::nullopt);
        ASSERT_GT(peak(alone.samples), 1000);
        ASSERT_GT(peak(alone.second_samples), 1000);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            const Heard split = play(seed, c.options, c.from, c.to);
            EXPECT_EQ(split.frames, alone.frames);
            EXPECT_EQ(split.reads, alone.reads);
            EXPECT_EQ(split.rates, alone.rates);
            EXPECT_TRUE(split.samples == alone.samples);
            EXPECT_EQ(split.second_rates, alone.second_rates);
            EXPECT_TRUE(split.second_samples == alone.second_samples);
        }
    }
}

// An output that fails on the mixing thread fails the program's side at a
// later access, as it would fail the write itself; the card then mixes on
// its own again.
TEST(SplitMixing, AnOutputFailureComesBackToTheProgramsSide) {
    struct Failing : AudioOut {
        void write(const int16_t*, size_t, uint32_t) override { throw std::runtime_error("disk full"); }
    } failing;
    CardRig rig;
    rig.set_active_voices(14);
    rig.poke8(CardRig::kSampleAt, {40, 90, -70, 20});
    rig.select(0);
    rig.start_voice(CardRig::kSampleAt, CardRig::kSampleAt + 3, CardRig::kSampleAt, 512, 0xC000, 7, 0x08);
    {
        MixThread mixing(rig.card, {.batch_frames = 256});
        rig.card.set_audio_out(&failing);
        EXPECT_THROW(
            for (int i = 0; i < 100; ++i) rig.run_frames(512), std::runtime_error);
    }
    EXPECT_FALSE(rig.card.mixing_split());
    rig.card.set_audio_out(&rig.out);
    rig.run_frames(1000);
    EXPECT_GE(rig.out.frames(), 1000u);
    EXPECT_GT(peak(rig.out.samples), 500);
}

}  // namespace
}  // namespace vek::card::testing
