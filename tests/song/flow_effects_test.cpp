// Flow, timing and note-control effects: jumps and breaks of several
// channels, pattern loops, pattern delay with the tick-parameter effects,
// speed and tempo, key off, note cut, note delay, the retriggers, set
// envelope position and the sync value.
#include <optional>
#include <ostream>
#include <string>

#include "song_fixture.h"

namespace vek::engine::song_testing {
namespace {

// Each test builds a small song, places the effect under test in one or two cells and steps the
// engine tick by tick. What a channel or the song state then holds is compared with hand-worked
// values, often as a string with one letter per tick. A row tick is the first tick of a new row,
// so tick counts come from the speed: at speed 6, the seventh tick is the first of row 1. Two
// groups go round the song player: the volume table is called directly, and most envelope position
// checks dispatch the command themselves after one played tick.
struct RowEffect {
    uint8_t effect, param;
};

// Two effects share row 3, one per channel, because the result depends on which channel is handled
// last. Channel 0 comes before channel 1.
struct JumpCase {
    // Used as the test's name suffix by the lambda at the instantiation, so GoogleTest needs it
    // unique and alphanumeric.
    const char* name;
    RowEffect lower, higher;  // channels 0 and 1 of row 3
    uint32_t order, row;      // where the next row tick goes
    friend void PrintTo(const JumpCase& c, std::ostream* os) { *os << c.name; }
};

// GoogleTest builds a new fixture object for each case, so no song position or channel state
// carries over from one case to the next.
class JumpAndBreak : public SongTest, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(JumpAndBreak, CombineOnTheNextRowTick) {
    const JumpCase& c = GetParam();
    format::ModuleSpec spec;
    spec.speed = 1;
    // Order 2 is expected in just one case, the jump past the end of the song, so a restart can't
    // be mistaken for a plain advance to order 1 or a jump to 5.
    spec.restart_order = 2;
    spec.orders.clear();
    // Seven orders make 5 a valid jump target and 0x40 an invalid one. With 32 rows per pattern,
    // the break rows 12 and 25 both exist.
    for (uint8_t n = 0; n < 7; ++n) {
        spec.add_pattern(32);
        spec.orders.push_back(n);
    }
    spec.patterns[0].at(3, 0) = effect_event(c.lower.effect, c.lower.param);
    spec.patterns[0].at(3, 1) = effect_event(c.higher.effect, c.higher.param);
    start(spec);
    // At speed 1 these four ticks play rows 0 to 3. The jump is only noted on row 3 and shows on
    // the tick after it.
    tick(4);
    ASSERT_EQ(+s().row, 3u);
    tick();
    EXPECT_EQ(+s().order, c.order);
    EXPECT_EQ(+s().row, c.row);
}

// The break parameter is read as two decimal digits: 0x12 gives row 12, and 0x1F gives 1 * 10 + 15
// = 25. A break after a jump keeps the jump's order and changes the row, while a jump after a
// break puts the row back to 0. After a pattern loop, the break changes the row but the song stays
// in order 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, JumpAndBreak,
    ::testing::Values(JumpCase{"BreakOnly", {kNoAction, 0}, {kPatternBreak, 0x12}, 1, 12},
                      JumpCase{"JumpThenBreak", {kPositionJump, 5}, {kPatternBreak, 0x12}, 5, 12},
                      JumpCase{"BreakThenJump", {kPatternBreak, 0x12}, {kPositionJump, 5}, 5, 0},
                      JumpCase{"LoopThenBreak", {kPatternLoop, 1}, {kPatternBreak, 0x12}, 0, 12},
                      JumpCase{"BreakToRowZero", {kPatternBreak, 0x00}, {kNoAction, 0}, 1, 0},
                      JumpCase{"BreakDigitsWithoutRangeTest", {kPatternBreak, 0x1F}, {kNoAction, 0}, 1, 25},
                      JumpCase{"JumpBeyondTheSongRestarts", {kPositionJump, 0x40}, {kNoAction, 0}, 2, 0},
                      JumpCase{"JumpToTheCurrentOrder", {kPositionJump, 0}, {kNoAction, 0}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// speed 1: s().row after each tick is the row being played.
TEST_F(SongTest, PatternLoopRepeatsAndALaterLoopWithoutStartRepeatsOnlyWhatFollows) {
    format::ModuleSpec spec = one_pattern_song(1, 16);
    // Parameter 0 marks the loop start; any other value is the number of repeats, so the 2 on row
    // 7 plays rows 4 to 7 three times in all.
    spec.patterns[0].at(4, 0) = effect_event(kPatternLoop, 0);
    spec.patterns[0].at(7, 0) = effect_event(kPatternLoop, 2);
    // No start is set for this loop. The finished loop on row 7 leaves the start at row 8, so rows
    // 8 to 12 repeat rather than rows 4 to 12.
    spec.patterns[0].at(12, 0) = effect_event(kPatternLoop, 2);
    start(spec);
    Trace expected;
    auto rows = [&](int64_t from, int64_t to) {
        for (int64_t r = from; r <= to; ++r) expected.push_back(r);
    };
    // The last range runs past row 15 to show that the one-pattern song wraps to row 0 and does
    // not fall back into a spent loop.
    rows(0, 7), rows(4, 7), rows(4, 7), rows(8, 12), rows(8, 12), rows(8, 12), rows(13, 15), rows(0, 1);
    EXPECT_EQ(trace(uint32_t(expected.size()), [&] { return s().row; }), expected);
}

TEST_F(SongTest, PatternLoopsOfTwoChannelsCountApartAndTheHigherChannelsJumpStands) {
    format::ModuleSpec spec = one_pattern_song(1, 16);
    format::Pattern& p = spec.patterns[0];
    p.at(0, 0) = effect_event(kPatternLoop, 0);
    p.at(3, 0) = effect_event(kPatternLoop, 1);
    p.at(2, 1) = effect_event(kPatternLoop, 0);
    p.at(3, 1) = effect_event(kPatternLoop, 2);
    start(spec);
    // On the first visit to row 3, channel 0 asks for row 0 and channel 1 for row 2, and row 2
    // stands. On the second, channel 0's single repeat is used up while channel 1 still has one
    // left, so row 2 follows again.
    EXPECT_EQ(trace(10, [&] { return s().row; }), (Trace{0, 1, 2, 3, 2, 3, 2, 3, 4, 5}));
}

// speed 6, pattern delay 2 on row 1: the row lasts 18 ticks and each
// repetition's tick 0 is no row tick. Per tick of row 1:
//   channel 1, retrigger E93:             R = the sample restarts
//   channel 2, note cut EC0:              S = sounding
//   channel 3, note delay ED0 (no note):  T = triggered again
//   channel 4, note with key off K00:     K = key held
TEST_F(SongTest, PatternDelayRepeatsTheRowAndTickZeroEffectsFireOnEachRepetition) {
    format::ModuleSpec spec = one_pattern_song(6, 8, 5);
    format::Pattern& p = spec.patterns[0];
    // The notes start a row earlier, so channels 1 to 4 are already sounding when row 1 applies
    // its effects.
    for (uint32_t k = 1; k < 5; ++k) p.at(0, k) = note_event(49, 1);
    p.at(1, 0) = effect_event(kPatternDelay, 2);
    p.at(1, 1) = effect_event(kRetrigger, 3);
    p.at(1, 2) = effect_event(kNoteCut, 0);
    p.at(1, 3) = effect_event(kNoteDelay, 0);
    p.at(1, 4) = note_event(49, 1, 0, kKeyOffFx, 0);
    start(spec);
    // Plays the whole of row 0, so t = 0 below is the row tick of row 1, and t = 6 and t = 12 are
    // tick 0 of the two repetitions.
    tick(6);

    std::string restarts, sounding, triggers, keys;
    for (int t = 0; t < 18; ++t) {
        // Both fields are reset before every tick, so a mark in the strings means that this very
        // tick wrote them, not an earlier one.
        ch(1).start_offset = kNoStartOffset;
        ch(3).start_request = 0;
        tick();
        EXPECT_EQ(+s().row, 1u) << "tick " << t;
        restarts += ch(1).start_offset == 0 ? 'R' : '.';
        sounding += ch(2).volume != 0 ? 'S' : '-';
        triggers += ch(3).start_request != 0 ? 'T' : '.';
        keys += ch(4).key_on != 0 ? 'K' : '.';
    }
    EXPECT_EQ(restarts, "R..R..R..R..R..R..");
    // A cut at tick 0 is passed over on the row tick but takes effect on the first repetition's
    // tick 0, at t = 6. The volume then stays 0.
    EXPECT_EQ(sounding, "SSSSSS------------");
    // The cell has no note, so the row tick starts nothing; the delay of 0 triggers the last note
    // again at t = 6 and t = 12.
    EXPECT_EQ(triggers, "......T.....T.....");
    EXPECT_EQ(keys, "KKKKKK............");
    tick();
    EXPECT_EQ(+s().row, 2u);
}

TEST_F(SongTest, PatternDelayOfALaterChannelReplacesAnEarlierOneEvenWithZero) {
    format::ModuleSpec spec = one_pattern_song(2, 8);
    spec.patterns[0].at(1, 0) = effect_event(kPatternDelay, 3);
    spec.patterns[0].at(1, 1) = effect_event(kPatternDelay, 0);
    start(spec);
    // Row 1 lasts its plain two ticks. Had the delay of 3 been kept, it would have lasted 2 * 4 =
    // 8.
    EXPECT_EQ(trace(6, [&] { return s().row; }), (Trace{0, 0, 1, 1, 2, 2}));
}

// Parameters up to 0x1F set the speed and those from 0x20 on the tempo; 0 changes neither. The
// expected values include the setting that must stay as it was.
struct SpeedCase {
    uint8_t param;
    uint8_t speed;
    uint32_t tick_period;
    friend void PrintTo(const SpeedCase& c, std::ostream* os) { *os << "param " << int(c.param); }
};

class SpeedTempo : public SongTest, public ::testing::WithParamInterface<SpeedCase> {};

// Tempo 100 at the start: 29836 counts per tick.
TEST_P(SpeedTempo, SetsTheSpeedAtOnceOrTheTickPeriod) {
    const SpeedCase& c = GetParam();
    format::ModuleSpec spec = one_pattern_song(6, 8);
    spec.tempo = 100;
    spec.patterns[0].at(1, 0) = effect_event(kSpeedTempo, c.param);
    start(spec);
    // Six ticks of row 0 and the row tick of row 1, which is where the effect is applied.
    tick(7);
    EXPECT_EQ(+s().speed, c.speed);
    EXPECT_EQ(+s().tick_period, c.tick_period);
    // One tick of row 1 has been played already, so speed - 1 ticks remain in it. For speed 1 that
    // is none, and the next tick goes straight to row 2.
    tick(c.speed - 1);
    EXPECT_EQ(+s().row, 1u);
    tick();
    EXPECT_EQ(+s().row, 2u) << "the row carrying the speed lasts that many ticks";
}

// 0x1F and 0x20 sit on either side of the border between speed and tempo. The period falls as the
// tempo rises, their product staying near 2983600: 93237 * 32 = 2983584 and 11700 * 255 = 2983500.
INSTANTIATE_TEST_SUITE_P(Cases, SpeedTempo,
                         ::testing::Values(SpeedCase{0, 6, 29836}, SpeedCase{1, 1, 29836}, SpeedCase{3, 3, 29836},
                                           SpeedCase{0x1F, 31, 29836}, SpeedCase{0x20, 6, 93237},
                                           SpeedCase{125, 6, 23868}, SpeedCase{0xFF, 6, 11700}));

struct KeyOffCase {
    const char* name;
    uint8_t param;
    bool volume_envelope;  // with one, fade-out 0x100
    const char* keys;      // K = key held, per tick of the row
    Trace fadeout;
    friend void PrintTo(const KeyOffCase& c, std::ostream* os) { *os << c.name; }
};

class KeyOffEffect : public SongTest, public ::testing::WithParamInterface<KeyOffCase> {};

TEST_P(KeyOffEffect, ReleasesTheKeyAtItsTick) {
    const KeyOffCase& c = GetParam();
    format::ModuleSpec spec = one_pattern_song(6, 8);
    format::Instrument ins = plain_instrument();
    if (c.volume_envelope) {
        // Both points have the value 64, so the envelope itself never lowers the volume. It is
        // there because key off fades a note with a volume envelope and silences one without.
        ins.volume_envelope.points = {{1, 64}, {1, 64}};
        ins.fadeout = 0x100;
    }
    spec.instruments.push_back(ins);
    spec.patterns[0].at(0, 0) = note_event(49, 1, 0, kKeyOffFx, c.param);
    start(spec);
    std::string keys;
    // The callback runs once after each tick, so it also collects the key states. The string is
    // complete only when trace returns.
    const Trace fades = trace(6, [&] {
        keys += ch().key_on != 0 ? 'K' : '.';
        return ch().fadeout_volume;
    });
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(fades, c.fadeout);
}

// The fade already takes its first step on the release tick: 0x8000 - 0x100 = 0x7F00 at tick 3. At
// speed 6 the ticks run from 0 to 5, so parameter 6 is never reached.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyOffEffect,
    ::testing::Values(
        KeyOffCase{"WithoutEnvelopeSilencesAtOnce", 3, false, "KKK...", {0x8000, 0x8000, 0x8000, 0, 0, 0}},
        KeyOffCase{"WithEnvelopeFades", 3, true, "KKK...", {0x8000, 0x8000, 0x8000, 0x7F00, 0x7E00, 0x7D00}},
        KeyOffCase{"AtOrBeyondTheSpeedNever", 6, false, "KKKKKK", {0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000}}),
    [](const auto& info) { return std::string(info.param.name); });

struct NoteCutCase {
    uint8_t param;
    Trace volumes;  // speed 4
    friend void PrintTo(const NoteCutCase& c, std::ostream* os) { *os << "param " << int(c.param); }
};

class NoteCut : public SongTest, public ::testing::WithParamInterface<NoteCutCase> {};

TEST_P(NoteCut, SilencesAtItsTickButNotOnTheRowTick) {
    const NoteCutCase& c = GetParam();
    format::ModuleSpec spec = one_pattern_song(4, 8);
    spec.patterns[0].at(0, 0) = note_event(49, 1, 0, kNoteCut, c.param);
    start(spec);
    EXPECT_EQ(trace(4, [&] { return ch().volume; }), c.volumes);
    // The cut sets the volume to 0 without touching the sample start, so a later volume command
    // could make the note heard again.
    EXPECT_EQ(+ch().start_request, 1) << "the sample plays on";
}

// Parameter 0 names the row tick, where no cut is made, and 5 lies beyond the last tick of speed
// 4. Only 2 silences the note, from that tick on.
INSTANTIATE_TEST_SUITE_P(Cases, NoteCut,
                         ::testing::Values(NoteCutCase{0, {64, 64, 64, 64}}, NoteCutCase{2, {64, 64, 0, 0}},
                                           NoteCutCase{5, {64, 64, 64, 64}}));

struct NoteDelayCase {
    const char* name;
    // Volume 20 differs from the sample's own 64, so the final volume tells whether the delayed
    // note kept the channel's volume or loaded the sample's.
    bool channel_played;     // row 0: note 49, instrument 1, set volume 20
    format::Event cell;      // row 1
    const char* triggers;    // T = a sample started on that tick of row 1
    uint8_t volume;          // after the row
    int32_t period;
    friend void PrintTo(const NoteDelayCase& c, std::ostream* os) { *os << c.name; }
};

class NoteDelay : public SongTest, public ::testing::WithParamInterface<NoteDelayCase> {};

TEST_P(NoteDelay, StartsTheNoteAtItsTick) {
    const NoteDelayCase& c = GetParam();
    format::ModuleSpec spec = one_pattern_song(4, 8);
    if (c.channel_played) spec.patterns[0].at(0, 0) = note_event(49, 1, 0, kSetVolume, 20);
    spec.patterns[0].at(1, 0) = c.cell;
    start(spec);
    tick(4);
    std::string triggers;
    for (int t = 0; t < 4; ++t) {
        // Row 0's note leaves its start request set, so it is cleared before each tick to show
        // only new starts.
        ch().start_request = 0;
        tick();
        triggers += ch().start_request != 0 ? 'T' : '.';
    }
    EXPECT_EQ(triggers, c.triggers);
    EXPECT_EQ(+ch().volume, c.volume);
    EXPECT_EQ(+ch().period, c.period);
}

// A semitone is 256 period units, so note 61, twelve above note 49, has the period -12 * 256 =
// -3072. Delay 0 starts the note as an ordinary row note would, with the sample's volume 64, while
// a later tick keeps 20. Volume column 0x30 means 0x30 - 0x10 = 32.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoteDelay,
    ::testing::Values(
        // The delayed note keeps the volume the channel has on that tick.
        NoteDelayCase{"KeepsTheChannelsVolume", true, note_event(61, 1, 0, kNoteDelay, 2), "..T.", 20, -3072},
        NoteDelayCase{"VolumeColumnGivesTheVolume", true, note_event(61, 1, 0x30, kNoteDelay, 2), "..T.", 32, -3072},
        NoteDelayCase{"AtOrBeyondTheSpeedNeverStarts", true, note_event(61, 1, 0, kNoteDelay, 4), "....", 20, 0},
        NoteDelayCase{"WithoutANoteRestartsTheLastNote", true, effect_event(kNoteDelay, 1), ".T..", 20, 0},
        NoteDelayCase{"ZeroStartsOnTheRowTick", true, note_event(61, 1, 0, kNoteDelay, 0), "T...", 64, -3072},
        NoteDelayCase{"NeverAValidInstrumentDoesNothing", false, note_event(61, 9, 0, kNoteDelay, 1), "....", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct RetriggerCase {
    const char* name;
    uint8_t effect, speed, param;
    // No event and an event with parameter 0 are different cases: for the multi retrigger, 0 goes
    // on with the last parameter and its count.
    std::optional<uint8_t> next_param;  // row 2's parameter; none: no event
    uint8_t sample_volume;
    const char* restarts;  // R = the sample restarts, over rows 1 and 2
    uint8_t volume;        // after row 1
    friend void PrintTo(const RetriggerCase& c, std::ostream* os) { *os << c.name; }
};

class Retrigger : public SongTest, public ::testing::WithParamInterface<RetriggerCase> {};

TEST_P(Retrigger, RestartsTheSampleOnItsTicks) {
    const RetriggerCase& c = GetParam();
    format::ModuleSpec spec = one_pattern_song(c.speed, 8);
    spec.instruments.push_back(plain_instrument(c.sample_volume));
    spec.patterns[0].at(0, 0) = note_event(49, 1);
    spec.patterns[0].at(1, 0) = effect_event(c.effect, c.param);
    if (c.next_param) spec.patterns[0].at(2, 0) = effect_event(c.effect, *c.next_param);
    start(spec);
    tick(c.speed);
    std::string restarts;
    for (int t = 0; t < 2 * c.speed; ++t) {
        // A restart writes offset 0, so another value is put there before each tick to make every
        // restart visible.
        ch().start_offset = kNoStartOffset;
        tick();
        restarts += ch().start_offset == 0 ? 'R' : '.';
        // The volume is read on the last tick of row 1, before a second effect on row 2 can change
        // it again.
        if (t == c.speed - 1) {
            EXPECT_EQ(+ch().volume, c.volume);
        }
    }
    EXPECT_EQ(restarts, c.restarts);
}

// The multi retrigger's low digit n restarts the sample on every (n + 1)th tick, and its high
// digit selects a volume change made at each restart. So 0x82 fires on ticks 2 and 5, and 0x70
// halves on every tick: 40, 20, 10, 5. With E9x, a parameter n fires on ticks 0, n, 2n, and 0
// never fires.
INSTANTIATE_TEST_SUITE_P(
    Cases, Retrigger,
    ::testing::Values(
        RetriggerCase{"MultiEveryThirdTick", kMultiRetrigger, 6, 0x82, std::nullopt, 40, "..R..R......", 40},
        RetriggerCase{"MultiZeroContinuesTheCount", kMultiRetrigger, 4, 0x82, 0x00, 40, "..R..R..", 40},
        RetriggerCase{"MultiNewParameterRestartsTheCount", kMultiRetrigger, 4, 0x82, 0x82, 40, "..R...R.", 40},
        RetriggerCase{"MultiZeroBeforeAnyEveryTick", kMultiRetrigger, 3, 0x00, 0x00, 40, "RRRRRR", 40},
        RetriggerCase{"MultiDoubling", kMultiRetrigger, 3, 0xF1, std::nullopt, 40, ".R....", 64},
        RetriggerCase{"MultiMinus16", kMultiRetrigger, 3, 0x51, std::nullopt, 10, ".R....", 0},
        RetriggerCase{"MultiHalvingEveryTick", kMultiRetrigger, 3, 0x70, std::nullopt, 40, "RRR...", 5},
        RetriggerCase{"E93", kRetrigger, 6, 3, std::nullopt, 40, "R..R........", 40},
        RetriggerCase{"E90Never", kRetrigger, 3, 0, 0, 40, "......", 40},
        RetriggerCase{"E91EveryTick", kRetrigger, 3, 1, std::nullopt, 40, "RRR...", 40}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VolumeChange, FollowsItsTableAndHoldsTo0To64) {
    struct Case {
        uint8_t volume, selector, result;
    };
    // Selectors 1 to 5 subtract 1, 2, 4, 8 and 16, and 9 to 0xD add the same steps; 0 and 8 change
    // nothing. Selector 6 gives five eighths, 25 from 40, where two thirds would give 26.
    // Fractions are dropped, so 7 halves to 3 and 33 * 3 / 2 is 49.
    const Case cases[] = {
        {40, 0x0, 40}, {40, 0x1, 39}, {40, 0x2, 38}, {40, 0x3, 36}, {40, 0x4, 32}, {40, 0x5, 24},
        {40, 0x6, 25}, {40, 0x7, 20}, {40, 0x8, 40}, {40, 0x9, 41}, {40, 0xA, 42}, {40, 0xB, 44},
        {40, 0xC, 48}, {40, 0xD, 56}, {40, 0xE, 60}, {40, 0xF, 64},  // 80 held to 64
        {10, 0x5, 0},  {3, 0x4, 0},   {7, 0x6, 4},   {7, 0x7, 3},   {33, 0xE, 49}, {64, 0x9, 64},
        {0, 0x1, 0},   {0, 0xF, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(volume_change(c.volume, c.selector), c.result)
            << "volume " << int(c.volume) << " selector " << int(c.selector);
}

struct EnvelopePositionCase {
    uint8_t param;
    uint32_t volume_point, volume_tick, panning_point, panning_tick;
    friend void PrintTo(const EnvelopePositionCase& c, std::ostream* os) { *os << "param " << int(c.param); }
};

class SetEnvelopePosition : public SongTest, public ::testing::WithParamInterface<EnvelopePositionCase> {};

// Volume points last 2, 3 and (end) ticks; panning points 1, 0, 5 and (end).
TEST_P(SetEnvelopePosition, WalksEachEnvelopeAlongItsOwnPoints) {
    const EnvelopePositionCase& c = GetParam();
    format::ModuleSpec spec = one_pattern_song(6, 8);
    format::Instrument ins = plain_instrument();
    ins.volume_envelope.points = {{2, 10}, {3, 20}, {4, 30}};
    // The point of length 0 checks that the walk steps over it without using up a tick: position 1
    // lands on point 2, not on point 1.
    ins.panning_envelope.points = {{1, 10}, {0, 20}, {5, 30}, {1, 40}};
    spec.instruments.push_back(ins);
    spec.patterns[0].at(0, 0) = note_event(49, 1);
    start(spec);
    tick();
    s().cell_param = c.param;
    // The command is dispatched directly so that the fields are read just as it leaves them,
    // before a tick's envelope step moves them on. The tick before it is needed to start the note
    // and give the channel its instrument.
    engine.dispatch_command(kFirstTickEffect + kEnvelopePosition, ch());
    EXPECT_EQ(+ch().volenv_point, c.volume_point);
    EXPECT_EQ(+ch().volenv_tick, c.volume_tick);
    EXPECT_EQ(+ch().panenv_point, c.panning_point);
    EXPECT_EQ(+ch().panenv_tick, c.panning_tick);
}

// Position 4 uses the first volume point's 2 ticks and leaves 2 in point 1; for panning it uses 1
// + 0 and leaves 3 in point 2. Past the end, as with 200, each envelope stops at tick 0 of its
// last point.
INSTANTIATE_TEST_SUITE_P(Cases, SetEnvelopePosition,
                         ::testing::Values(EnvelopePositionCase{0, 0, 0, 0, 0}, EnvelopePositionCase{1, 0, 1, 2, 0},
                                           EnvelopePositionCase{2, 1, 0, 2, 1}, EnvelopePositionCase{4, 1, 2, 2, 3},
                                           EnvelopePositionCase{5, 2, 0, 2, 4}, EnvelopePositionCase{6, 2, 0, 3, 0},
                                           EnvelopePositionCase{200, 2, 0, 3, 0}));

TEST_F(SongTest, SetEnvelopePositionWithoutAnInstrumentRecordDoesNothing) {
    start(one_pattern_song(6, 8));
    tick();
    // No note has been played, so the channel has no instrument. The planted 3 would show a reset
    // to 0 as well as a walk to another point.
    ch().volenv_point = 3;
    s().cell_param = 5;
    engine.dispatch_command(kFirstTickEffect + kEnvelopePosition, ch());
    EXPECT_EQ(+ch().volenv_point, 3u);
    EXPECT_EQ(+ch().panenv_point, 0u);
}

TEST_F(SongTest, SetEnvelopePositionTakesEffectOnTheSameTick) {
    format::ModuleSpec spec = one_pattern_song(6, 8);
    format::Instrument ins = plain_instrument();
    ins.volume_envelope.points = {{4, 0}, {1, 64}};
    spec.instruments.push_back(ins);
    spec.patterns[0].at(0, 0) = note_event(49, 1, 0, kEnvelopePosition, 2);
    start(spec);
    tick();
    // The envelope rises from 0 to 64 in 4 ticks, so position 2 gives 64 * 2 / 4 = 32, and the
    // output is twice that.
    EXPECT_EQ(+ch().out_volume, 64) << "E = 32 at tick 2 of the segment";
}

TEST_F(SongTest, SyncCommandsSetTheSyncValue) {
    format::ModuleSpec spec = one_pattern_song(1, 8);
    const uint8_t sync_effects[] = {0x1C, 0x20, 0x33};
    // Three effect codes on three rows, each with its own value (0x41, 0x42, 0x43), so a code that
    // did nothing would leave the previous value in the trace. Row 3 is empty and shows that the
    // value stays.
    for (uint32_t r = 0; r < 3; ++r) spec.patterns[0].at(r, 0) = effect_event(sync_effects[r], uint8_t(0x41 + r));
    start(spec);
    EXPECT_EQ(trace(4, [&] { return engine.player_get_sync(); }), (Trace{0x41, 0x42, 0x43, 0x43}));
}

}  // namespace
}  // namespace vek::engine::song_testing
