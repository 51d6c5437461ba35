// Note triggering: what each kind of cell does to a channel that is already
// playing, the pitch of a note, the sample offset memory and the panning
// flag.
#include <ostream>

#include "song_fixture.h"

namespace vek::engine::song_testing {
namespace {

// What a trigger leaves in a channel record.
struct Outcome {
    uint32_t instrument, record_of;  // record_of: the instrument whose record instrument_ptr is (0 none)
    uint32_t key_on, volume, panning;
    int32_t period, porta_target;
    uint32_t start_request, stop_request, fadeout_volume, last_note, vibrato_pos, sample_volume;
    // Compares all members, so one check covers the whole record. The tables below fill the struct
    // by position: a member added or moved here shifts the meaning of their numbers.
    bool operator==(const Outcome&) const = default;
};

// Used by the test framework to show both sides of a failed comparison. std::dec has to follow the
// fade-out volume, or the values after it would also come out in hex.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "{instrument " << o.instrument << ", record of " << o.record_of << ", key_on " << o.key_on
              << ", volume " << o.volume << ", panning " << o.panning << ", period " << o.period << ", target "
              << o.porta_target << ", start " << o.start_request << ", stop " << o.stop_request << ", fadeout 0x"
              << std::hex << o.fadeout_volume << std::dec << ", last_note " << o.last_note << ", vibrato_pos "
              << o.vibrato_pos << ", sample_volume " << o.sample_volume << "}";
}

struct CellCase {
    const char* name;
    uint8_t setup_instrument;  // row 0: note 49 with this instrument
    bool release_first;        // key released before row 1
    format::Event cell;        // row 1
    // At speed 2 row 1 has two ticks: 0 looks right after the row tick, 1 after the tick that
    // carries out a note delay of 1.
    uint32_t later_ticks;      // ticks after row 1's row tick before looking
    Outcome expected;
    friend void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }
};

// Instrument 1: volume 40, panning 50, no envelope, no fade-out.
// Instrument 2: volume 30, panning 90, a volume envelope, fade-out 0x100.
// Instrument 3: every note maps to a sample it does not have.
// Between the rows the channel gets markers: volume 10, panning 20, fade-out
// 0x1234, vibrato position 7, requests cleared.
class CellTrigger : public SongTest, public ::testing::WithParamInterface<CellCase> {
  protected:
    // Turns a channel's instrument pointer back into a number by comparing it with each address in
    // the header. Numbers start at 1, which leaves 0 free for a pointer that matches none.
    uint32_t record_of(uint32_t ptr) {
        for (uint32_t n = 1; n <= s().header.instrument_count; ++n)
            if (instrument_address(n) == ptr) return n;
        return 0;
    }
};

TEST_P(CellTrigger, ChangesTheChannelAsItsKindOfCellDoes) {
    const CellCase& c = GetParam();
    // Speed 2, so the first two ticks use up row 0 and the next one is the row tick of row 1.
    format::ModuleSpec spec = one_pattern_song(2);
    spec.instruments.push_back(plain_instrument(40, 50));
    format::Instrument with_envelope = plain_instrument(30, 90);
    with_envelope.volume_envelope.points = {{1, 64}, {1, 64}};
    with_envelope.fadeout = 0x100;
    spec.instruments.push_back(with_envelope);
    format::Instrument unmapped = plain_instrument();
    unmapped.note_to_sample.assign(96, 5);
    spec.instruments.push_back(unmapped);
    spec.patterns[0].at(0, 0) = note_event(49, c.setup_instrument);
    spec.patterns[0].at(1, 0) = c.cell;
    start(spec);
    tick(2);
    ChannelRecord& k = ch();
    // The markers differ from the defaults of the three instruments (volumes 40, 30 and 64,
    // pannings 50, 90 and 128), from the full fade-out 0x8000 and from vibrato position 0. A value
    // still at its marker was therefore left alone by row 1.
    k.volume = 10;
    k.panning = 20;
    k.fadeout_volume = 0x1234;
    k.vibrato_pos = 7;
    k.start_request = 0;
    k.stop_request = 0;
    // Written straight into the record: a key-off cell would also act on the fade-out, as the
    // KeyOff cases show, and spoil the 0x1234 marker.
    if (c.release_first) k.key_on = 0;

    tick(1 + c.later_ticks);

    const Outcome seen{k.instrument,     record_of(k.instrument_ptr), k.key_on,       k.volume,
                       k.panning,        k.period,                    k.porta_target, k.start_request,
                       k.stop_request,   k.fadeout_volume,            k.last_note,    k.vibrato_pos,
                       k.sample_volume};
    EXPECT_EQ(seen, c.expected);
}

// Twelve semitones above note 49, which has period 0: 12 * 256 = 3072, negative because a higher
// pitch has a smaller period.
constexpr int32_t kNote61 = -3072;  // linear period of note 61

