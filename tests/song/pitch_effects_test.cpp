// Pitch effects: portamento memories and limits, tone portamento and its
// glissando, vibrato on and after the row tick, arpeggio in both modes, fine
// and extra fine portamento. Linear mode unless a case says otherwise: note
// 49 has period 0 and one semitone is 256.
#include <ostream>

#include "song_fixture.h"

namespace vek::engine::song_testing {
namespace {

struct RowEffect {
    uint8_t effect, param;
};

// Rows 1.. carry the given effects without a note; row 0 starts note 49.
format::ModuleSpec effect_rows(uint8_t speed, const std::vector<RowEffect>& rows) {
    format::ModuleSpec spec = one_pattern_song(speed);
    spec.patterns[0].at(0, 0) = note_event(49, 1);
    // Entry r lands in row r + 1, so a test has to play one row of ticks for the note before the
    // first effect is seen.
    for (size_t r = 0; r < rows.size(); ++r)
        spec.patterns[0].at(uint32_t(r + 1), 0) = effect_event(rows[r].effect, rows[r].param);
    return spec;
}

TEST_F(SongTest, PortamentoUpAndDownKeepSeparateMemoriesAndSkipTheRowTick) {
    start(effect_rows(3, {{kPortaUp, 0x10}, {kPortaDown, 0}, {kPortaDown, 0x08}, {kPortaUp, 0}, {kPortaDown, 0}}));
    // A step is the parameter times 16: 0x10 moves 256 per tick and 0x08 moves 128, on two of the
    // three ticks of a row. The second effect row holds at -512 because the down slide does not
    // borrow the up slide's 0x10.
    EXPECT_EQ(trace(18, [&] { return ch().period; }), (Trace{0, 0, 0,              // note
                                                           0, -256, -512,         // up 0x10
                                                           -512, -512, -512,      // down, no memory yet
                                                           -512, -384, -256,      // down 0x08
                                                           -256, -512, -768,      // up from memory
                                                           -768, -640, -512}));   // down from memory
}

struct LimitCase {
    const char* name;
    RowEffect row;
    int32_t limit;  // periods held to -limit..limit
    Trace periods;  // ticks of row 1, speed 4
    friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }
};

class PortamentoLimits : public SongTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(PortamentoLimits, StopAtThePeriodLimits) {
    const LimitCase& c = GetParam();
    format::ModuleSpec spec = effect_rows(4, {c.row});
    spec.period_min = -c.limit;
    spec.period_max = c.limit;
    start(spec);
    tick(4);
    Trace periods, outs;
    for (int i = 0; i < 4; ++i) {
        tick();
        periods.push_back(ch().period);
        outs.push_back(ch().out_period);
    }
    EXPECT_EQ(periods, c.periods);
    EXPECT_EQ(outs, c.periods);
}

// 0xFF steps by 255 * 16 = 4080, so the second step would reach 8160 and is held at 5000. The fine
// slides step once, on the row tick: 15 * 16 = 240 is cut to 200 in FineUp but fits within 500 in
// FineDown. ExtraFineDown steps by 15 * 4 = 60, cut to 50.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortamentoLimits,
    ::testing::Values(LimitCase{"Up", {kPortaUp, 0xFF}, 5000, {0, -4080, -5000, -5000}},
                      LimitCase{"Down", {kPortaDown, 0xFF}, 5000, {0, 4080, 5000, 5000}},
                      LimitCase{"FineUp", {kFinePortaUp, 0x0F}, 200, {-200, -200, -200, -200}},
                      LimitCase{"FineDown", {kFinePortaDown, 0x0F}, 500, {240, 240, 240, 240}},
                      LimitCase{"ExtraFineDown", {kExtraFinePorta, 0x2F}, 50, {50, 50, 50, 50}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TonePortaCase {
    const char* name;
    uint8_t from_note, to_note, param;
    Trace periods;  // the ticks of the portamento row, speed 5
    friend void PrintTo(const TonePortaCase& c, std::ostream* os) { *os << c.name; }
};

class TonePortamento : public SongTest, public ::testing::WithParamInterface<TonePortaCase> {};

TEST_P(TonePortamento, SlidesToTheTargetAndStopsOnIt) {
    const TonePortaCase& c = GetParam();
    format::ModuleSpec spec = one_pattern_song(5);
    // Note 50, at -256, already lies outside these limits, so a clamp would change the expected
    // periods of the cases that slide.
    spec.period_min = -100;  // the limits do not apply to a tone portamento
    spec.period_max = 100;
    spec.patterns[0].at(0, 0) = note_event(c.from_note, 1);
    spec.patterns[0].at(1, 0) = note_event(c.to_note, 0, 0, kTonePorta, c.param);
    start(spec);
    tick(5);
    EXPECT_EQ(trace(5, [&] { return ch().period; }), c.periods);
}

// Parameter 5 moves 80 per tick. In Up the fourth step would go from -240 to -320, past the
// target, and lands on -256 instead; 0x30 moves 768 and covers the 512 to note 51 in one step.
// With no speed stored yet, parameter 0 moves nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, TonePortamento,
    ::testing::Values(TonePortaCase{"Up", 49, 50, 0x05, {0, -80, -160, -240, -256}},
                      TonePortaCase{"Down", 50, 49, 0x05, {-256, -176, -96, -16, 0}},
                      TonePortaCase{"SpeedZeroNeverSet", 49, 50, 0x00, {0, 0, 0, 0, 0}},
                      TonePortaCase{"BigStepLandsOnTarget", 49, 51, 0x30, {0, -512, -512, -512, -512}}),
    [](const auto& info) { return std::string(info.param.name); });

struct GlissandoCase {
    int32_t q;
    int16_t relative_pitch;
    int32_t rounded;
};

// Grid points lie at multiples of 256 less the relative pitch. Relative pitch 16 puts two of them
// at -16 and 240: 100 is 116 from the first and 140 from the second and goes to -16, while 112 is
// exactly between and goes to 240, the larger period.
TEST_F(SongTest, GlissandoInLinearModeRoundsToTheSamplesSemitoneGridHalfWayDown) {
    start(one_pattern_song(6));
    const GlissandoCase cases[] = {{0, 0, 0},       {127, 0, 0},       {128, 0, 256},   {-128, 0, 0},
                                   {-129, 0, -256}, {100, 16, -16},    {300, -20, 276}, {-3000, 0, -3072},
                                   {112, 16, 240}};
    for (const GlissandoCase& c : cases) {
        ch().relative_pitch = c.relative_pitch;
        EXPECT_EQ(glissando_round(engine, ch(), c.q), c.rounded) << "q " << c.q << " relative " << c.relative_pitch;
    }
}

TEST_F(SongTest, GlissandoInPeriodModeTakesTheNearestNotePeriodAndTheLowerNoteOnATie) {
    format::ModuleSpec spec = one_pattern_song(6);
    spec.linear = false;
    start(spec);
    ch().relative_pitch = 0;
    // Note 49 is pitch 0, so note 96 is 47 semitones up and note 1 is 48 down. Periods beyond the
    // note range round to its nearer end: 0 and -5 to note 96, 50000000 to note 1.
    const int32_t highest = int32_t(Engine::pitch_to_factor(47 * 256));   // note 96
    const int32_t lowest = int32_t(Engine::pitch_to_factor(-48 * 256));   // note 1
    // Note 49 is 6848, note 50 is 6463: 6655 is 192 from note 50, 193 from 49.
    const GlissandoCase cases[] = {{6848, 0, 6848}, {6655, 0, 6463}, {6656, 0, 6848},
                                   {0, 0, highest},   {-5, 0, highest}, {50000000, 0, lowest}};
    for (const GlissandoCase& c : cases) EXPECT_EQ(glissando_round(engine, ch(), c.q), c.rounded) << "q " << c.q;

    // On a tie the first candidate, the lower note (the larger period), wins.
    bool tie_found = false;
    // Looks for neighbouring notes whose exact midpoint is a whole number and tests the first such
    // pair. The loop ends at 95 because the second note of the pair is note + 1.
    for (int32_t note = 1; note < 96 && !tie_found; ++note) {
        const int32_t lower = int32_t(Engine::pitch_to_factor(int16_t((note - 49) * 256)));
        const int32_t higher = int32_t(Engine::pitch_to_factor(int16_t((note - 48) * 256)));
        if ((lower + higher) % 2 != 0 || lower == higher) continue;
        tie_found = true;
        EXPECT_EQ(glissando_round(engine, ch(), (lower + higher) / 2), lower) << "between notes " << note << " and "
                                                                             << note + 1;
    }
    // If no pair qualified, the loop would check nothing and the test would pass without this
    // line.
    EXPECT_TRUE(tie_found);

    // The grid follows the channel's relative pitch.
    ch().relative_pitch = 128;
    // Raised by half a semitone, note 49 has a period near 6653 and note 48 one near 7049; 6848 is
    // about 195 from the first and 201 from the second, so note 49 wins.
    EXPECT_EQ(glissando_round(engine, ch(), 6848), int32_t(Engine::pitch_to_factor(128)));
}

class GlissandoRows : public SongTest, public ::testing::WithParamInterface<bool> {};

// speed 2: the slide goes -128 per tick; row 2 continues it.
TEST_P(GlissandoRows, RoundOnlyWhatIsHeardAndAlreadyOnTheRowTick) {
    const bool glissando = GetParam();
    format::ModuleSpec spec = one_pattern_song(2);
    spec.patterns[0].at(0, 0) = note_event(49, 1, 0, kGlissando, glissando ? 1 : 0);
    spec.patterns[0].at(1, 0) = note_event(51, 0, 0, kTonePorta, 0x08);
    // Neither a note nor a speed is given: the slide goes on with the target and speed of row 1.
    spec.patterns[0].at(2, 0) = effect_event(kTonePorta, 0);
    start(spec);
    tick(2);
    Trace periods, outs;
    for (int i = 0; i < 4; ++i) {
        tick();
        periods.push_back(ch().period);
        outs.push_back(ch().out_period);
    }
    EXPECT_EQ(periods, (Trace{0, -128, -128, -256}));
    // -128 is half-way between two semitones and rounds to the larger period, 0. The third value
    // is row 2's row tick, where nothing slides yet the rounding still applies; -256 is on the
    // grid and passes unchanged.
    EXPECT_EQ(outs, glissando ? (Trace{0, 0, 0, -256}) : (Trace{0, -128, -128, -256}));
}

INSTANTIATE_TEST_SUITE_P(OffAndOn, GlissandoRows, ::testing::Bool());

struct VibratoCase {
    const char* name;
    uint8_t wave, param;
    Trace out_periods;  // the vibrato row's three ticks, then the next row's first
    uint8_t position_after;
    friend void PrintTo(const VibratoCase& c, std::ostream* os) { *os << c.name; }
};

class Vibrato : public SongTest, public ::testing::WithParamInterface<VibratoCase> {};

TEST_P(Vibrato, AppliesOnTheRowTickAndAdvancesOnlyAfterIt) {
    const VibratoCase& c = GetParam();
    format::ModuleSpec spec = one_pattern_song(3);
    spec.patterns[0].at(0, 0) = note_event(49, 1, 0, kVibratoWave, c.wave);
    spec.patterns[0].at(1, 0) = effect_event(kVibrato, c.param);
    start(spec);
    tick(3);
    EXPECT_EQ(trace(3, [&] { return ch().out_period; }), (Trace{c.out_periods.begin(), c.out_periods.begin() + 3}));
    // The row tick reads the waveform without moving on, and the ticks after it read first and
    // then advance by 16. The reads are at 0, 0 and 16, for the square wave -128, -128 and 128,
    // and the position ends at 32.
    EXPECT_EQ(+ch().vibrato_pos, c.position_after);
    tick();
    EXPECT_EQ(+ch().out_period, c.out_periods[3]) << "vibrato stops with its row";
    EXPECT_EQ(+ch().period, 0);
}

// speed 16, depth 16: offset = 2 * waveform value. Square: -64 at 0, +64 at 16.
INSTANTIATE_TEST_SUITE_P(
    Cases, Vibrato,
    ::testing::Values(VibratoCase{"Square", 2, 0x44, {-128, -128, 128, 0}, 32},
                      // Sine at 0 is 0, at 16 is 24.
                      VibratoCase{"Sine", 0, 0x44, {0, 0, 48, 0}, 32},
                      VibratoCase{"DepthZeroStillAdvances", 2, 0x40, {0, 0, 0, 0}, 32},
                      // The waveform command keeps only its low two bits.
                      VibratoCase{"WaveformBitsAboveTwoIgnored", 6, 0x44, {-128, -128, 128, 0}, 32}),
    [](const auto& info) { return std::string(info.param.name); });

struct ArpeggioCase {
    const char* name;
    bool linear;
    uint8_t param;
    Trace out_periods;  // speed 4, note 49
    friend void PrintTo(const ArpeggioCase& c, std::ostream* os) { *os << c.name; }
};

class Arpeggio : public SongTest, public ::testing::WithParamInterface<ArpeggioCase> {};

TEST_P(Arpeggio, RaisesTheWorkingPeriodBySemitonesOfEachStep) {
    const ArpeggioCase& c = GetParam();
    format::ModuleSpec spec = one_pattern_song(4);
    spec.linear = c.linear;
    spec.patterns[0].at(0, 0) = note_event(49, 1, 0, kArpeggio, c.param);
    start(spec);
    EXPECT_EQ(trace(4, [&] { return ch().out_period; }), c.out_periods);
    EXPECT_EQ(+ch().period, c.linear ? 0 : 6848);
}

// The parameter's two digits are the semitones of steps 1 and 2: 0x47 gives 4 * 256 = 1024 and 7 *
// 256 = 1792 in linear mode. Period mode multiplies by a ratio instead: 6848 * 26008 / 32768 gives
// 5435. The fourth tick is back at step 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Arpeggio,
    ::testing::Values(ArpeggioCase{"Linear", true, 0x47, {0, -1024, -1792, 0}},
                      // Ratios 26008 and 21870 of 32768, rounded down; offset 0 is 32768.
                      ArpeggioCase{"PeriodMode", false, 0x47, {6848, 5435, 4570, 6848}},
                      ArpeggioCase{"PeriodModeOctave", false, 0xC0, {6848, 3424, 6848, 6848}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SongTest, ArpeggioContinuesAcrossRowsAndRestartsWithANewNote) {
    format::ModuleSpec spec = one_pattern_song(2);
    spec.patterns[0].at(0, 0) = note_event(49, 1, 0, kArpeggio, 0x47);
    spec.patterns[0].at(1, 0) = effect_event(kArpeggio, 0x47);
    spec.patterns[0].at(2, 0) = note_event(49, 0, 0, kArpeggio, 0x47);
    start(spec);
    // Row 1 picks up at step 2 where row 0 left off, then wraps to step 0. Going on from there
    // would give -1024 next; the 0 shows that the note in row 2 set the step back.
    EXPECT_EQ(trace(6, [&] { return ch().out_period; }), (Trace{0, -1024, -1792, 0, 0, -1024}));
}

TEST_F(SongTest, ArpeggioWithParameterZeroIsNoEffectButClearsTheOffsets) {
    format::ModuleSpec spec = one_pattern_song(2);
    spec.patterns[0].at(0, 0) = note_event(49, 1, 0, kArpeggio, 0x47);
    spec.patterns[0].at(1, 0) = effect_event(kArpeggio, 0x00);
    start(spec);
    tick(2);
    // Steps 0 and 1 have been played, so 2 is next. The later check that the step stays at 2 has a
    // meaning only if it is 2 here, so the test stops otherwise.
    ASSERT_EQ(+ch().arpeggio_step, 2);
    tick(2);
    EXPECT_EQ(+ch().effect, kNoEffect);
    EXPECT_EQ(+ch().arpeggio_step, 2);
    EXPECT_EQ(+ch().arpeggio_offsets[1], 0);
    EXPECT_EQ(+ch().arpeggio_offsets[2], 0);
    EXPECT_EQ(+ch().out_period, 0);
}

// speed 1: every tick reads one row; the period after each.
TEST_F(SongTest, FineAndExtraFinePortamentoSlideOnceWithTheirOwnMemories) {
    start(effect_rows(1, {{kFinePortaUp, 2},
                          {kFinePortaUp, 0},
                          {kFinePortaDown, 0},
                          {kFinePortaDown, 1},
                          {kExtraFinePorta, 0x12},
                          {kExtraFinePorta, 0x10},
                          {kExtraFinePorta, 0x22},
                          {kExtraFinePorta, 0x20},
                          {kExtraFinePorta, 0x31},
                          {kExtraFinePorta, 0x05},
                          {kFinePortaUp, 0}}));
    // Fine slides step by 16 per unit, extra fine ones by 4. Row 3, a down slide without memory,
    // holds -64. Extra fine 0x1x goes up and 0x2x down, each with its own memory for digit 0, and
    // 0x31 and 0x05 move nothing. The last row still recalls the 2 of row 1, so the extra fine
    // commands left that memory alone.
    EXPECT_EQ(trace(12, [&] { return ch().period; }),
              (Trace{0, -32, -64, -64, -48, -56, -64, -56, -48, -48, -48, -80}));
}

}  // namespace
}  // namespace vek::engine::song_testing
