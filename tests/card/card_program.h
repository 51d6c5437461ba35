// A random program of accesses to the card, for tests that hold two ways
// of running the card to the same reads and output.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "card_rig.h"

namespace vek::card::testing {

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

    // `at_step`, when set, is called before each of the program's steps.
    void run(CardRig& rig, bool up_to_date_first, std::vector<uint32_t>& reads, BusyWait& wait,
             const std::function<void(int)>& at_step = {}) {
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
            if (at_step) at_step(step);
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

}  // namespace vek::card::testing