// Each expected list follows the member order of Outcome. In InstrumentOnly the number turns to 2
// while the record stays 1, and volume 10 becomes 40, not instrument 2's 30. In
// KeyOffWithVolumeEnvelopeFades the marker loses one fade-out step on the row tick itself: 0x1234
// - 0x100 = 0x1134. The case names become test names, so they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cells, CellTrigger,
    ::testing::Values(
        CellCase{"NoteAndInstrument", 1, false, note_event(61, 2), 0,
                 {2, 2, 1, 30, 90, kNote61, kNote61, 1, 1, 0x8000, 61, 0, 30}},
        CellCase{"NoteOnly", 1, false, note_event(61, 0), 0,
                 {1, 1, 1, 10, 20, kNote61, kNote61, 1, 1, 0x1234, 61, 0, 40}},
        // Defaults of the sample last started with an instrument number; the
        // record stays the old instrument's.
        CellCase{"InstrumentOnly", 1, false, note_event(0, 2), 0, {2, 1, 1, 40, 50, 0, 0, 0, 0, 0x8000, 49, 7, 40}},
        CellCase{"InstrumentOnlyAfterKeyOff", 1, true, note_event(0, 2), 0,
                 {2, 1, 0, 10, 20, 0, 0, 0, 0, 0x1234, 49, 7, 40}},
        CellCase{"NoteOnlyAfterKeyOffPlaysReleased", 1, true, note_event(61, 0), 0,
                 {1, 1, 0, 10, 20, kNote61, kNote61, 1, 1, 0x1234, 61, 0, 40}},
        CellCase{"TonePortamentoNote", 1, false, note_event(61, 1, 0, kTonePorta, 0), 0,
                 {1, 1, 1, 40, 50, 0, kNote61, 0, 0, 0x8000, 61, 7, 40}},
        CellCase{"TonePortamentoNoteByVolumeColumn", 1, false, note_event(61, 0, 0xF0), 0,
                 {1, 1, 1, 10, 20, 0, kNote61, 0, 0, 0x1234, 61, 7, 40}},
        CellCase{"TonePortamentoWithVolumeSlide", 1, false, note_event(61, 0, 0, kTonePortaSlide, 0), 0,
                 {1, 1, 1, 10, 20, 0, kNote61, 0, 0, 0x1234, 61, 7, 40}},
        CellCase{"KeyOffWithoutVolumeEnvelopeCutsAtOnce", 1, false, note_event(kKeyOff, 0), 0,
                 {1, 1, 0, 10, 20, 0, 0, 0, 0, 0, 49, 7, 40}},
        CellCase{"KeyOffWithVolumeEnvelopeFades", 2, false, note_event(kKeyOff, 0), 0,
                 {2, 2, 0, 10, 20, 0, 0, 0, 0, 0x1134, 49, 7, 30}},
        CellCase{"KeyOffNoteWithKeyOffEffectIsAPlainKeyOff", 1, false, note_event(kKeyOff, 0, 0, kKeyOffFx, 0), 0,
                 {1, 1, 0, 10, 20, 0, 0, 0, 0, 0, 49, 7, 40}},
        CellCase{"KeyOffEffectWithNoteAndInstrumentPlaysHeld", 1, false, note_event(61, 1, 0, kKeyOffFx, 0), 0,
                 {1, 1, 1, 40, 50, kNote61, kNote61, 1, 1, 0x8000, 61, 0, 40}},
        CellCase{"KeyOffEffectWithNoteOnlyStartsSilenced", 1, false, note_event(61, 0, 0, kKeyOffFx, 0), 0,
                 {1, 1, 0, 10, 20, kNote61, kNote61, 1, 1, 0, 61, 0, 40}},
        CellCase{"NoteDelayOnlyTakesInstrumentKeyAndNote", 1, false, note_event(61, 2, 0, kNoteDelay, 1), 0,
                 {2, 1, 1, 10, 20, 0, 0, 0, 0, 0x1234, 61, 7, 40}},
        // Like note and instrument, but volume and panning stay as they are.
        CellCase{"DelayedTrigger", 1, false, note_event(61, 2, 0, kNoteDelay, 1), 1,
                 {2, 2, 1, 10, 20, kNote61, kNote61, 1, 1, 0x8000, 61, 0, 30}},
        CellCase{"NoteAboveKeyOffIsNoNote", 1, false, note_event(98, 2), 0,
                 {2, 1, 1, 40, 50, 0, 0, 0, 0, 0x8000, 49, 7, 40}},
        CellCase{"OutOfRangeInstrumentStandsForTheCurrentOne", 1, false, note_event(61, 9), 0,
                 {1, 1, 1, 40, 50, kNote61, kNote61, 1, 1, 0x8000, 61, 0, 40}},
        CellCase{"NoteWithoutSampleOnlyStopsTheVoice", 1, false, note_event(61, 3), 0,
                 {3, 1, 1, 10, 20, 0, 0, 0, 1, 0x1234, 61, 7, 40}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PitchCase {
    bool linear;
    uint8_t note;
    // In 1/256 of a semitone, added to the note's pitch: 128 is half a semitone up and gives note
    // 49 the linear period -128.
    int16_t relative_pitch;
    int32_t period;
    friend void PrintTo(const PitchCase& c, std::ostream* os) {
        *os << (c.linear ? "linear" : "period") << " note " << int(c.note) << " relative " << c.relative_pitch;
    }
};

class NotePitch : public SongTest, public ::testing::WithParamInterface<PitchCase> {};

TEST_P(NotePitch, IsTheNotesPitchValueInTheModulesMode) {
    const PitchCase& c = GetParam();
    format::ModuleSpec spec = one_pattern_song(6);
    spec.linear = c.linear;
    spec.instruments.push_back(plain_instrument(64, 128, c.relative_pitch));
    spec.patterns[0].at(0, 0) = note_event(c.note, 1);
    start(spec);
    tick();
    // The unary plus makes a promoted copy of the field, so no reference to the record's member is
    // bound and a narrow type prints as a number.
    EXPECT_EQ(+ch().period, c.period);
    EXPECT_EQ(+ch().porta_target, c.period);
    EXPECT_EQ(+ch().relative_pitch, c.relative_pitch);
}

// Linear periods are (49 - note) * 256 less the relative pitch: note 1 gives 48 * 256 = 0x3000. In
// period mode an octave halves or doubles 6848, the period of note 49: 3424 at note 61, 13696 at
// note 37.
INSTANTIATE_TEST_SUITE_P(Cases, NotePitch,
                         ::testing::Values(PitchCase{true, 49, 0, 0}, PitchCase{true, 61, 0, -3072},
                                           PitchCase{true, 49, 128, -128}, PitchCase{true, 1, 0, 0x3000},
                                           PitchCase{false, 49, 0, 6848}, PitchCase{false, 61, 0, 3424},
                                           PitchCase{false, 37, 0, 13696}));

TEST_F(SongTest, SampleOffsetZeroUsesTheChannelsLastNonZeroOffset) {
    format::ModuleSpec spec = one_pattern_song(1);
    const uint8_t params[] = {0x00, 0x20, 0x00, 0x08};
    for (uint32_t r = 0; r < 4; ++r) spec.patterns[0].at(r, 0) = note_event(49, 1, 0, kSampleOffset, params[r]);
    spec.patterns[0].at(4, 0) = note_event(49, 1);
    start(spec);
    // The offset is the parameter times 256. Row 0 has nothing to recall and gets 0, row 2 recalls
    // 0x20, and row 4, a note without the effect, goes back to 0 instead of keeping 0x800.
    EXPECT_EQ(trace(5, [&] { return ch().start_offset; }), (Trace{0, 0x2000, 0x2000, 0x800, 0}));
}

TEST_F(SongTest, TonePortamentoNoteOnAFreshChannelStartsNothingAndTakesZeroDefaults) {
    // Each start loads afresh: the block is zeroed and the channels reset.
    for (bool no_sample_panning : {false, true}) {
        SCOPED_TRACE(no_sample_panning);
        format::ModuleSpec spec = one_pattern_song(6);
        spec.no_sample_panning = no_sample_panning;
        spec.initial_panning.assign(32, 33);
        // The three defaults are non-zero, so a 0 below proves that they were not used; relative
        // pitch 100 would have moved the target to -3172.
        spec.instruments.push_back(plain_instrument(50, 60, 100));
        spec.patterns[0].at(0, 0) = note_event(61, 1, 0, kTonePorta, 0x10);
        start(spec);
        tick();
        EXPECT_EQ(+ch().porta_target, -3072) << "relative pitch of no sample yet: 0";
        EXPECT_EQ(+ch().start_request, 0);
        EXPECT_EQ(+ch().period, 0);
        EXPECT_EQ(+ch().volume, 0);
        // With the flag set the panning default is not applied and the channel keeps 33; otherwise
        // it takes 0, since no sample has been started to give one.
        EXPECT_EQ(+ch().panning, no_sample_panning ? 33 : 0);
        EXPECT_EQ(+ch().key_on, 1);
    }
}

TEST_F(SongTest, NoSamplePanningFlagKeepsInitialPanningButNotPanningEffects) {
    format::ModuleSpec spec = one_pattern_song(1);
    spec.no_sample_panning = true;
    spec.initial_panning.assign(32, 33);
    spec.instruments.push_back(plain_instrument(64, 200));
    spec.patterns[0].at(0, 0) = note_event(49, 1);
    spec.patterns[0].at(1, 0) = note_event(49, 1, 0, kSetPanning, 0x99);
    spec.patterns[0].at(2, 0) = note_event(49, 1);
    start(spec);
    // At speed 1 each tick is a row. The sample's 200 does not show, and the note in row 2 keeps
    // the 0x99 of the effect rather than going back to 33.
    EXPECT_EQ(trace(3, [&] { return ch().panning; }), (Trace{33, 0x99, 0x99}));
}

}  // namespace
}  // namespace vek::engine::song_testing
