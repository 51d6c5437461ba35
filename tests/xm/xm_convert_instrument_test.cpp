// Instrument conversion: envelopes from point positions to ticks per
// segment, auto-vibrato waveforms and depth, the note map, fade-out, and the
// sample records' volume, panning, relative pitch and voice mode.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "xm/xm_fixtures.h"

namespace vek::test {
namespace {

using Points = std::vector<std::pair<uint16_t, uint16_t>>;  // (x, y) or (ticks, value)

// The converted record together with the whole result, so that a test can check both the stored
// values and the approximations reported for them.
struct Converted {
    engine::InstrumentRecord record;
    format::ConversionResult result;
};

// Applies the change to the first instrument of a small song, converts it and reads the record
// back. The spec counts instruments from 0 and VekView from 1, so both mean the same one.
Converted convert_instrument(const std::function<void(XmInstrumentSpec&)>& change,
                             const format::ConvertOptions& options = {}) {
    XmSongSpec song = small_song();
    change(song.instruments[0]);
    Converted c;
    c.result = convert_ok(song, options);
    c.record = VekView(c.result.vek).instrument(1);
    return c;
}

// Type is a set of bits: 1 turns the envelope on, 2 the sustain point and 4 the loop. Sustain and
// loop positions are point indexes and matter only when their bit is set, so their default of 0 is
// harmless without it.
XmEnvelope envelope(const Points& points, uint8_t type, uint8_t sustain = 0, uint8_t loop_start = 0,
                    uint8_t loop_end = 0) {
    XmEnvelope e;
    for (const auto& [x, y] : points) e.points.push_back({x, y});
    e.type = type;
    e.sustain = sustain;
    e.loop_start = loop_start;
    e.loop_end = loop_end;
    return e;
}

// An XM envelope and the points expected from it. In the result 0xFF means no sustain or no loop,
// and the last point has 0 ticks because no segment follows it.
struct EnvelopeCase {
    const char* name;
    XmEnvelope xm;
    Points want;  // (ticks, value) from point 0 to the last point
    uint8_t sustain, loop_start, loop_end;
    const char* tally;
};

// The segments are 4 - 0 = 4 and 10 - 4 = 6 ticks long, which gives {4, 64}, {6, 32}, {0, 0} when
// nothing else changes.
const Points kThree = {{0, 64}, {4, 32}, {10, 0}};

// A kept loop gets 2 ticks on its end point and a hold point of equal value behind it, so a loop
// over points 0 and 1 gives {4, 64}, {2, 32}, {0, 32} and drops the unreachable point 2. A lone
// volume point is doubled, and a segment of length 0 becomes 1 tick. Where positions fall back, as
// from 200 to 44, 256 is added: 300 - 200 = 100 ticks. In the twelve-point case the merge turns
// two segments of 10 into one of 20 and moves the loop end from 11 to 10.
const EnvelopeCase kVolumeEnvelopes[] = {
    {"disabled", envelope(kThree, 0), {{0, 64}}, 0xFF, 0xFF, 0xFF, nullptr},
    {"enabled with no points", envelope({}, 1), {{0, 64}}, 0xFF, 0xFF, 0xFF, nullptr},
    {"positions to ticks", envelope(kThree, 1), {{4, 64}, {6, 32}, {0, 0}}, 0xFF, 0xFF, 0xFF, nullptr},
    {"sustain", envelope(kThree, 3, 1), {{4, 64}, {6, 32}, {0, 0}}, 1, 0xFF, 0xFF, nullptr},
    {"sustain beyond the points is off", envelope(kThree, 3, 5), {{4, 64}, {6, 32}, {0, 0}}, 0xFF, 0xFF, 0xFF, nullptr},
    {"loop before the end", envelope(kThree, 5, 0, 0, 1), {{4, 64}, {2, 32}, {0, 32}}, 0xFF, 0, 1, nullptr},
    {"loop ending on the last point", envelope(kThree, 5, 0, 1, 2), {{4, 64}, {6, 32}, {2, 0}, {0, 0}}, 0xFF, 1, 2,
     nullptr},
    {"loop ending on the sustain point is never taken", envelope(kThree, 7, 2, 1, 2),
     {{4, 64}, {6, 32}, {0, 0}}, 2, 0xFF, 0xFF, nullptr},
    {"sustain inside a loop", envelope(kThree, 7, 1, 0, 2), {{4, 64}, {6, 32}, {2, 0}, {0, 0}}, 1, 0, 2, nullptr},
    {"a one-point loop holds that point", envelope(kThree, 5, 0, 1, 1), {{4, 64}, {0, 32}}, 0xFF, 0xFF, 0xFF, nullptr},
    {"loop end before loop start is off", envelope(kThree, 5, 0, 2, 1), {{4, 64}, {6, 32}, {0, 0}}, 0xFF, 0xFF, 0xFF,
     nullptr},
    {"segment of length 0", envelope({{0, 64}, {0, 32}, {5, 0}}, 1), {{1, 64}, {5, 32}, {0, 0}}, 0xFF, 0xFF, 0xFF,
     "segment of length 0"},
    {"one point stays an envelope", envelope({{0, 40}}, 1), {{1, 40}, {0, 40}}, 0xFF, 0xFF, 0xFF, nullptr},
    {"values above 64", envelope({{0, 80}, {8, 10}}, 1), {{8, 64}, {0, 10}}, 0xFF, 0xFF, 0xFF, "above 64"},
    {"positions of an old editor", envelope({{0, 64}, {200, 32}, {44, 0}}, 1), {{200, 64}, {100, 32}, {0, 0}}, 0xFF,
     0xFF, 0xFF, "old editor"},
    // All 12 points with the loop ending on the last: the point that its
    // neighbours predict exactly (index 4) makes room for the hold point.
    {"twelve points with a loop to the last",
     envelope({{0, 0}, {10, 10}, {20, 30}, {30, 30}, {40, 40}, {50, 50}, {60, 0}, {70, 64}, {80, 0}, {90, 64},
               {100, 0}, {110, 64}},
              5, 0, 0, 11),
     {{10, 0}, {10, 10}, {10, 30}, {20, 30}, {10, 50}, {10, 0}, {10, 64}, {10, 0}, {10, 64}, {10, 0}, {2, 64},
      {0, 64}},
     0xFF, 0, 10, "merged"},
};

void expect_envelope(const engine::EnvelopePoint* points, uint8_t last, uint8_t sustain, uint8_t loop_start,
                     uint8_t loop_end, const EnvelopeCase& c) {
    // The stored value is the index of the last point, not a count. A mismatch stops here, before
    // the loop compares points that the record does not have.
    ASSERT_EQ(last, c.want.size() - 1) << c.name;
    for (size_t i = 0; i < c.want.size(); ++i) {
        EXPECT_EQ(points[i].ticks, c.want[i].first) << c.name << " point " << i;
        EXPECT_EQ(points[i].value, c.want[i].second) << c.name << " point " << i;
    }
    EXPECT_EQ(sustain, c.sustain) << c.name;
    EXPECT_EQ(loop_start, c.loop_start) << c.name;
    EXPECT_EQ(loop_end, c.loop_end) << c.name;
}

TEST(ConvertInstrument, VolumeEnvelopesBecomeTicksPerSegment) {
    for (const EnvelopeCase& c : kVolumeEnvelopes) {
        const Converted r = convert_instrument([&](XmInstrumentSpec& i) { i.volume_envelope = c.xm; });
        const engine::InstrumentRecord& ins = r.record;
        expect_envelope(ins.volenv, ins.volenv_last, ins.volenv_sustain, ins.volenv_loop_start, ins.volenv_loop_end, c);
        // A row without a tally demands that no approximation at all is reported, so the hold
        // points and dropped loops above must count as exact conversions.
        if (c.tally) EXPECT_GE(tally_of(r.result, c.tally), 1u) << c.name;
        else EXPECT_TRUE(r.result.approximations.empty()) << c.name;
    }
}

TEST(ConvertInstrument, PanningEnvelopesCentreAt32AndMayHaveOnePoint) {
    // A disabled envelope becomes a single point at the centre, 32. Unlike a volume envelope, a
    // single panning point is stored as it is, without a second one behind it.
    const EnvelopeCase cases[] = {
        {"disabled", envelope(kThree, 0), {{0, 32}}, 0xFF, 0xFF, 0xFF, nullptr},
        {"one point", envelope({{0, 20}}, 1), {{0, 20}}, 0xFF, 0xFF, 0xFF, nullptr},
        {"loop", envelope({{0, 0}, {16, 64}, {32, 0}}, 5, 0, 0, 2), {{16, 0}, {16, 64}, {2, 0}, {0, 0}}, 0xFF, 0, 2,
         nullptr},
    };
    format::ConvertOptions raw;  // the values as the tracker has them
    raw.card_pan = true;
    for (const EnvelopeCase& c : cases) {
        const Converted r = convert_instrument([&](XmInstrumentSpec& i) { i.panning_envelope = c.xm; }, raw);
        const engine::InstrumentRecord& ins = r.record;
        expect_envelope(ins.panenv, ins.panenv_last, ins.panenv_sustain, ins.panenv_loop_start, ins.panenv_loop_end, c);
    }
}

// The tracker's auto-vibrato waveform value at a position, as it adds it to
// the period (a positive value lowers the pitch).
int tracker_autovib(uint8_t type, uint8_t pos) {
    // The position wraps at 256. The square is negative in the first half; type 2 climbs from 0 to
    // 63 and jumps to -64 at position 128, and type 3 falls from 0 to -64 and jumps to 63 at 130.
    switch (type) {
        case 1: return pos < 128 ? -64 : 64;
        case 2: return ((pos / 2 + 64) & 127) - 64;
        case 3: return ((64 - pos / 2) & 127) - 64;
        default: return int(std::lround(64 * std::sin(-2 * M_PI * pos / 256)));
    }
}

// The player's waveform tables: 0 sine, 1 rising ramp, 2 square, 3 falling ramp.
int player_waveform(uint8_t table, uint8_t i) {
    // Runs 0, -1, ... -128 for i up to 128, then 127 down to 1.
    const int s = i <= 128 ? -int(i) : 256 - int(i);  // the signed byte of -i
    // Halves with rounding down, as an arithmetic shift would. C++ division rounds towards zero,
    // so negative values need their own form: -3 gives -(4 / 2) = -2, not -1.
    const int half_floor = s >= 0 ? s / 2 : -((-s + 1) / 2);
    switch (table) {
        case 1: return -half_floor;
        // Position 0 belongs to the negative half here and 128 to the positive one, one step later
        // than in the tracker's square.
        case 2: return (i >= 1 && i <= 128) ? 64 : -64;
        case 3: return half_floor;
        default: return int(std::lround(64 * std::sin(2 * M_PI * i / 256)));
    }
}

// The player subtracts the waveform value times depth / 16 of its units (a
// quarter of the tracker's) from the period, so at the same depth its table
// value must be the negated tracker value: the pitch then moves the same way
// by the same amount, except at the one or two positions where a waveform
// jumps.
TEST(ConvertInstrument, AutoVibratoMovesThePitchAsTheTrackerDoes) {
    for (uint8_t type = 0; type < 4; ++type) {
        // Depth 15 is below the limit of 31, so depth, sweep and rate must all come through
        // unchanged and only the waveform number is translated.
        const Converted r = convert_instrument([&](XmInstrumentSpec& i) {
            i.vibrato_type = type;
            i.vibrato_depth = 15;
            i.vibrato_sweep = 20;
            i.vibrato_rate = 8;
        });
        EXPECT_EQ(r.record.autovib_depth, 15);
        EXPECT_EQ(r.record.autovib_sweep, 20);
        EXPECT_EQ(r.record.autovib_rate, 8);
        int far_off = 0;
        for (int pos = 0; pos < 256; ++pos) {
            const int tracker = tracker_autovib(type, uint8_t(pos));
            const int player = -player_waveform(r.record.autovib_type, uint8_t(pos));
            // A difference of 1 is allowed because the two ramps round their halves differently:
            // at position 1 the tracker's type 2 gives 0 and the negated table 3 gives 1.
            if (std::abs(tracker - player) > 1) ++far_off;
        }
        // The square differs at positions 0 and 128 and each ramp at a single one, 128 or 129. A
        // ramp mapped to the wrong direction would be off almost everywhere.
        EXPECT_LE(far_off, 2) << "tracker waveform " << int(type) << " as table " << int(r.record.autovib_type);
    }
}

TEST(ConvertInstrument, AutoVibratoDepthBeyondTheSignedStepIsLimited) {
    const Converted r = convert_instrument([](XmInstrumentSpec& i) { i.vibrato_depth = 40; });
    // With a waveform peak of 64 and a division by 16, depth 31 moves the period by up to 124.
    // Depth 32 would reach 128, past the 127 of a signed byte.
    EXPECT_EQ(r.record.autovib_depth, 31);
    EXPECT_EQ(tally_of(r.result, "auto-vibrato depth"), 1u);
}

TEST(ConvertInstrument, NoteMapFadeoutAndEmptySamples) {
    // The instrument ends up with three samples: the original 0, an empty 1 and a playable 2.
    const Converted r = convert_instrument([](XmInstrumentSpec& i) {
        i.samples.push_back(flat_sample(0, 0));   // empty: notes on it start nothing
        i.samples.push_back(flat_sample(20, 9));
        i.note_to_sample[10] = 1;
        i.note_to_sample[20] = 2;
        i.note_to_sample[30] = 7;  // no such sample
        i.fadeout = 0x400;
    });
    // The empty sample still counts, so sample 2 keeps its number in the note map.
    EXPECT_EQ(r.record.sample_count, 3u);
    EXPECT_EQ(r.record.note_to_sample[0], 0);
    // A map entry at or above the sample count means that the note has no sample. The test accepts
    // any such value, for the empty sample as for the missing one.
    EXPECT_GE(r.record.note_to_sample[10], 3);
    EXPECT_EQ(r.record.note_to_sample[20], 2);
    EXPECT_GE(r.record.note_to_sample[30], 3);
    EXPECT_EQ(r.record.fadeout, 0x400);
}

struct SampleCase {
    int8_t relative_note, finetune;
    uint8_t volume, panning;  // panning: the tracker's, written unchanged with --card-pan
    // In 1/256 semitones. A finetune step is 1/128 semitone and so counts 2: note 3 with finetune
    // 17 gives 768 + 34 = 802, and note -1 with finetune -128 gives -256 - 256 = -512.
    int16_t want_pitch;
    uint8_t want_volume;
    const char* tally;
};

TEST(ConvertInstrument, SampleRecordsCarryVolumePanningAndRelativePitch) {
    // The relative note is limited to -48 to 71 before the finetune is added, so 100 with finetune
    // 10 still ends 20 units above note 71. Volume is capped at 64.
    const SampleCase cases[] = {
        {0, 0, 64, 128, 0, 64, nullptr},
        {12, 0, 40, 0, 3072, 40, nullptr},
        {-1, -128, 64, 255, -512, 64, nullptr},
        {3, 17, 64, 200, 3 * 256 + 34, 64, nullptr},
        {0, 0, 90, 128, 0, 64, "sample volume above 64"},
        {-60, 0, 64, 128, -48 * 256, 64, "relative note"},
        {100, 10, 64, 128, 71 * 256 + 20, 64, "relative note"},
    };
    for (const SampleCase& c : cases) {
        XmSongSpec song = small_song();
        XmSampleSpec& s = song.instruments[0].samples[0];
        s.relative_note = c.relative_note;
        s.finetune = c.finetune;
        s.volume = c.volume;
        s.panning = c.panning;
        format::ConvertOptions as_given;  // raw pannings, no fine-pitch bias
        as_given.card_pan = true;
        as_given.pitch_precision = false;
        const format::ConversionResult r = convert_ok(song, as_given);
        const engine::SampleRecord rec = VekView(r.vek).sample(1, 0);
        EXPECT_EQ(rec.relative_pitch, c.want_pitch) << int(c.relative_note) << " " << int(c.finetune);
        EXPECT_EQ(rec.volume, c.want_volume);
        EXPECT_EQ(rec.panning, c.panning);
        if (c.tally) {
            EXPECT_EQ(tally_of(r, c.tally), 1u);
        }
    }
}

// The mode is a sum of bits: 0x04 for 16-bit data, 0x08 for a loop and 0x10 for ping-pong on top
// of it, so a 16-bit ping-pong sample has 0x1C. Loop type 3 is treated as ping-pong.
struct ModeCase { bool sixteen_bit; uint8_t loop; uint8_t want_mode; };

TEST(ConvertInstrument, VoiceModeBitsFollowTheSampleForm) {
    for (const ModeCase& c : {ModeCase{false, 0, 0x00}, ModeCase{false, 1, 0x08}, ModeCase{false, 2, 0x18},
                              ModeCase{false, 3, 0x18}, ModeCase{true, 0, 0x04}, ModeCase{true, 1, 0x0C},
                              ModeCase{true, 2, 0x1C}}) {
        XmSongSpec song = small_song();
        XmSampleSpec s = flat_sample(64, 10, c.sixteen_bit);
        s.loop = c.loop;
        // Points 8 to 23 lie well inside the 64, so no loop is rejected and the bits depend on the
        // loop type alone. With type 0 these two values have no effect.
        s.loop_start = 8;
        s.loop_length = 16;
        song.instruments[0].samples[0] = s;
        EXPECT_EQ(convert_view(song).sample(1, 0).voice_mode, c.want_mode)
            << c.sixteen_bit << " loop " << int(c.loop);
    }
}

}  // namespace
}  // namespace vek::test
