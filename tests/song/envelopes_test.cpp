// Envelopes, fade-out and auto-vibrato as a channel hears them, tick by
// tick from the trigger's own tick. With every volume at full the scaled
// working volume is twice the row volume, so out_volume = 2 * E for a
// sample of volume 64.
#include <ostream>

#include "song_fixture.h"

namespace vek::engine::song_testing {
namespace {

using Point = format::EnvelopeSpec::Point;

struct EnvelopeCase {
    const char* name;
    std::vector<Point> points;
    uint8_t loop_start, loop_end;
    Trace envelope_values;  // E on consecutive ticks
    friend void PrintTo(const EnvelopeCase& c, std::ostream* os) { *os << c.name; }
};

class VolumeEnvelope : public SongTest, public ::testing::WithParamInterface<EnvelopeCase> {};

TEST_P(VolumeEnvelope, GivesItsValuesTickByTick) {
    const EnvelopeCase& c = GetParam();
    format::ModuleSpec spec = one_pattern_song(31);
    format::Instrument ins = plain_instrument();
    ins.volume_envelope.points = c.points;
    ins.volume_envelope.loop_start = c.loop_start;
    ins.volume_envelope.loop_end = c.loop_end;
    spec.instruments.push_back(ins);
    spec.patterns[0].at(0, 0) = note_event(49, 1);
    start(spec);

    Trace expected;
    for (int64_t e : c.envelope_values) expected.push_back(2 * e);
    EXPECT_EQ(trace(uint32_t(expected.size()), [&] { return ch().out_volume; }), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeEnvelope,
    ::testing::Values(
        EnvelopeCase{"Rising", {{4, 0}, {1, 64}}, 0xFF, 0xFF, {0, 16, 32, 48, 64, 64}},
        // -21 and -42 truncate toward zero.
        EnvelopeCase{"Falling", {{3, 64}, {1, 0}}, 0xFF, 0xFF, {64, 43, 22, 0, 0}},
        // Point 3 shows once, then the loop goes on in point 1's segment at t = 1.
        EnvelopeCase{"Loop", {{1, 0}, {2, 16}, {2, 48}, {2, 8}, {1, 64}}, 1, 3,
                     {0, 16, 32, 48, 28, 8, 32, 48, 28, 8, 32}},
        // The position leaves a loop end of length 1 on the tick that shows it.
        EnvelopeCase{"LoopEndOfLengthOneIsNeverTaken", {{1, 0}, {2, 32}, {1, 64}, {1, 16}}, 1, 2,
                     {0, 32, 48, 64, 16, 16}},
        EnvelopeCase{"LoopEndAtTheLastPointHolds", {{1, 0}, {2, 32}, {1, 64}}, 1, 2, {0, 32, 48, 64, 64, 64}},
        // A segment of length 0 is passed as if it lasted one tick.
        EnvelopeCase{"ZeroLengthSegment", {{0, 64}, {2, 0}, {1, 32}}, 0xFF, 0xFF, {64, 0, 16, 32, 32}}),
    [](const auto& info) { return std::string(info.param.name); });

// speed 4: row 0 starts the note, row 1 releases the key.
TEST_F(SongTest, VolumeEnvelopeHoldsAtSustainWhileTheKeyIsDownAndGoesOnAfterRelease) {
    format::ModuleSpec spec = one_pattern_song(4);
    format::Instrument ins = plain_instrument();
    ins.volume_envelope.points = {{2, 0}, {2, 64}, {1, 32}};
    ins.volume_envelope.sustain = 1;
    spec.instruments.push_back(ins);
    spec.patterns[0].at(0, 0) = note_event(49, 1);
    spec.patterns[0].at(1, 0) = note_event(kKeyOff, 0);
    start(spec);

    // E: 0, 32, 64 held | released: 64 at t = 0, then t = 1 on the next tick.
    EXPECT_EQ(trace(8, [&] { return ch().out_volume; }), (Trace{0, 64, 128, 128, 128, 96, 64, 64}));
    EXPECT_EQ(+ch().fadeout_volume, 0x8000) << "fadeout 0 keeps the note at full volume";
}

struct PanningCase {
    uint16_t envelope_value;
    uint8_t panning;
    uint8_t expected;
    friend void PrintTo(const PanningCase& c, std::ostream* os) {
        *os << "value " << c.envelope_value << ", panning " << int(c.panning);
    }
};

class PanningEnvelope : public SongTest, public ::testing::WithParamInterface<PanningCase> {};

TEST_P(PanningEnvelope, MovesThePanningByUpToTheDistanceToTheNearerEdge) {
    const PanningCase& c = GetParam();
    format::ModuleSpec spec = one_pattern_song(6);
    format::Instrument ins = plain_instrument(64, c.panning);
    ins.panning_envelope.points = {{1, c.envelope_value}};
    spec.instruments.push_back(ins);
    spec.patterns[0].at(0, 0) = note_event(49, 1);
    start(spec);
    tick();
    EXPECT_EQ(+ch().panning, c.panning);
    EXPECT_EQ(+ch().out_panning, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PanningEnvelope,
                         ::testing::Values(PanningCase{32, 77, 77}, PanningCase{0, 100, 0}, PanningCase{64, 100, 200},
                                           PanningCase{64, 200, 255}, PanningCase{0, 200, 145},
                                           PanningCase{48, 128, 191}, PanningCase{16, 255, 255},
                                           PanningCase{0, 255, 255}, PanningCase{40, 20, 25}));

struct FadeoutCase {
    uint16_t fadeout;
    Trace fadeout_volumes;  // from the key-off tick on
    Trace out_volumes;
    friend void PrintTo(const FadeoutCase& c, std::ostream* os) { *os << "fadeout " << c.fadeout; }
};

class Fadeout : public SongTest, public ::testing::WithParamInterface<FadeoutCase> {};

// speed 2: the note on row 0, the key-off on row 1 (tick 3).
TEST_P(Fadeout, FallsPerTickAfterReleaseAndTheKeyOffTickStillPlaysFull) {
    const FadeoutCase& c = GetParam();
    format::ModuleSpec spec = one_pattern_song(2);
    format::Instrument ins = plain_instrument();
    ins.fadeout = c.fadeout;
    ins.volume_envelope.points = {{1, 64}, {1, 64}};  // a real envelope: key-off fades instead of cutting
    spec.instruments.push_back(ins);
    spec.patterns[0].at(0, 0) = note_event(49, 1);
    spec.patterns[0].at(1, 0) = note_event(kKeyOff, 0);
    start(spec);
    tick(2);
    ASSERT_EQ(+ch().fadeout_volume, 0x8000);

    Trace fades, outs;
    for (size_t i = 0; i < c.fadeout_volumes.size(); ++i) {
        tick();
        fades.push_back(ch().fadeout_volume);
        outs.push_back(ch().out_volume);
    }
    EXPECT_EQ(fades, c.fadeout_volumes);
    EXPECT_EQ(outs, c.out_volumes);
}

INSTANTIATE_TEST_SUITE_P(Cases, Fadeout,
                         ::testing::Values(FadeoutCase{0x400, {0x7C00, 0x7800, 0x7400}, {128, 124, 120}},
                                           FadeoutCase{0, {0x8000, 0x8000}, {128, 128}},
                                           FadeoutCase{0x5000, {0x3000, 0, 0}, {128, 48, 0}}));

struct AutoVibratoCase {
    const char* name;
    uint8_t type, sweep, rate;
    int8_t depth;
    Trace out_periods;  // linear mode, note 49: period 0
    friend void PrintTo(const AutoVibratoCase& c, std::ostream* os) { *os << c.name; }
};

class AutoVibrato : public SongTest, public ::testing::WithParamInterface<AutoVibratoCase> {};

TEST_P(AutoVibrato, GrowsOverTheSweepAndMovesTheWorkingPeriodOnly) {
    const AutoVibratoCase& c = GetParam();
    format::ModuleSpec spec = one_pattern_song(31);
    format::Instrument ins = plain_instrument();
    ins.autovib_type = c.type;
    ins.autovib_sweep = c.sweep;
    ins.autovib_rate = c.rate;
    ins.autovib_depth = c.depth;
    spec.instruments.push_back(ins);
    spec.patterns[0].at(0, 0) = note_event(49, 1);
    start(spec);
    EXPECT_EQ(trace(uint32_t(c.out_periods.size()), [&] { return ch().out_period; }), c.out_periods);
    EXPECT_EQ(+ch().period, 0);
}

// Square wave (type 2) at position 0 is -64, so depth 16 gives the amount 64.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutoVibrato,
    ::testing::Values(
        // 0, 1/3, 2/3 of 64, each truncated toward zero, then the full amount.
        AutoVibratoCase{"SweepThree", 2, 3, 0, 16, {0, 21, 42, 64, 64}},
        AutoVibratoCase{"SweepFour", 2, 4, 0, 16, {0, 16, 32, 48, 64, 64}},
        AutoVibratoCase{"NoSweep", 2, 0, 0, 16, {64, 64}},
        // A positive waveform value lowers the period (raises the pitch).
        AutoVibratoCase{"RateMovesThroughTheWave", 2, 0, 1, 16, {64, -64, -64}},
        AutoVibratoCase{"NegativeDepth", 2, 0, 0, -16, {-64, -64}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SongTest, AutoVibratoSweepOf200RampsOverTwoHundredTicks) {
    format::ModuleSpec spec = one_pattern_song(31);
    format::Instrument ins = plain_instrument();
    ins.autovib_type = 2;
    ins.autovib_sweep = 200;
    ins.autovib_depth = 16;
    spec.instruments.push_back(ins);
    spec.patterns[0].at(0, 0) = note_event(49, 1);
    start(spec);
    const Trace periods = trace(202, [&] { return ch().out_period; });
    EXPECT_EQ(periods[1], 0) << "64 * 1 / 200 truncates to 0";
    EXPECT_EQ(periods[100], 32);
    EXPECT_EQ(periods[199], 63);
    EXPECT_EQ(periods[200], 64);
    EXPECT_EQ(periods[201], 64);
}

TEST_F(SongTest, AutoVibratoOfDepthZeroStillHoldsTheWorkingPeriodToTheLimits) {
    format::ModuleSpec spec = one_pattern_song(6);
    spec.period_min = 100;
    spec.period_max = 700;
    spec.patterns[0].at(0, 0) = note_event(49, 1);  // linear period 0
    spec.patterns[0].at(1, 0) = note_event(1, 0);   // period 0x3000
    start(spec);
    tick();
    EXPECT_EQ(+ch().period, 0);
    EXPECT_EQ(+ch().out_period, 100);
    tick(6);
    EXPECT_EQ(+ch().period, 0x3000);
    EXPECT_EQ(+ch().out_period, 700);
}

}  // namespace
}  // namespace vek::engine::song_testing
