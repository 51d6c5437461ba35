// The card renders a voice's frames only when something depends on them.
// A program must see no sign of that: every read gives, and the output
// holds, what a card that made each frame at its own time would give.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "card_rig.h"

namespace vek::card::testing {
using namespace vek::machine;
namespace {

// The further rounds of a busy wait on a register just read: the card
// that defers takes what it can in one call (their number noted here), the
// other makes as many rounds one by one, each reading what the first did.
struct BusyWait {
    std::vector<uint64_t> rounds;
    size_t replayed = 0;

    void poll(CardRig& rig, bool one_by_one, uint8_t reg, uint8_t first_read, uint64_t most,
              std::vector<uint32_t>& reads) {
        if (!one_by_one) {
            const uint64_t n = rig.card.repeat_polls(CardRig::kBase + 0x103, reg, CardRig::kBase + 0x105, rig.now + 1,
                                                     most);
            rig.now += 2 * n;
            rounds.push_back(n);
        } else {
            for (uint64_t i = rounds.at(replayed++); i > 0; --i) {
                rig.card.flush();
                ASSERT_EQ(rig.read8(reg), first_read);
            }
        }
        reads.push_back(uint32_t(rig.card.frames_produced()));  // due up to the last read, no more
    }
    uint64_t total() const {
        uint64_t sum = 0;
        for (uint64_t n : rounds) sum += n;
        return sum;
    }
};

// Random accesses at random intervals to four voices: reads of the
// registers rendering changes (voice and volume control near loop ends
// and ramp limits, volume, position) and of those it does not, writes of
// new values and of the values just read, card memory under the voices,
// resets (which move the ramps' phase within a block), ramps with every
// divider, and delay loops' runs of card memory reads (taken in one call by
// the first card). Played on two cards: one as it is, one whose voices are all
// brought up to date before each access.
struct Program {
    explicit Program(uint32_t seed) : random(seed) {}

    uint32_t next(uint32_t n) { return uint32_t(random() % n); }

    void run(CardRig& rig, bool up_to_date_first, std::vector<uint32_t>& reads, BusyWait& wait) {
        const auto access = [&] {
            rig.now += next(4) == 0 ? next(2000) : next(60);
            if (up_to_date_first) rig.card.flush();
        };
        rig.set_active_voices(14);
        std::vector<int8_t> bytes;
        for (int i = 0; i < 512; ++i) bytes.push_back(int8_t(random()));
        rig.poke8(CardRig::kSampleAt, bytes);
        constexpr uint32_t kStart = CardRig::kSampleAt + 8;
        constexpr uint32_t kEnd = CardRig::kSampleAt + 200;  // 16-bit voices: words, so still inside the bytes
        for (uint8_t v = 0; v < 4; ++v) {
            rig.select(v);
            rig.start_voice(kStart, kEnd, kStart + 20 * v, uint16_t(200 + 300 * v), 0xC000, uint8_t(4 * v),
                            uint8_t(v % 2 ? 0x0C : 0x18));
        }
        for (int step = 0; step < 3000; ++step) {
            access();
            const uint8_t v = uint8_t(next(4));
            rig.select(v);
            access();
            switch (next(12)) {
                case 0:
                case 1: {  // the controls, as a busy wait reads them, and written back as read
                    const uint8_t reg = next(2) ? 0x80 : 0x8D;
                    const uint8_t value = rig.read8(reg);
                    reads.push_back(value);
                    wait.poll(rig, up_to_date_first, reg, value, 1 + next(300), reads);
                    if (next(3) == 0) {
                        access();
                        rig.write8(uint8_t(reg - 0x80), value);
                    }
                    break;
                }
                case 2: {
                    const uint8_t reg = uint8_t(0x81 + next(13));
                    reads.push_back(next(2) ? rig.read16(reg) : rig.read8(reg));
                    break;
                }
                case 3: {  // the volume, written back as read or as a new value
                    const uint16_t volume = rig.read16(0x89);
                    reads.push_back(volume);
                    access();
                    rig.write16(0x09, next(2) ? volume : uint16_t(random()));
                    break;
                }
                case 4:  // a ramp, with any divider and increment, looping or not
                    rig.write8(0x06, uint8_t(random()));
                    access();
                    rig.write8(0x07, uint8_t(next(0x80)));
                    access();
                    rig.write8(0x08, uint8_t(0x80 + next(0x80)));
                    access();
                    rig.write8(0x0D, uint8_t(next(0x80) & ~0x03));
                    break;
                case 5:  // play, loop or stop, either way, with interrupt bits
                    rig.write8(0x00, uint8_t(random() & 0x7B));
                    break;
                case 6:
                    rig.write16(0x01, uint16_t(next(3000)));
                    break;
                case 7:
                    rig.write_address(0x0A, kStart + next(kEnd - kStart + 40), next(512));
                    break;
                case 8:
                    rig.write_address(next(2) ? 0x02 : 0x04, kStart + next(kEnd - kStart));
                    break;
                case 9:  // card memory, and a delay loop's reads of it: as a run, or one by one
                    rig.poke(CardRig::kSampleAt + next(512), uint8_t(random()));
                    if (up_to_date_first) {
                        for (int i = 0; i < 7; ++i) {
                            rig.card.flush();
                            rig.in8(0x107);
                        }
                    } else {
                        EXPECT_TRUE(rig.card.in8_repeated(CardRig::kBase + 0x107, 7, rig.now + 1));
                        rig.now += 7;
                    }
                    reads.push_back(uint32_t(rig.card.frames_produced()));  // due up to the last read, no more
                    break;
                case 10:
                    rig.write8(0x0C, uint8_t(next(16)));
                    break;
                case 11:
                    if (next(8) == 0) {  // a reset and its release, in two steps
                        rig.write8(0x4C, 0x00);
                        access();
                        rig.write8(0x4C, 0x01);
                        access();
                        rig.write8(0x4C, 0x03);
                    }
                    break;
            }
        }
        access();
        rig.card.flush();
    }

    std::mt19937 random;
};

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
