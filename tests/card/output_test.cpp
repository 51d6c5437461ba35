// The card's output stream, its silence in reset and with the output off,
// and its ports and registers as a program reads them back.
#include <gtest/gtest.h>

#include "card_rig.h"
#include "card/gus_registers.h"

namespace vek::card::testing {
using namespace vek::machine;
namespace {

struct RateCase {
    uint32_t requested_voices;
    uint32_t voices;
    uint64_t frames_in_one_second;  // frame k at k * 16 * N / 9878400 s, before t = 1 s
};

class RateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateTest, FramesFallAtSixteenChipClocksPerVoice) {
    const RateCase c = GetParam();
    GusCard card(0x240);
    CaptureOut out;
    card.set_audio_out(&out);
    card.out8(0x343, 0x0E, 0);
    card.out8(0x345, uint8_t(0xC0 | (c.requested_voices - 1)), 0);
    card.advance_to(kTimerInputHz);  // one second of virtual time
    card.flush();
    EXPECT_EQ(card.active_voices(), c.voices);
    EXPECT_EQ(card.frames_produced(), c.frames_in_one_second);
    EXPECT_EQ(out.frames(), c.frames_in_one_second);
    for (uint32_t rate : out.rates) EXPECT_EQ(rate, c.voices);
}

INSTANTIATE_TEST_SUITE_P(Voices, RateTest,
                         ::testing::Values(RateCase{14, 14, 44100}, RateCase{1, 14, 44100}, RateCase{13, 14, 44100},
                                           RateCase{20, 20, 30870}, RateCase{32, 32, 19294}));

// Frame k falls at k * 16 * N / 9878400 s: frame 1 of 14 voices at
// 27.056 timer clocks, frame 44100 exactly at one second. An access at a
// frame's time comes before the frame, so the frame hears it.
TEST(CardOutput, FrameTimesInExactIntegerArithmetic) {
    GusCard card(0x240);
    const struct {
        Ticks now;
        uint64_t frames;
    } steps[] = {{0, 0}, {1, 1}, {27, 1}, {28, 2}, {54, 2}, {55, 3}, {kTimerInputHz, 44100}, {kTimerInputHz + 1, 44101}};
    for (const auto& step : steps) {
        card.advance_to(step.now);
        EXPECT_EQ(card.frames_produced(), step.frames) << step.now;
    }
    // A card put in later starts its frames then.
    GusCard late(0x240, 1000);
    late.advance_to(1000);
    EXPECT_EQ(late.frames_produced(), 0u);
    late.advance_to(1001);
    EXPECT_EQ(late.frames_produced(), 1u);
}

TEST(CardOutput, ChangingTheVoiceCountHandsOutTheBlockMadeAtTheOldRate) {
    CardRig rig;
    rig.run_frames(100);
    rig.discard_output();
    rig.run_frames(10);
    rig.set_active_voices(32);
    rig.run_frames(10);
    ASSERT_GE(rig.out.rates.size(), 2u);
    EXPECT_EQ(rig.out.rates.front(), 14u);
    EXPECT_EQ(rig.out.rates.back(), 32u);
}

struct SilenceCase {
    const char* name;
    uint8_t reset;        // register 0x4C
    uint8_t mix_control;  // base+0
    bool voices_step;
};

class SilenceTest : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(SilenceTest, NoOutputInResetOrWithTheOutputOff) {
    const SilenceCase c = GetParam();
    CardRig rig;
    std::vector<int8_t> loud(256, 100);
    constexpr uint32_t at = CardRig::kSampleAt;
    rig.poke8(at, loud);
    rig.select(0);
    rig.start_voice(at, at + 255, at, 1024, 0xFFF0, 0, 0x08);
    rig.write8(0x4C, c.reset);
    rig.out8(0x000, c.mix_control);
    const uint32_t before = rig.read_position();
    rig.discard_output();
    rig.run_frames(100);
    EXPECT_EQ(peak(rig.out.channel(0)), 0);
    EXPECT_EQ(peak(rig.out.channel(1)), 0);
    EXPECT_EQ(rig.read_position() != before, c.voices_step);

