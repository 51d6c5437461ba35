// The card answers the ports the program uses most through handlers of
// their own, which the bus calls straight away: held equal, access for
// access and frame for frame, to the card's general port functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "card/card_rig.h"
#include "machine/port_bus.h"

namespace vek::card::testing {
namespace {

constexpr uint16_t kBase = CardRig::kBase;

// One access of a program that plays voices and reads them back: the
// selects, the data ports at 8 and 16 bits, card memory, and the ports that
// have no handler of their own.
struct Access {
    enum Kind { kOut8, kIn8, kOut16, kIn16 } kind;
    uint16_t offset;
    uint16_t value;
};

std::vector<Access> busy_program(uint32_t seed, size_t count) {
    std::mt19937 rng(seed);
    // Voice registers with values that start, loop, ramp and stop voices,
    // and the global ones the engine writes.
    const uint8_t regs[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                            0x0D, 0x80, 0x89, 0x8A, 0x8B, 0x8D, 0x8E, 0x43, 0x44, 0x4C};
    std::vector<Access> program;
    program.push_back({Access::kOut8, 0x103, 0x4C});
    program.push_back({Access::kOut8, 0x105, 0x07});  // running, with output
    for (size_t i = 0; i < count; ++i) {
        const uint32_t pick = rng() % 16;
        const uint16_t value = uint16_t(rng());
        const uint8_t reg = regs[rng() % std::size(regs)];
        switch (pick) {
            case 0: program.push_back({Access::kOut8, 0x102, uint16_t(value % 20)}); break;
            case 1: case 2: case 3: program.push_back({Access::kOut8, 0x103, reg}); break;
            case 4: case 5: program.push_back({Access::kOut8, 0x105, uint16_t(value & 0xFF)}); break;
            case 6: case 7: program.push_back({Access::kIn8, 0x105, 0}); break;
            case 8: case 9: program.push_back({Access::kOut16, 0x104, value}); break;
            case 10: program.push_back({Access::kIn16, 0x104, 0}); break;
            case 11: program.push_back({Access::kOut8, 0x107, uint16_t(value & 0xFF)}); break;
            case 12: program.push_back({Access::kIn8, 0x107, 0}); break;
            case 13: program.push_back({Access::kIn8, uint16_t(rng() % 2 ? 0x102 : 0x103), 0}); break;
            case 14: program.push_back({Access::kOut8, 0x104, uint16_t(value & 0xFF)}); break;  // latch only
            default: program.push_back({Access::kIn8, 0x006, 0}); break;
        }
    }
    return program;
}

TEST(PortHandlers, TheCardAnswersThroughItsHandlersAsThroughItsGeneralPorts) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        GusCard direct(kBase);
        GusCard handled(kBase);
        CaptureOut direct_out, handled_out;
        direct.set_audio_out(&direct_out);
        handled.set_audio_out(&handled_out);
        machine::PortBus bus;
        const auto low = bus.map(kBase, kWindowSize, &handled);
        const auto high = bus.map(uint16_t(kBase + kHighWindow), kWindowSize, &handled);

        // Several accesses per frame, and gaps over which many frames fall due.
        std::mt19937 rng(seed);
        machine::Ticks now = 0;
        const std::vector<Access> program = busy_program(seed, 20000);
        for (size_t i = 0; i < program.size(); ++i) {
            const Access& a = program[i];
            now += rng() % 8 == 0 ? 1 + rng() % 400 : 1;
            const uint16_t port = uint16_t(kBase + a.offset);
            switch (a.kind) {
                case Access::kOut8:
                    direct.out8(port, uint8_t(a.value), now);
                    bus.out8(port, uint8_t(a.value), now);
                    break;
                case Access::kIn8:
                    ASSERT_EQ(direct.in8(port, now), bus.in8(port, now)) << "seed " << seed << ", access " << i;
                    break;
                case Access::kOut16:
                    direct.out16(port, a.value, now);
                    bus.out16(port, a.value, now);
                    break;
                case Access::kIn16:
                    ASSERT_EQ(direct.in16(port, now), bus.in16(port, now)) << "seed " << seed << ", access " << i;
                    break;
            }
        }
        direct.advance_to(now + 1000);
        handled.advance_to(now + 1000);
        direct.flush();
        handled.flush();
        ASSERT_GT(direct_out.frames(), 1000u);
        EXPECT_TRUE(std::any_of(direct_out.samples.begin(), direct_out.samples.end(), [](int16_t x) { return x != 0; }))
            << "the program plays nothing";
        EXPECT_EQ(direct_out.samples, handled_out.samples) << "seed " << seed;
        EXPECT_EQ(direct_out.rates, handled_out.rates) << "seed " << seed;
    }
}

}  // namespace
}  // namespace vek::card::testing
