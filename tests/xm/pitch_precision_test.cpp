// Pitch precision of converted songs: low samples stored at raised rates,
// fine pitches biased toward the exact frequency values, what scales with a
// raised rate (loop points, sample offsets, period-mode slides), and the
// pitch the card then plays, measured from its output.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "format/xm_pitch_precision.h"
#include "format/sample_points.h"
#include "format/xm_resample.h"
#include "machine/audio_out.h"
#include "xm/xm_fixtures.h"
#include "xm/xm_render.h"

namespace vek::test {
namespace {

using engine::Engine;

constexpr uint8_t kLowNote = 25;   // C-2
constexpr uint8_t kHighNote = 73;  // C-6
constexpr uint32_t kCycle = 16;    // points per cycle of the test sines
constexpr uint32_t kVoices = 14;

// Whole cycles of a sine, looped forward over all of them.
XmSampleSpec sine_sample(uint32_t cycles, uint8_t panning) {
    XmSampleSpec s;
    for (uint32_t i = 0; i < cycles * kCycle; ++i)
        s.points.push_back(int16_t(std::lround(100 * std::sin(2 * std::numbers::pi * i / kCycle))));
    s.loop = 1;
    s.loop_length = uint32_t(s.points.size());
    s.panning = panning;
    return s;
}

// A low short sine held at C-2 on the left and a high one at C-6 on the right.
XmSongSpec low_and_high_song() {
    XmSongSpec song;
    song.flags = 1;
    XmPatternSpec& p = song.add_pattern(64);
    p.at(0, 0, song.channels) = XmCell{kLowNote, 1, 0, 0, 0};
    p.at(0, 1, song.channels) = XmCell{kHighNote, 2, 0, 0, 0};
    instrument_with(song, sine_sample(4, 0));
    instrument_with(song, sine_sample(4, 255));
    return song;
}

uint32_t points_of(const engine::SampleRecord& r) { return engine::u24(r.end) - engine::u24(r.start); }

// Cents between the frequency value the engine sends for a note of a sample
// record and the exact value for the tracker's pitch of that note, with the
// sample at `factor` times the song's rate.
double cents_at(const engine::SampleRecord& r, uint8_t note, double factor, bool linear = true) {
    const int32_t pitch = Engine::note_pitch(note, r.relative_pitch);
    const uint16_t value = Engine::frequency_value(linear ? pitch : int32_t(Engine::pitch_to_factor(-pitch)), linear,
                                                   kVoices);
    const double exact = factor * format::exact_frequency_value(0x3000 - (note - 1) * 256.0, kVoices);
    return format::cents_off(value, exact);
}

format::ConvertOptions as_given() {
    format::ConvertOptions o;
    o.pitch_precision = false;
    return o;
}

TEST(PitchPrecision, TheLowSampleIsStoredAtARaisedRateAndPlaysInTuneTheHighOneIsKept) {
    const format::ConversionResult r = convert_ok(low_and_high_song());
    const VekView v(r.vek);
    const engine::SampleRecord low = v.sample(1, 0), high = v.sample(2, 0);

    const uint32_t factor = points_of(low) / 64;
    EXPECT_GE(factor, 2u);
    EXPECT_EQ(points_of(low), 64 * factor);
    const int32_t octaves = int32_t(std::log2(factor));
    EXPECT_GE(low.relative_pitch, octaves * 3072);
    EXPECT_LT(low.relative_pitch, octaves * 3072 + 256);  // a fraction of a semitone of bias
    EXPECT_EQ(engine::u24(low.loop_start), engine::u24(low.start));
    EXPECT_NEAR(cents_at(low, kLowNote, factor), 0.0, 3.0);
    EXPECT_EQ(tally_of(r, "sample 1 stored at " + std::to_string(factor) + "\u00D7 for pitch precision"), 1u);

    EXPECT_EQ(points_of(high), 64u);
    EXPECT_GE(high.relative_pitch, 0);
    EXPECT_LT(high.relative_pitch, 16);
    EXPECT_NEAR(cents_at(high, kHighNote, 1), 0.0, 3.0);
    EXPECT_EQ(tally_of(r, "sample 2 stored at"), 0u);

    // Without the pitch work the low note is well flat: the case above
    // is one the card's rounding gets wrong.
    EXPECT_LT(cents_at(VekView(convert_ok(low_and_high_song(), as_given()).vek).sample(1, 0), kLowNote, 1), -10.0);
}

TEST(PitchPrecision, TheRenderedPitchAgrees) {
    const double low_hz = 8363.0 * std::exp2((kLowNote - 49) / 12.0) / kCycle;
    const double high_hz = 8363.0 * std::exp2((kHighNote - 49) / 12.0) / kCycle;
    const uint64_t ticks = 150;  // 3 seconds at tempo 125
    // The tone of a note from half a second on.
    auto tone = [](const std::vector<int16_t>& side, double rate) {
        return tone_frequency(side, rate, size_t(rate / 2), side.size());
    };
    const Rendered raised = render_ticks(convert_ok(low_and_high_song()).vek, ticks);
    ASSERT_EQ(raised.rate, double(machine::kCardVoiceRate) / kVoices);
    EXPECT_NEAR(cents(tone(raised.left, raised.rate), low_hz), 0.0, 3.0);
    EXPECT_NEAR(cents(tone(raised.right, raised.rate), high_hz), 0.0, 3.0);

    const Rendered given = render_ticks(convert_ok(low_and_high_song(), as_given()).vek, ticks);
    EXPECT_LT(cents(tone(given.left, given.rate), low_hz), -10.0);
}

// Raised points follow the band-limited signal the sample stands for, also
// across the loop's seam, where the card goes from the loop's end back to
// its start (forward) or turns (ping-pong).
TEST(PitchPrecision, RaisedRatesInterpolateBandLimitedAndKeepLoopsSeamless) {
    struct Case {
        format::LoopType loop;
        uint32_t factor;
    };
    for (const Case c : {Case{format::LoopType::Forward, 2}, Case{format::LoopType::Forward, 8},
                         Case{format::LoopType::Bidirectional, 4}, Case{format::LoopType::None, 2}}) {
        // Forward and none: 4 cycles of a sine of 16 points; ping-pong: half a
        // cosine cycle over 33 points, which its mirror continues smoothly.
        const bool pingpong = c.loop == format::LoopType::Bidirectional;
        const uint32_t n = pingpong ? 33 : 64;
        auto signal = [&](double i) {
            return pingpong ? 100 * std::cos(std::numbers::pi * i / (n - 1)) : 100 * std::sin(2 * std::numbers::pi * i / kCycle);
        };
        format::Sample s;
        for (uint32_t i = 0; i < n; ++i) s.data8.push_back(int8_t(std::lround(signal(i))));
        s.loop = c.loop;
        s.loop_start = c.loop == format::LoopType::None ? 0 : pingpong ? 0 : 16;
        s.loop_end = pingpong ? n - 1 : n;
        format::raise_rate(s, c.factor);
        const uint32_t want = pingpong ? (n - 1) * c.factor + 1 : n * c.factor;
        ASSERT_EQ(s.data8.size(), want) << int(c.loop) << " x" << c.factor;
        if (c.loop != format::LoopType::None) {
            EXPECT_EQ(s.loop_start, (pingpong ? 0 : 16) * c.factor);
            EXPECT_EQ(s.loop_end, pingpong ? want - 1 : want);
        }
        // Before its first point a sample has nothing to go on, and a one-shot
        // one ends in silence: the points near those ends differ.
        const size_t checked = c.loop == format::LoopType::None ? want - 16 * c.factor : want;
        for (size_t j = pingpong ? 0 : 16 * c.factor; j < checked; ++j)
            EXPECT_NEAR(s.data8[j], signal(double(j) / c.factor), 1.5) << int(c.loop) << " x" << c.factor << " at " << j;
    }
}

// The fast path (phases side by side) gives the plain path's points bit for
// bit, and raised_shape, on which the planner chooses rates, has the sizes
// and loop points raise_rate leaves: noise at full scale of both widths,
// every loop kind, a loop of one point, and lengths that leave the last
// group of phases partial (ping-pong).
TEST(PitchPrecision, FastRaiseEqualsThePlainOneAndItsShape) {
    uint32_t seed = 12345;
    for (const NoiseSampleCase c :
         {NoiseSampleCase{format::LoopType::None, 301, 0, false}, NoiseSampleCase{format::LoopType::Forward, 300, 17, true},
          NoiseSampleCase{format::LoopType::Bidirectional, 257, 40, false},
          NoiseSampleCase{format::LoopType::Bidirectional, 90, 3, true},
          NoiseSampleCase{format::LoopType::Forward, 50, 49, false}}) {
        for (const uint32_t factor : {2u, 4u, 8u}) {
            const format::Sample s = noise_sample(c, ++seed);
            format::Sample fast = s, plain = s;
            format::raise_rate(fast, factor);
            format::raise_rate_plain(plain, factor);
            const std::string label = "loop " + std::to_string(int(c.loop)) + " x" + std::to_string(factor);
            EXPECT_EQ(fast.data8, plain.data8) << label;
            EXPECT_EQ(fast.data16, plain.data16) << label;
            const format::Sample shape = format::raised_shape(s, factor);
            EXPECT_EQ(format::points_of(shape), format::points_of(fast)) << label;
            EXPECT_EQ(shape.sixteen_bit, fast.sixteen_bit) << label;
            EXPECT_EQ(shape.loop_start, fast.loop_start) << label;
            EXPECT_EQ(shape.loop_end, fast.loop_end) << label;
        }
    }
}

// A low sample of `cycles` sine cycles beside whatever the case adds to the
// song.
XmSongSpec low_song(uint8_t effect, uint8_t param, uint16_t flags = 1, uint32_t cycles = 4) {
    XmSongSpec song;
    song.flags = flags;
    XmPatternSpec& p = song.add_pattern(8);
    p.at(0, 0, song.channels) = XmCell{kLowNote, 1, 0, effect, param};
    p.at(4, 0, song.channels) = XmCell{0, 0, 0, effect, param};
    instrument_with(song, sine_sample(cycles, 128));
    return song;
}

// The factor a low song's sample of `cycles` cycles is stored at.
uint32_t raised_factor(const VekView& v, uint32_t cycles = 4) { return points_of(v.sample(1, 0)) / (cycles * kCycle); }

// An E5x note on a raised sample plays the instrument's copy: the same card
// memory at the raised rate, its relative pitch moved by the finetune and
// a bias of its own, chosen for the notes the copy plays.
TEST(PitchPrecision, AFineTuneCopyOfARaisedSampleKeepsTheRaise) {
    const format::ConversionResult r = convert_ok(low_song(0x0E, 0x53));
    const VekView v(r.vek);
    const engine::SampleRecord own = v.sample(1, 0), copy = v.sample(2, 0);
    const uint32_t factor = raised_factor(v);
    ASSERT_GE(factor, 2u);
    EXPECT_EQ(engine::u24(copy.start), engine::u24(own.start));
    EXPECT_EQ(engine::u24(copy.end), engine::u24(own.end));
    EXPECT_EQ(v.rows(0)[0][0].instrument, 2);
    // Finetune -80 is -80/128 of a semitone. The copy's note lands on the
    // card's frequency value nearest its exact pitch: within half a step (2
    // units) either side, where the sample's own bias would leave it up to a
    // whole step flat.
    const double exact = factor * format::exact_frequency_value(0x3000 - (kLowNote - 1) * 256.0 + 160, kVoices);
    const double step = format::cents_off(exact + 2, exact);
    EXPECT_NEAR(cents_at(copy, kLowNote, factor), -62.5, step / 2 + 0.2);
    // Both biases lie within about one step (in 1/256 semitone) of the same
    // raise.
    EXPECT_NEAR(copy.relative_pitch, own.relative_pitch - 160, 3072 * std::log2(1 + 2 / exact) + 1);
}

// What scales with the rate: sample offsets (which stop at 0xFF, so an
// offset from 0x80 up keeps the sample at its rate) and, in period mode,
// the period units of slides and vibrato. Linear slides move pitch units and
// stay as they are. The offsets' sample is long enough for them to start
// within it.
TEST(PitchPrecision, OffsetsAndPeriodModeSlidesScaleWithTheRate) {
    struct Case {
        const char* what;
        uint8_t effect, param;
        uint16_t flags;
        bool raised;
        uint8_t want_param;  // at the factor the sample gets; 0: param x factor
    };
    const Case cases[] = {
        {"9xx", 0x09, 0x10, 1, true, 0},
        {"9xx from 0x80", 0x09, 0x80, 1, false, 0x80},
        {"linear 1xx", 0x01, 0x08, 1, true, 0x08},
        {"period 2xx", 0x02, 0x40, 0, true, 0},
        {"period 4xy", 0x04, 0x48, 0, true, 0},
    };
    for (const Case& c : cases) {
        const uint32_t cycles = c.effect == 0x09 ? 0x900 : 4;
        const format::ConversionResult r = convert_ok(low_song(c.effect, c.param, c.flags, cycles));
        const VekView v(r.vek);
        const uint32_t factor = raised_factor(v, cycles);
        EXPECT_EQ(factor > 1, c.raised) << c.what;
        uint8_t want = c.want_param;
        if (want == 0) {
            if (c.effect == 0x09) want = uint8_t(c.param * factor);
            else if (c.effect == 0x04) want = uint8_t((c.param & 0xF0) | std::max<uint32_t>((c.param & 15) / factor, 1));
            else want = uint8_t(c.param / factor);
        }
        // Row 4 has no note: the slides there act on the sample still playing.
        for (uint32_t row : c.effect == 0x09 ? std::vector<uint32_t>{0} : std::vector<uint32_t>{0, 4}) {
            const auto rows = v.rows(0);
            ASSERT_FALSE(rows[row].empty()) << c.what;
            EXPECT_EQ(rows[row][0].param, want) << c.what << " row " << row;
        }
    }
}

// A sample offset on a raised sample is scaled with the rate; where the
// tracker would start at or past the sample's end (its loop end if it loops)
// the note is silence (C00) however the stored end moved, and just inside it
// still plays. The sample is 0x20 x 256 points, and the ping-pong loop's
// stored end is one point past its raised turn.
TEST(PitchPrecision, AnOffsetAtOrPastTheEndOfARaisedSampleIsSilenceJustInsideItPlays) {
    struct Case {
        const char* what;
        uint8_t loop;  // 0 none, 1 forward, 2 ping-pong
        uint8_t param;
        bool silent;
    };
    const Case cases[] = {
        {"forward, inside", 1, 0x1F, false}, {"forward, at the end", 1, 0x20, true},
        {"forward, past it", 1, 0x21, true}, {"ping-pong, inside", 2, 0x1F, false},
        {"ping-pong, at the end", 2, 0x20, true}, {"one-shot, inside", 0, 0x1F, false},
        {"one-shot, at the end", 0, 0x20, true},
    };
    constexpr uint32_t kCycles = 0x20 * 256 / kCycle;
    for (const Case& c : cases) {
        XmSongSpec song = low_song(0x09, c.param, 1, kCycles);
        XmSampleSpec& sample = song.instruments[0].samples[0];
        sample.loop = c.loop;
        if (c.loop == 0) sample.loop_length = 0;
        const format::ConversionResult r = convert_ok(song);
        const VekView v(r.vek);
        // Rounded: a raised ping-pong sample is one point short of the factor.
        const uint32_t factor = uint32_t(std::lround(double(points_of(v.sample(1, 0))) / (kCycles * kCycle)));
        ASSERT_GE(factor, 2u) << c.what;
        const auto rows = v.rows(0);
        ASSERT_FALSE(rows[0].empty()) << c.what;
        if (c.silent) {
            EXPECT_EQ(rows[0][0].effect, 0x0C) << c.what;
            EXPECT_EQ(rows[0][0].param, 0) << c.what;
        } else {
            EXPECT_EQ(rows[0][0].effect, 0x09) << c.what;
            EXPECT_EQ(rows[0][0].param, c.param * factor) << c.what;
        }
    }
}

// Channel 0's working period after each of the first `ticks` ticks.
std::vector<int32_t> periods(const std::vector<uint8_t>& vek, uint64_t ticks) {
    std::vector<int32_t> out;
    play_without_card(vek, [&](const player::TickEvent& e, const engine::StateBlock& s) {
        const int32_t period = s.channels[0].out_period;  // a packed field: copied, not referred to
        out.push_back(period);
        return e.index + 1 < ticks;
    });
    return out;
}

// In period mode the divided slides and vibrato of a raised sample take the
// pitch the same way as the song's own on the sample as given: tick by tick
// the values stay within the card's rounding of the exact ones.
TEST(PitchPrecision, PeriodModeSlidesAndVibratoKeepTheirPitchOnARaisedSample) {
    XmSongSpec song = low_song(0x01, 0x08, 0);
    XmPatternSpec& p = song.patterns[0];
    p.at(2, 0, song.channels) = XmCell{0, 0, 0, 0x04, 0x48};
    p.at(3, 0, song.channels) = XmCell{0, 0, 0, 0x04, 0x00};
    p.at(4, 0, song.channels) = XmCell{0, 0, 0, 0x02, 0x10};
    const format::ConversionResult written = convert_ok(song);
    ASSERT_GT(raised_factor(VekView(written.vek)), 1u);
    const uint64_t ticks = 6 * 6;
    const std::vector<int32_t> given = periods(convert_ok(song, as_given()).vek, ticks);
    const std::vector<int32_t> raised = periods(written.vek, ticks);
    ASSERT_EQ(given.size(), raised.size());
    const double middle_c = Engine::pitch_to_factor(0);
    for (size_t t = 1; t < given.size(); ++t) {  // from the tick the note starts on
        const double exact = format::exact_frequency_value(3072 * std::log2(given[t] / middle_c), kVoices);
        const double cents = format::cents_off(Engine::frequency_value(raised[t], false, kVoices), exact);
        EXPECT_NEAR(cents - 1200 * std::round(cents / 1200), 0.0, 12.0) << "tick " << t;
    }
}

// A slide at the top of a pattern acts on the sample the channel brings
// from the pattern before; a pattern entered with samples of different rates
// keeps its slides, counted.
TEST(PitchPrecision, PeriodModeSlidesFollowTheSampleIntoTheNextPattern) {
    for (const bool mixed : {false, true}) {
        XmSongSpec song = low_song(0, 0, 0);
        song.add_pattern(4).at(0, 0, song.channels) = XmCell{0, 0, 0, 0x02, 0x40};
        song.orders = {0, 1};
        if (mixed) {
            instrument_with(song, flat_sample(64, 0));  // played high: stays at its rate
            song.add_pattern(4).at(0, 0, song.channels) = XmCell{kHighNote, 2, 0, 0, 0};
            song.orders = {0, 1, 2, 1};
        }
        const format::ConversionResult r = convert_ok(song);
        const VekView v(r.vek);
        const uint32_t factor = raised_factor(v);
        ASSERT_GT(factor, 1u);
        EXPECT_EQ(v.rows(1)[0][0].param, mixed ? 0x40 : 0x40 / factor) << mixed;
        EXPECT_EQ(tally_of(r, "whose sample is not known") != 0, mixed);
    }
}

// A slide without a parameter takes the channel's memory: set on a sample
// at another rate, its reach in pitch differs, and that is counted.
TEST(PitchPrecision, APeriodModeSlideMemoryFromASampleAtAnotherRateIsCounted) {
    for (const bool other_rate : {false, true}) {
        XmSongSpec song = low_song(0x02, 0x40, 0);
        instrument_with(song, flat_sample(64, 0));  // played high: stays at its rate
        const uint8_t second = other_rate ? 2 : 1;
        song.patterns[0].at(6, 0, song.channels) = XmCell{other_rate ? kHighNote : kLowNote, second, 0, 0x02, 0x00};
        const format::ConversionResult r = convert_ok(song);
        ASSERT_GT(raised_factor(VekView(r.vek)), 1u);
        EXPECT_EQ(tally_of(r, "memory set on a sample at another rate"), other_rate ? 1u : 0u) << other_rate;
    }
}

// The auto-vibrato moves the period too: in period mode its depth is
// divided with the rate of the samples it shapes.
TEST(PitchPrecision, PeriodModeAutoVibratoDepthScalesWithTheRate) {
    for (uint16_t flags : {0, 1}) {
        XmSongSpec song = low_song(0, 0, flags);
        song.instruments[0].vibrato_depth = 8;
        song.instruments[0].vibrato_rate = 4;
        const VekView v(convert_ok(song).vek);
        const uint32_t factor = raised_factor(v);
        ASSERT_GT(factor, 1u);
        EXPECT_EQ(uint32_t(v.instrument(1).autovib_depth), flags == 0 ? 8 / factor : 8u) << flags;
    }
}

// The raise stops where the highest value the song reaches would pass the
// period limit: a long portamento up to the top of the range keeps the
// sample as it is.
TEST(PitchPrecision, APortamentoToTheTopKeepsTheRate) {
    XmSongSpec song = low_song(0x01, 0xFF);
    XmPatternSpec& p = song.patterns[0];
    for (uint32_t row = 1; row < p.rows; ++row) p.at(row, 0, song.channels) = XmCell{0, 0, 0, 0x01, 0xFF};
    const VekView v(convert_ok(song).vek);
    EXPECT_EQ(raised_factor(v), 1u);
    // The fine-pitch bias still applies.
    EXPECT_GT(v.sample(1, 0).relative_pitch, 0);
}

// The card memory left after the fitting limits the raise, and what is
// written always fits.
TEST(PitchPrecision, RaisingSpendsOnlyTheMemoryLeft) {
    uint32_t with_room = 0;
    for (uint32_t big : {1000u, 262144u - 300u}) {
        XmSongSpec song = low_and_high_song();
        instrument_with(song, flat_sample(big, 10));
        song.patterns[0].at(1, 2, song.channels) = XmCell{kHighNote, 3, 0, 0, 0};
        format::ConvertOptions o;
        o.card_memory = format::CardMemory::k256K;
        const format::ConversionResult r = convert_ok(song, o);
        EXPECT_LE(r.summary.card_bytes_used, r.summary.card_bytes_available);
        const uint32_t factor = raised_factor(VekView(r.vek));
        if (big == 1000) with_room = factor;
        else EXPECT_LT(factor, with_room);
    }
    EXPECT_GE(with_room, 4u);
}

}  // namespace
}  // namespace vek::test