    // Sound returns once the chip runs with its DAC and line output on.
    rig.write8(0x4C, 0x07);
    rig.write8(0x4C, 0x07);
    rig.out8(0x000, 0x08);
    rig.discard_output();
    rig.run_frames(10);
    EXPECT_GT(peak(rig.out.channel(0)), 20000);
}

INSTANTIATE_TEST_SUITE_P(Outputs, SilenceTest,
                         ::testing::Values(SilenceCase{"in_reset", 0x00, 0x08, false},
                                           SilenceCase{"dac_off", 0x01, 0x08, true},
                                           SilenceCase{"line_out_off", 0x07, 0x0A, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A write while the chip is in reset, the releasing one too, leaves the DAC
// and interrupt enable off; the next write sets them.
TEST(CardRegisters, ReleasingTheResetLeavesTheDacOffUntilTheNextWrite) {
    CardRig rig;
    rig.write8(0x4C, 0x00);
    EXPECT_EQ(rig.read8(0x4C), 0x00);
    rig.write8(0x4C, 0x07);
    EXPECT_EQ(rig.read8(0x4C), 0x01);
    rig.write8(0x4C, 0x07);
    EXPECT_EQ(rig.read8(0x4C), 0x07);
}

TEST(CardRegisters, SelectPortsAndVoiceRegistersReadBack) {
    CardRig rig;
    rig.select(0x1F);
    rig.out8(0x103, 0x5A);
    EXPECT_EQ(rig.in8(0x102), 0x1F);
    EXPECT_EQ(rig.in8(0x103), 0x5A);

    struct Case {
        uint8_t reg;
        uint16_t written;
        uint16_t read;  // bits the register does not hold read 0
    };
    const Case cases[] = {
        {0x01, 0x1235, 0x1234}, {0x02, 0xFFFF, 0x1FFF}, {0x03, 0xFFFF, 0xFFE0}, {0x04, 0x0ABC, 0x0ABC},
        {0x05, 0x8A1F, 0x8A00}, {0x06, 0x7F, 0x7F},     {0x07, 0x04, 0x04},     {0x08, 0xFC, 0xFC},
        {0x09, 0x8ABC, 0x8AB0}, {0x0A, 0x0246, 0x0246}, {0x0B, 0x8A5F, 0x8A5F}, {0x0C, 0x1F, 0x0F},
    };
    rig.select(3);
    for (const Case& c : cases) {
        if (card::is_16bit_register(c.reg)) {
            rig.write16(c.reg, c.written);
            EXPECT_EQ(rig.read16(uint8_t(c.reg | 0x80)), c.read) << std::hex << int(c.reg);
        } else {
            rig.write8(c.reg, uint8_t(c.written));
            EXPECT_EQ(rig.read8(uint8_t(c.reg | 0x80)), c.read) << std::hex << int(c.reg);
        }
    }
    rig.select(4);
    EXPECT_EQ(rig.read16(0x89), 0) << "each voice has its own registers";

    // A 16-bit register from two bytes: the low byte waits for the high one.
    rig.out8(0x103, 0x09);
    rig.out8(0x104, 0x50);
    EXPECT_EQ(rig.read16(0x89), 0);
    rig.out8(0x103, 0x09);
    rig.out8(0x105, 0x12);
    EXPECT_EQ(rig.read16(0x89), 0x1250);
    // An 8-bit register from a 16-bit write takes the high byte.
    rig.out8(0x103, 0x0C);
    rig.out16(0x104, 0x0900);
    EXPECT_EQ(rig.read8(0x8C), 0x09);
    // The active-voices register, read as 0x8E.
    rig.set_active_voices(20);
    EXPECT_EQ(rig.read8(0x8E), 0xC0 | 19);
}

TEST(CardMemory, ByteAtTheAddressRegistersWrapsAtOneMegabyte) {
    CardRig rig;
    rig.poke(0x00000, 0x11);
    rig.poke(0xFFFFF, 0x22);
    rig.poke(0x40000, 0x33);
    rig.write16(0x43, 0x0000);
    rig.write8(0x44, 0xF4);  // bits 7..4 are not address bits
    EXPECT_EQ(rig.in8(0x107), 0x33);
    EXPECT_EQ(rig.card.memory()[0x00000], 0x11);
    EXPECT_EQ(rig.card.memory()[0xFFFFF], 0x22);
    EXPECT_EQ(rig.card.memory_size(), 1u << 20);
    EXPECT_EQ(rig.read16(0x43), 0x0000);
    EXPECT_EQ(rig.read8(0x44), 0x04);
    // The address stays where it was set.
    EXPECT_EQ(rig.in8(0x107), 0x33);
}


// The voices' sum is saturated to 16 bits once per frame, not wrapped.
TEST(CardOutput, SumOfVoicesSaturates) {
    CardRig rig;
    constexpr uint32_t words = CardRig::kSampleAt / 2;
    rig.poke16(CardRig::kSampleAt, {30000, 30000, -30000, -30000});
    for (uint8_t v = 0; v < 3; ++v) {  // three voices of 30000 on the left, three of -30000 on the right
        rig.select(v);
        rig.start_voice(words, words + 1, words, 0, 0xFFF0, 0, 0x07);
        rig.select(uint8_t(v + 3));
        rig.start_voice(words + 2, words + 3, words + 2, 0, 0xFFF0, 15, 0x07);
    }
    rig.select(6);  // and one that brings the left back into range for a moment
    rig.start_voice(words + 2, words + 3, words + 2, 0, 0xFFF0, 0, 0x07);
    rig.discard_output();
    rig.run_frames(13);
    for (size_t i = 0; i < rig.out.frames(); ++i) {
        EXPECT_EQ(rig.out.left(i), 32767) << i;  // 3 * 29941 - 29942 = 59881, still above
        EXPECT_EQ(rig.out.right(i), -32768) << i;
    }
    rig.select(6);
    rig.write16(0x09, 0);
    rig.select(0);
    rig.write16(0x09, 0);
    rig.select(1);
    rig.write16(0x09, 0);
    rig.discard_output();
    rig.run_frames(7);
    // One voice left, in range again; the four that hold -30000 at volume 0
    // or panned off the left still add their rounding of -1 each.
    EXPECT_EQ(rig.out.left(6), ((30000 * 511) >> 9) - 4);
}

}  // namespace
}  // namespace vek::card::testing
