// The tracker's pannings on the card: each lands on the card position whose
// left/right balance, by the card's own pan law, is nearest the tracker's
// square-root law; --card-pan keeps the raw values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "card/gus_volume.h"
#include "engine/panning.h"
#include "format/xm_pan_mapping.h"
#include "xm/xm_fixtures.h"
#include "xm/xm_render.h"

namespace vek::test {
namespace {

// Left over right in dB of a card position, for a full-scale voice.
double card_balance(uint8_t position) {
    const card::StereoGain g = card::stereo_gain(card::kVolumeMax, position);
    const double left = std::ldexp(double(g.left.mul), -g.left.shift);
    const double right = std::ldexp(double(g.right.mul), -g.right.shift);
    return 20 * std::log10(left / right);
}

double tracker_balance(int pan) {
    if (pan == 0) return std::numeric_limits<double>::infinity();
    const double left = std::sqrt((256.0 - pan) / 256), right = std::sqrt(pan / 256.0);
    return 20 * std::log10(left / right);
}

TEST(PanMapping, EveryTrackerPanTakesThePositionOfNearestBalance) {
    for (int x = 1; x < 256; ++x) {
        const uint8_t position = format::card_position_for_tracker_pan(uint8_t(x));
        const uint8_t panning = format::card_panning_for_tracker_pan(uint8_t(x));
        EXPECT_EQ(engine::card_pan_position(panning), position) << x;
        const double error = std::abs(card_balance(position) - tracker_balance(x));
        for (uint8_t q = 0; q < 16; ++q)
            EXPECT_LE(error, std::abs(card_balance(q) - tracker_balance(x)) + 1e-9) << x << " against " << int(q);
    }
}

TEST(PanMapping, TheEndsAndTheCentre) {
    EXPECT_NEAR(card_balance(1), 23.5, 0.05);  // the law the table test measures by
    EXPECT_NEAR(card_balance(7), 1.0, 0.05);
    // Only pan 0 mutes the right side, as the tracker's does; at 255 the
    // tracker keeps the left at -24 dB, which position 14 gives, not 15.
    EXPECT_EQ(format::card_panning_for_tracker_pan(0), 0);
    EXPECT_EQ(format::card_position_for_tracker_pan(1), 1);
    EXPECT_EQ(format::card_panning_for_tracker_pan(255), 239);
    EXPECT_EQ(format::card_panning_for_tracker_pan(254), 239);
    // The centre has no card position of its own: 7 and 8 are equally far
    // off, and 128 stays where it is.
    EXPECT_EQ(format::card_panning_for_tracker_pan(128), 128);
    EXPECT_EQ(format::card_panning_for_tracker_pan(127), 127);
    // A pan already in its position keeps its value; others move to the
    // nearest value of theirs (all but the centre's towards the centre).
    EXPECT_EQ(format::card_panning_for_tracker_pan(140), 140);
    EXPECT_EQ(format::card_panning_for_tracker_pan(100), 112);
    EXPECT_EQ(format::card_panning_for_tracker_pan(16), 48);
    EXPECT_EQ(format::card_panning_for_tracker_pan(200), 175);
}

// Every place the converter writes a panning, mapped and raw.
TEST(PanMapping, TheConverterMapsEveryPanningItWritesUnlessAskedForRawOnes) {
    XmSongSpec song = small_song();
    song.instruments[0].samples[0].panning = 16;
    song.patterns[0].at(1, 0, 4) = XmCell{0, 0, 0xC4, 0x08, 0xFF};  // volume-column pan 64, 8FF
    song.instruments[0].panning_envelope.points = {{0, 0}, {10, 64}};
    song.instruments[0].panning_envelope.type = 1;
    for (const bool raw : {false, true}) {
        format::ConvertOptions options;
        options.card_pan = raw;
        const VekView v = convert_view(song, options);
        EXPECT_EQ(v.header().initial_panning[3], 128);
        EXPECT_EQ(v.sample(1, 0).panning, raw ? 16 : 48);
        const VekEvent e = v.rows(0)[1][0];
        EXPECT_EQ(e.volume, raw ? 0xC4 : 0xC5);
        EXPECT_EQ(e.param, raw ? 0xFF : 239);
        const engine::InstrumentRecord ins = v.instrument(1);
        // From the sample's pan 16 the tracker's envelope reaches 0 and 32:
        // from 48, values 0 and 43 reach positions 0 and 4 (48 + 16). Mapped,
        // points may be added between the two.
        EXPECT_EQ(ins.panenv[0].value, 0);
        EXPECT_EQ(ins.panenv[ins.panenv_last].value, raw ? 64 : 43);
        if (raw) {
            EXPECT_EQ(ins.panenv_last, 1);
        }
    }
}

double rms(const std::vector<int16_t>& s, size_t from) {
    double sum = 0;
    for (size_t i = from; i < s.size(); ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(s.size() - from));
}

// The card's output of a note at the tracker's pan 16: about the tracker's
// 11.8 dB between the sides, where the raw value gave twice that.
TEST(PanMapping, ARenderedNoteHasTheBalanceOfItsCardPosition) {
    XmSongSpec song;
    song.channels = 1;
    song.add_pattern(16).at(0, 0, 1) = XmCell{61, 1, 0, 0, 0};
    XmSampleSpec& s = instrument_with(song, flat_sample(64, 0)).samples[0];
    for (int i = 0; i < 64; ++i) s.points[size_t(i)] = int16_t(std::lround(100 * std::sin(2 * M_PI * i / 64)));
    s.loop = 1;
    s.loop_length = 64;
    s.panning = 16;
    for (const bool raw : {false, true}) {
        format::ConvertOptions options;
        options.card_pan = raw;
        const Rendered r = render_ticks(convert_ok(song, options).vek, 20);
        const size_t steady = r.left.size() / 4;
        const double balance = 20 * std::log10(rms(r.left, steady) / rms(r.right, steady));
        EXPECT_NEAR(balance, raw ? card_balance(1) : card_balance(3), 0.1) << raw;
    }
    EXPECT_NEAR(card_balance(3), tracker_balance(16), 0.3);
}

// The tracker's panning under its envelope: the value moves the pan by up
// to its distance to the nearer edge.
int tracker_enveloped(int pan, int value) {
    return std::clamp(pan + (value - 32) * (128 - std::abs(pan - 128)) / 32, 0, 255);
}

// Played by the engine, a held envelope value puts every note on the card
// position the tracker's pan law gives its enveloped pan.
TEST(PanMapping, PanningEnvelopesLandOnTheTrackersPositions) {
    for (const int base : {128, 64, 230}) {
        for (const uint16_t value : {0, 8, 20, 31, 32, 40, 48, 57, 63, 64}) {
            XmSongSpec song = small_song();
            song.instruments[0].samples[0].panning = uint8_t(base);
            song.instruments[0].panning_envelope.points = {{0, value}};
            song.instruments[0].panning_envelope.type = 1;
            const format::ConversionResult r = convert_ok(song);
            uint8_t position = 0xFF;
            play_without_card(r.vek, [&](const player::TickEvent& e, const engine::StateBlock& s) {
                position = s.channels[0].gus_pan;
                return e.index < 3;
            });
            EXPECT_EQ(position, format::card_position_for_tracker_pan(uint8_t(tracker_enveloped(base, value))))
                << "pan " << base << " envelope " << value;
        }
    }
}

// An auto-panner sweeping edge to edge: the player moves straight between
// the written values, the tracker straight in pan, which crosses the card's
// positions at other ticks. Points added between the envelope's own keep the
// card's balance near the tracker's along the sweep, and its loop keeps its
// length.
TEST(PanMapping, APanningSweepFollowsTheTrackersBalanceBetweenItsPoints) {
    for (const int base : {128, 80}) {
        XmSongSpec song;
        song.channels = 1;
        song.add_pattern(16).at(0, 0, 1) = XmCell{49, 1, 0, 0, 0};
        XmInstrumentSpec& ins = song.add_instrument("sweep");
        ins.samples.push_back(ramp_sample(32, "ramp"));
        ins.samples[0].panning = uint8_t(base);
        ins.panning_envelope.points = {{0, 32}, {8, 64}, {16, 0}, {24, 64}};
        ins.panning_envelope.loop_start = 1;
        ins.panning_envelope.loop_end = 3;
        ins.panning_envelope.type = 1 | 4;
        const format::ConversionResult r = convert_ok(song);
        EXPECT_GE(tally_of(r, "panning envelope point added"), 1u) << base;

        constexpr uint32_t kTicks = 80;
        std::vector<uint8_t> positions;
        play_without_card(r.vek, [&](const player::TickEvent& e, const engine::StateBlock& s) {
            positions.push_back(s.channels[0].gus_pan);
            return e.index + 1 < kTicks;
        });
        ASSERT_EQ(positions.size(), kTicks);
        double error = 0;
        for (uint32_t t = 0; t < kTicks; ++t) {
            // The tracker's envelope: x = t, then round the loop from 8 to 24.
            const uint32_t x = t <= 24 ? t : 8 + (t - 8) % 16;
            const auto& p = ins.panning_envelope.points;
            const size_t seg = x < 8 ? 0 : x < 16 ? 1 : 2;
            const double y = p[seg].y + (double(p[seg + 1].y) - p[seg].y) * (x - p[seg].x) / (p[seg + 1].x - p[seg].x);
            const int pan = tracker_enveloped(base, int(std::lround(y)));
            error += std::abs(std::clamp(card_balance(positions[t]), -40.0, 40.0) -
                              std::clamp(tracker_balance(pan), -40.0, 40.0));
            if (t >= 8 && t + 16 < kTicks) {
                EXPECT_EQ(positions[t], positions[t + 16]) << base << " tick " << t;
            }
        }
        EXPECT_LT(error / kTicks, 1.5) << base;
    }
}

}  // namespace
}  // namespace vek::test
