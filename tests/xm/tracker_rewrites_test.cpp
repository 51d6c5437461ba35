// Cells rewritten so that the player does what the tracker does with them,
// and the differences no rewrite can mend, counted.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "xm/xm_fixtures.h"
#include "xm/xm_render.h"

namespace vek::test {
namespace {

struct RewriteCase {
    const char* name;
    std::function<void(XmSongSpec&)> build;  // from small_song() with a second instrument
    uint32_t row;                            // the event of channel 0 looked at
    uint8_t instrument, effect, param;       // what it carries after conversion
    const char* tally;                       // counted once, or nullptr: nothing counted
};

XmCell& cell(XmSongSpec& song, uint32_t row) { return song.patterns[0].at(row, 0, song.channels); }

const RewriteCase kCases[] = {
    {"E90 without a note restarts on the first tick alone", [](XmSongSpec& s) { cell(s, 1) = {0, 0, 0, 0x0E, 0x90}; },
     1, 0, 0x2D, 0x0F, nullptr},
    {"E90 without a note at a speed above 15",
     [](XmSongSpec& s) {
         s.speed = 16;
         cell(s, 1) = {0, 0, 0, 0x0E, 0x90};
     },
     1, 0, 0x2D, 0x00, "E90 without a note left out"},
    {"E90 beside a note is the note's own start", [](XmSongSpec& s) { cell(s, 1) = {49, 0, 0, 0x0E, 0x90}; }, 1, 0,
     0x2D, 0x00, nullptr},
    {"Rxy takes the channel's last volume nibble",
     [](XmSongSpec& s) {
         cell(s, 1) = {0, 0, 0, 0x1B, 0x35};
         cell(s, 2) = {0, 0, 0, 0x1B, 0x02};
     },
     2, 0, 0x1B, 0x32, nullptr},
    {"Rxy takes the channel's last interval nibble",
     [](XmSongSpec& s) {
         cell(s, 1) = {0, 0, 0, 0x1B, 0x35};
         cell(s, 2) = {0, 0, 0, 0x1B, 0x40};
     },
     2, 0, 0x1B, 0x45, nullptr},
    {"Rxy nibble 0 that an earlier pattern may have set",
     [](XmSongSpec& s) {
         cell(s, 1) = {0, 0, 0, 0x1B, 0x02};
         cell(s, 2) = {0, 0, 0, 0x1B, 0x30};
     },
     1, 0, 0x1B, 0x02, "multi retrigger nibble 0"},
    {"tone portamento keeps the channel's instrument",
     [](XmSongSpec& s) { cell(s, 1) = {52, 2, 0, 0x03, 0x10}; }, 1, 1, 0x03, 0x10, nullptr},
    {"volume-column tone portamento too", [](XmSongSpec& s) { cell(s, 1) = {52, 2, 0xF4, 0, 0}; }, 1, 1, 0, 0,
     nullptr},
    {"tone portamento where the channel's instrument is not known",
     [](XmSongSpec& s) {
         cell(s, 0) = {};
         cell(s, 1) = {52, 2, 0, 0x03, 0x10};
     },
     1, 2, 0x03, 0x10, "tone portamento with an instrument number"},
    {"arpeggio at speed 6 walks base, +y, +x", [](XmSongSpec& s) { cell(s, 1) = {0, 0, 0, 0x00, 0x37}; }, 1, 0,
     0x00, 0x73, nullptr},
    {"arpeggio at speed 4 keeps the player's order",
     [](XmSongSpec& s) {
         s.speed = 4;
         cell(s, 1) = {0, 0, 0, 0x00, 0x37};
     },
     1, 0, 0x00, 0x37, "arpeggio in the player's order"},
    {"sample offset past a looping sample's end is silence",
     [](XmSongSpec& s) { cell(s, 1) = {49, 1, 0, 0x09, 0x01}; }, 1, 1, 0x0C, 0x00, "sample offset past the"},
    {"sample offset inside the sample",
     [](XmSongSpec& s) {
         s.instruments[1].samples[0] = flat_sample(1024, 10);
         cell(s, 1) = {49, 2, 0, 0x09, 0x03};
     },
     1, 2, 0x09, 0x03, nullptr},
    {"set envelope position with a panning envelope and no volume sustain",
     [](XmSongSpec& s) {
         s.instruments[0].panning_envelope.points = {{0, 0}, {10, 64}};
         s.instruments[0].panning_envelope.type = 1;
         s.instruments[0].volume_envelope.points = {{0, 64}, {10, 0}};
         s.instruments[0].volume_envelope.type = 1;
         cell(s, 1) = {0, 0, 0, 0x15, 0x04};
     },
     1, 0, 0x15, 0x04, "set envelope position also moves the panning envelope"},
    {"key-off during the auto-vibrato sweep",
     [](XmSongSpec& s) {
         s.instruments[0].vibrato_sweep = 20;
         s.instruments[0].vibrato_depth = 4;
         cell(s, 2) = {97, 0, 0, 0, 0};  // 12 ticks after the note
     },
     2, 0, 0, 0, "key-off during the auto-vibrato sweep"},
    {"key-off after the auto-vibrato sweep",
     [](XmSongSpec& s) {
         s.instruments[0].vibrato_sweep = 10;
         s.instruments[0].vibrato_depth = 4;
         cell(s, 2) = {97, 0, 0, 0, 0};
     },
     2, 0, 0, 0, nullptr},
};

TEST(TrackerRewrites, CellsDoWhatTheTrackerDoes) {
    for (const RewriteCase& c : kCases) {
        XmSongSpec song = small_song();
        instrument_with(song, ramp_sample(32, "second"));
        song.patterns[0].at(3, 1, song.channels) = XmCell{49, 2, 0, 0, 0};  // the second is played
        c.build(song);
        const format::ConversionResult r = convert_ok(song);
        const auto rows = VekView(r.vek).rows(0);
        VekEvent e;
        for (const VekEvent& x : rows[c.row])
            if (x.channel == 0) e = x;
        EXPECT_EQ(e.instrument, c.instrument) << c.name;
        EXPECT_EQ(e.effect, c.effect) << c.name;
        EXPECT_EQ(e.param, c.param) << c.name;
        if (c.tally) {
            EXPECT_EQ(tally_of(r, c.tally), 1u) << c.name;
        } else {
            // The short samples are stored at raised rates for pitch
            // precision; nothing else may be approximated.
            for (const format::Approximation& a : r.approximations)
                EXPECT_NE(a.what.find("for pitch precision"), std::string::npos) << c.name << ": " << a.what;
        }
    }
}

// A pattern starts with what every way into it leaves on the channel: the
// order list in turn, position jumps and the restart.
TEST(TrackerRewrites, TheChannelsStateCarriesAcrossTheOrderList) {
    for (const bool agreed : {true, false}) {
        XmSongSpec song = small_song();  // pattern 0: instrument 1 on channel 0
        instrument_with(song, ramp_sample(32, "second"));
        XmPatternSpec& second = song.add_pattern(4);
        second.at(0, 0, 4) = XmCell{52, 2, 0, 0x03, 0x10};  // tone portamento naming instrument 2
        XmPatternSpec& third = song.add_pattern(4);
        third.at(0, 0, 4) = XmCell{49, agreed ? uint8_t(1) : uint8_t(2), 0, 0, 0};
        song.orders = {0, 1, 2, 1};
        const format::ConversionResult r = convert_ok(song);
        const auto rows = VekView(r.vek).rows(1);
        ASSERT_EQ(rows[0].size(), 1u);
        EXPECT_EQ(rows[0][0].instrument, agreed ? 1 : 2) << agreed;
        EXPECT_EQ(tally_of(r, "tone portamento with an instrument number"), agreed ? 0u : 1u) << agreed;
    }
}

// Played by the engine, the rewritten arpeggio gives the tracker's order
// on every row: base, +y, +x from the row's first tick at speed 6.
TEST(TrackerRewrites, ArpeggioPlaysTheTrackersOrderRowAfterRow) {
    XmSongSpec song = small_song();
    cell(song, 0) = {49, 1, 0, 0x00, 0x37};
    cell(song, 1) = {0, 0, 0, 0x00, 0x37};
    const format::ConversionResult r = convert_ok(song);
    std::vector<int32_t> semitones;
    play_without_card(r.vek, [&](const player::TickEvent& e, const engine::StateBlock& s) {
        semitones.push_back((s.channels[0].period - s.channels[0].out_period) / 256);
        return e.index + 1 < 12;
    });
    EXPECT_EQ(semitones, (std::vector<int32_t>{0, 7, 3, 0, 7, 3, 0, 7, 3, 0, 7, 3}));
}

}  // namespace
}  // namespace vek::test
