// The card's sample playback measured from its output: pitch, loops,
// 16-bit data in a higher bank, interpolation and the end of a sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "card_rig.h"

namespace vek::card::testing {
using namespace vek::machine;
namespace {

constexpr uint16_t kFullVolume = 0xFFF0;
constexpr uint8_t kPanLeft = 0;
constexpr uint8_t kLoop = 0x08;
constexpr uint8_t kBidirectional = 0x18;
constexpr uint8_t k16Bit = 0x04;

// Full volume on the left side: the volume law's top entry, 511/512.
int full_left(int interpolated) { return (interpolated * 511) >> 9; }

// One period of a cosine, 'period' points, and the first point again so
// that the loop's end plays the same value as its start.
std::vector<int8_t> cosine_period(uint32_t period, double amplitude) {
    std::vector<int8_t> data;
    for (uint32_t i = 0; i <= period; ++i) {
        data.push_back(int8_t(std::lround(amplitude * std::cos(2 * std::numbers::pi * i / period))));
    }
    return data;
}

struct PitchCase {
    uint32_t voices;
    uint16_t frequency;  // the value note 49 gets at that many voices
};

class PitchTest : public ::testing::TestWithParam<PitchCase> {};

TEST_P(PitchTest, LoopedSineHasThePitchTheFrequencyValueImplies) {
    const PitchCase c = GetParam();
    CardRig rig;
    constexpr uint32_t kPeriod = 64;
    constexpr uint32_t at = CardRig::kSampleAt;
    rig.poke8(at, cosine_period(kPeriod, 100));
    rig.set_active_voices(c.voices);
    rig.select(0);
    rig.start_voice(at, at + kPeriod, at, c.frequency, kFullVolume, kPanLeft, kLoop);
    rig.discard_output();
    const double rate = 617400.0 / c.voices;
    rig.run_frames(uint64_t(rate));  // one second

    const double measured_hz = cycles_per_frame(rig.out.channel(0)) * rig.card.output_rate();
    const double implied_hz = c.frequency / 1024.0 * rate / kPeriod;
    EXPECT_NEAR(measured_hz / implied_hz, 1.0, 0.001) << measured_hz << " Hz, implied " << implied_hz;
    EXPECT_DOUBLE_EQ(rig.card.output_rate(), rate);
}

INSTANTIATE_TEST_SUITE_P(Note49, PitchTest, ::testing::Values(PitchCase{14, 194}, PitchCase{32, 442}));

struct LoopCase {
    const char* name;
    uint8_t mode;
    std::vector<int8_t> data;  // the loop covers all of it
    int max_jump;              // the largest change between frames of a smooth signal
};

class LoopTest : public ::testing::TestWithParam<LoopCase> {};

// A forward loop of one cosine period wraps at the cosine's peak and a
// bidirectional loop over a ramp turns at its two ends: a wrong wrap or
// turn shows as a jump of about the signal's full height.
TEST_P(LoopTest, LoopIsContinuousAndCoversItsRange) {
    const LoopCase& c = GetParam();
    CardRig rig;
    constexpr uint32_t at = CardRig::kSampleAt;
    rig.poke8(at, c.data);
    rig.select(0);
    const uint32_t end = at + uint32_t(c.data.size() - 1);
    rig.start_voice(at, end, at, 379, kFullVolume, kPanLeft, c.mode);
    rig.discard_output();
    rig.run_frames(20000);  // about 60 passes over the loop

    const std::vector<int16_t> left = rig.out.channel(0);
    EXPECT_LE(max_step(left), c.max_jump);
    const auto [lo, hi] = std::minmax_element(left.begin(), left.end());
    const int8_t data_lo = *std::min_element(c.data.begin(), c.data.end());
    const int8_t data_hi = *std::max_element(c.data.begin(), c.data.end());
    EXPECT_NEAR(*lo, full_left(data_lo * 256), c.max_jump);
    EXPECT_NEAR(*hi, full_left(data_hi * 256), c.max_jump);
    EXPECT_EQ(rig.read8(0x80) & 0x01, 0) << "a looping voice never stops";
}

std::vector<int8_t> ramp_data() {
    std::vector<int8_t> data;
    for (int i = 0; i <= 64; ++i) data.push_back(int8_t(-120 + 240 * i / 64));
    return data;
}

// Steepest slope per sample times the step of 379/1024 sample, in 16-bit units, plus rounding.
INSTANTIATE_TEST_SUITE_P(Loops, LoopTest,
                         ::testing::Values(LoopCase{"forward", kLoop, cosine_period(64, 100), 1000},
                                           LoopCase{"bidirectional", kBidirectional, ramp_data(), 400}),
                         [](const auto& info) { return std::string(info.param.name); });

// 16-bit data is addressed in words: bits 16..0 count words within the
// 256 KB bank that bits 19..18 choose. Decoys lie where a wrong translation
// (bank dropped, or the whole address doubled) would read.
TEST(CardPlayback, SixteenBitSampleInSecondBankPlaysFromItsBytesAndStopsAtItsEnd) {
    CardRig rig;
    std::vector<int16_t> data, decoy(16, 1111), other_decoy(16, -2222);
    for (int i = 0; i < 16; ++i) data.push_back(int16_t(i * 1500 - 11000));
    rig.poke16(0x40000 + 0x2000, data);   // word address 0x41000
    rig.poke16(0x00000 + 0x2000, decoy);  // bank 0
    rig.poke16(0x80000 + 0x2000, other_decoy);  // bank 2
    rig.select(0);
    const uint32_t start = 0x41000, end = 0x41000 + 15;
    rig.start_voice(start, end, start, 1024, kFullVolume, kPanLeft, k16Bit);
    rig.discard_output();
    rig.run_frames(24);

    for (size_t i = 0; i < 24; ++i) {
        const int expected = full_left(data[std::min<size_t>(i, 15)]);
        EXPECT_EQ(rig.out.left(i), expected) << "frame " << i;
        EXPECT_LE(std::abs(rig.out.right(i)), 1) << "frame " << i;
    }
    EXPECT_EQ(rig.read8(0x80) & 0x01, 0x01) << "stopped at the end";
    EXPECT_EQ(rig.read_position(), end << 9) << "exactly on the end";
}

// A quarter-sample step walks through the 9-bit fraction: each frame lies
// on a straight line between two samples, rounded down.
TEST(CardPlayback, InterpolatesLinearlyBetweenSamples) {
    CardRig rig;
    constexpr uint32_t at = CardRig::kSampleAt;
    rig.poke8(at, {0, 64, -64, -64});
    rig.select(0);
    rig.start_voice(at, at + 3, at, 256, kFullVolume, kPanLeft, 0);
    rig.discard_output();
    rig.run_frames(9);
    const int expected[] = {0, 4096, 8192, 12288, 16384, 8192, 0, -8192, -16384};
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(rig.out.left(i), full_left(expected[i])) << "frame " << i;
}

// A voice that has stopped still outputs its held sample times its volume.
TEST(CardPlayback, StoppedVoiceHoldsItsLastSample) {
    CardRig rig;
    constexpr uint32_t at = CardRig::kSampleAt;
    rig.poke8(at, {10, 20, 30, 40});
    rig.select(0);
    rig.start_voice(at, at + 3, at, 1024, kFullVolume, kPanLeft, 0);
    rig.discard_output();
    rig.run_frames(2000);
    EXPECT_EQ(rig.out.left(3), full_left(40 * 256));
    EXPECT_EQ(rig.out.left(1999), full_left(40 * 256));
}

// What changes a stopped voice's held output takes effect from the frame of
// the access that makes the change, the frames before keep the old level,
// within a block and across blocks: a write to its volume or pan, or to a
// byte of card memory its two points are read from, also where the second
// point wraps (past the last address to the first; for 16-bit data from a
// bank's last word to its first). A byte next to them changes nothing.
struct HeldCase {
    const char* name;
    bool wide;
    uint32_t position;  // the held address (a word address for 16-bit data)
    int32_t byte;       // the card memory byte changed, or -1 for a register write
    uint8_t reg;
    uint16_t value;
    bool changes;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldVoiceTest : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldVoiceTest, ChangeTakesEffectAtTheFrameOfItsAccess) {
    const HeldCase& c = GetParam();
    const auto change = [&](CardRig& rig) {
        if (c.byte < 0) {
            rig.select(0);
            if (c.reg == 0x09) rig.write16(c.reg, c.value);
            else rig.write8(c.reg, uint8_t(c.value));
        } else {
            rig.poke(uint32_t(c.byte), uint8_t(c.value));
        }
    };
    const auto hold = [&](CardRig& rig) {
        // Points 0x2000 apart (or 0x20 for 8-bit data) wherever they lie.
        const uint32_t first = c.wide ? card::wide_byte_address(c.position) : c.position;
        const uint32_t second = c.wide ? card::wide_byte_address((c.position + 1) & card::kDramMask) : (c.position + 1) & card::kDramMask;
        if (c.wide) {
            rig.poke16(first, {0x1234});
            rig.poke16(second, {0x3234});
        } else {
            rig.poke8(first, {0x12});
            rig.poke8(second, {0x32});
        }
        rig.select(0);
        rig.start_voice(c.position, c.position, c.position, 0, 0xE000, 4, uint8_t((c.wide ? k16Bit : 0) | 0x03));
        rig.write_address(0x0A, c.position, 0x100);  // half way: both points count
    };
    // The level it holds once changed, from a card changed before it held.
    CardRig after;
    hold(after);
    change(after);
    after.discard_output();
    after.run_frames(10);
    const std::pair changed{after.out.left(9), after.out.right(9)};

    CardRig rig;
    hold(rig);
    rig.discard_output();
    const uint64_t start = rig.card.frames_produced();
    rig.run_frames(600);
    const std::pair held{rig.out.left(0), rig.out.right(0)};
    rig.now += 1000;  // frames fall due, not yet finished
    change(rig);
    const uint64_t at = rig.card.frames_produced() - start;
    rig.run_frames(300);
    ASSERT_EQ(rig.out.frames(), at + 300);
    for (uint64_t i = 0; i < rig.out.frames(); ++i) {
        const std::pair expected = i < at ? held : changed;
        ASSERT_EQ((std::pair{rig.out.left(i), rig.out.right(i)}), expected) << "frame " << i << " of " << at;
    }
    EXPECT_EQ(held != changed, c.changes);
    EXPECT_NE(held.first, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, HeldVoiceTest,
    ::testing::Values(HeldCase{"volume", false, 0x1000, -1, 0x09, 0xC000, true},
                      HeldCase{"pan", false, 0x1000, -1, 0x0C, 0, true},
                      HeldCase{"first_point", false, 0x1000, 0x1000, 0, 0x40, true},
                      HeldCase{"second_point", false, 0x1000, 0x1001, 0, 0x40, true},
                      HeldCase{"byte_after", false, 0x1000, 0x1002, 0, 0x40, false},
                      HeldCase{"last_address", false, 0xFFFFF, 0xFFFFF, 0, 0x40, true},
                      HeldCase{"second_point_at_address_0", false, 0xFFFFF, 0, 0, 0x40, true},
                      HeldCase{"wide_first_low", true, 0x800, 0x1000, 0, 0x99, true},
                      HeldCase{"wide_first_high", true, 0x800, 0x1001, 0, 0x40, true},
                      HeldCase{"wide_second_low", true, 0x800, 0x1002, 0, 0x99, true},
                      HeldCase{"wide_second_high", true, 0x800, 0x1003, 0, 0x40, true},
                      HeldCase{"wide_byte_before", true, 0x800, 0x0FFF, 0, 0x40, false},
                      HeldCase{"wide_bank_end", true, 0x1FFFF, 0x3FFFF, 0, 0x40, true},
                      HeldCase{"wide_wrap_to_bank_start", true, 0x1FFFF, 0x0001, 0, 0x40, true},
                      HeldCase{"wide_next_bank_untouched", true, 0x1FFFF, 0x40001, 0, 0x40, false}),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

// The host's vector code and the plain code render the same frames and
// voice levels, bit for bit, and so does rendering one frame at a time: 8- and 16-bit voices,
// both directions, loops of both kinds, steps short and long (points
// shuffled, permuted and gathered), 16-bit pairs across the end of a bank, a voice that
// does not move but lies past its end, volume ramps over all of these, and
// voices whose step or data width changes while they play.
TEST(CardPlayback, RenderingIsTheSameWithVectorsOrWithoutAndInChunksOfAnySize) {
    std::vector<std::vector<int16_t>> outputs;
    std::vector<std::vector<uint16_t>> levels;  // each voice's, after every chunk of 1000 frames
    for (int variant = 0; variant < 3; ++variant) {
        const bool vector = variant == 1;
        const bool frame_by_frame = variant == 2;
        CardRig rig;
        rig.card.set_vector_fetch(vector);
        std::vector<int8_t> bytes;
        for (int i = 0; i < 4096; ++i) bytes.push_back(int8_t((i * 37) ^ (i >> 3)));
        rig.poke8(CardRig::kSampleAt, bytes);
        std::vector<int16_t> words;
        for (int i = 0; i < 2048; ++i) words.push_back(int16_t(i * 977 - 30000));
        rig.poke16(0x3F000, words);  // word addresses 0x1F800.. up to the bank's end, then bank 1
        rig.poke16(0x40000, words);
        rig.set_active_voices(16);
        struct V {
            uint32_t start, end, position;
            uint16_t frequency;
            uint8_t mode;
        };
        const uint32_t at = CardRig::kSampleAt;
        const V voices[] = {
            {at, at + 4000, at, 194, 0x08},                      // 8-bit forward loop
            {at + 100, at + 3000, at + 2000, 3001, 0x18},        // bidirectional, about 3 samples a frame
            {at + 10, at + 4000, at + 3900, 777, 0x48},          // going down
            {0x1F800, 0x1FFFF, 0x1F800, 900, 0x0C},              // 16-bit loop to the bank's last word
            {0x1F900, 0x20400, 0x1FFF0, 333, 0x04},              // 16-bit across the bank end, no loop
            {0x40000, 0x407FF, 0x40400, 1500, 0x5C},             // 16-bit bidirectional, going down
            {0x40010, 0x407F0, 0x40700, 400, 0x4C},              // 16-bit loop going down, short steps
            {at + 7, at + 4090, at + 9, 1023, 0x18},             // just short of two samples a frame
            {at + 10, at + 100, at + 290, 0, 0x08},              // at rest past its end: loops back in steps
            {at + 5, at + 4000, at + 50, 6001, 0x08},            // about 6 samples a frame
            {0x40000, 0x407FF, 0x40000, 2600, 0x0C},             // 16-bit, about 2.5 samples a frame
            {0x1F800, 0x1FFFF, 0x1FF00, 2000, 0x0C},             // 16-bit, 2 samples a frame, to the bank's end
        };
        for (uint8_t v = 0; v < std::size(voices); ++v) {
            rig.select(v);
            rig.start_voice(voices[v].start, voices[v].end, voices[v].position, voices[v].frequency, 0xE800,
                            uint8_t(v * 3), voices[v].mode);
        }
        // The last one ends within the bank's last word: its second point
        // there, the bank's first word, counts.
        rig.select(uint8_t(std::size(voices) - 1));
        rig.write_address(0x04, 0x1FFFF, 0x1E0);
        // Some of them with volume ramps that loop back and forth for ever:
        // one side panned off (voice 0), 16-bit data, a voice that stops at
        // its end and holds its sample while the ramp goes on (voice 4), a
        // slow increment and ramps stepping every 8, 64 and 512 frames.
        for (const auto& [voice, rate] :
             {std::pair{uint8_t(0), uint8_t(0x3F)}, std::pair{uint8_t(1), uint8_t(0x3F)},
              std::pair{uint8_t(4), uint8_t(0x3F)}, std::pair{uint8_t(5), uint8_t(0x05)},
              std::pair{uint8_t(6), uint8_t(0x45)}, std::pair{uint8_t(2), uint8_t(0x8A)},
              std::pair{uint8_t(9), uint8_t(0xC9)}}) {
            rig.select(voice);
            rig.write8(0x06, rate);
            rig.write8(0x07, 0x40);
            rig.write8(0x08, 0xF0);
            rig.write8(0x0D, 0x18);
        }
        // Half way, some voices take steps read another way, and one turns
        // from 16-bit to 8-bit data.
        const auto retune = [&] {
            for (const auto& [voice, frequency] :
                 {std::pair{uint8_t(0), uint16_t(9000)}, std::pair{uint8_t(3), uint16_t(5000)},
                  std::pair{uint8_t(9), uint16_t(300)}}) {
                rig.select(voice);
                rig.write16(0x01, frequency);
            }
            rig.select(10);
            rig.write8(0x00, 0x08);
        };
        rig.discard_output();
        levels.emplace_back();
        if (frame_by_frame) {
            for (int i = 0; i < 30000; ++i) {
                if (i == 15000) retune();
                rig.run_frames(1);
            }
        } else {
            for (int chunk = 0; chunk < 30; ++chunk) {
                if (chunk == 15) retune();
                rig.run_frames(1000);
                const auto& l = rig.card.voice_levels();
                levels.back().insert(levels.back().end(), l.begin(), l.end());
            }
        }
        outputs.push_back(rig.out.samples);
    }
    ASSERT_EQ(outputs[0].size(), outputs[1].size());
    EXPECT_TRUE(outputs[0] == outputs[1]);
    EXPECT_TRUE(outputs[0] == outputs[2]);
    EXPECT_EQ(levels[0], levels[1]);
    EXPECT_GT(*std::max_element(levels[0].begin(), levels[0].end()), 1000);
    EXPECT_GT(peak(outputs[0]), 1000);
}

}  // namespace
}  // namespace vek::card::testing
