// The card renders a voice's frames only when something depends on them.
// A program must see no sign of that: every read gives, and the output
// holds, what a card that made each frame at its own time would give.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "card_program.h"
#include "card_rig.h"

namespace vek::card::testing {
using namespace vek::machine;
namespace {

TEST(DeferredRendering, ReadsAndOutputAreThoseOfACardAlwaysUpToDate) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        CardRig deferred;
        CardRig immediate;
        std::vector<uint32_t> deferred_reads;
        std::vector<uint32_t> immediate_reads;
        BusyWait wait;
        Program(seed).run(deferred, false, deferred_reads, wait);
        Program(seed).run(immediate, true, immediate_reads, wait);
        EXPECT_GT(wait.total(), 0u) << "seed " << seed;
        ASSERT_EQ(deferred.card.frames_produced(), immediate.card.frames_produced()) << "seed " << seed;
        EXPECT_EQ(deferred_reads, immediate_reads) << "seed " << seed;
        EXPECT_TRUE(deferred.out.samples == immediate.out.samples) << "seed " << seed;
        EXPECT_GT(peak(deferred.out.samples), 1000) << "seed " << seed;
    }
}

// Stopped voices faded again to the level they hold, as a player fades its
// idle voices on every tick: each read of the volume control and the output
// are those of a card brought up to date before every access, through the
// ramp's update at any divider, up and down, with the interrupt bit, with
// writes and card memory changes while the ramp runs, and with busy waits
// on the volume control.
TEST(DeferredRendering, AFadeToTheHeldLevelReadsAsRenderedFrameByFrame) {
    struct Case {
        const char* name;
        uint16_t volume;  // held, as register 0x09
        uint8_t rate, low, high, control;
    };
    const Case cases[] = {
        {"down to the lower limit, every frame", 0x0400, 0x3F, 0x04, 0xFC, 0x40},
        {"down, from below the lower limit", 0x0000, 0x3F, 0x04, 0xFC, 0x40},
        {"down, every 8 frames", 0x0400, 0x7F, 0x04, 0xFC, 0x40},
        {"down, every 512 frames, interrupt on", 0x0400, 0xC1, 0x04, 0xFC, 0x60},
        {"up to the upper limit", 0xFC00, 0x3F, 0x04, 0xFC, 0x00},
        {"down with a loop (never ends)", 0x0400, 0x3F, 0x04, 0xFC, 0x48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BusyWait wait;
        const auto run = [&](CardRig& rig, bool up_to_date_first, std::vector<uint32_t>& reads) {
            const auto access = [&](Ticks gap) {
                rig.now += gap;
                if (up_to_date_first) rig.card.flush();
            };
            rig.set_active_voices(32);
            rig.poke8(CardRig::kSampleAt, {40, 90, -70, 20});
            for (uint8_t v = 0; v < 3; ++v) {  // stopped on a sample: they hold a level
                rig.select(v);
                rig.start_voice(CardRig::kSampleAt, CardRig::kSampleAt + 3, CardRig::kSampleAt + v, 512, c.volume,
                                uint8_t(5 * v), 0x03);
                rig.write8(0x06, c.rate);
            }
            rig.run_frames(600);  // every voice is held now
            for (int tick = 0; tick < 40; ++tick) {
                for (uint8_t v = 0; v < 3; ++v) {
                    rig.select(v);
                    access(1);
                    rig.write8(0x07, c.low);
                    rig.write8(0x08, c.high);
                    rig.write8(0x0D, c.control);
                    for (int i = 0; i < 7; ++i) (void)rig.in8(0x107);
                    rig.write8(0x0D, c.control);
                    if (tick % 9 == 4 && v == 1) rig.write16(0x09, uint16_t(c.volume + 0x100 * tick));
                    if (tick % 13 == 6) rig.poke(CardRig::kSampleAt + v, uint8_t(tick));
                }
                for (uint8_t v = 0; v < 3; ++v) {
                    rig.select(v);
                    for (int i = 0; i < 12; ++i) {
                        access(Ticks(tick % 5) * 17);
                        const uint8_t control = rig.read8(0x8D);
                        reads.push_back(control);
                        if (i == 11) wait.poll(rig, up_to_date_first, 0x8D, control, 5000, reads);
                    }
                    reads.push_back(rig.read16(0x89));
                }
                access(Ticks(300 + 977 * (tick % 7)));
            }
            rig.card.flush();
        };
        CardRig deferred;
        CardRig immediate;
        std::vector<uint32_t> deferred_reads;
        std::vector<uint32_t> immediate_reads;
        run(deferred, false, deferred_reads);
        run(immediate, true, immediate_reads);
        ASSERT_EQ(deferred.card.frames_produced(), immediate.card.frames_produced());
        EXPECT_EQ(deferred_reads, immediate_reads);
        EXPECT_TRUE(deferred.out.samples == immediate.out.samples);
        EXPECT_GT(peak(deferred.out.samples), 0);
        EXPECT_GT(wait.total(), 0u);
    }
}

}  // namespace
}  // namespace vek::card::testing
