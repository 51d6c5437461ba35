// Pattern conversion: cells to events with only the bytes they need, the
// effect mapping, the cell rewrites, and pattern breaks kept inside the
// patterns they enter.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "xm/xm_fixtures.h"

namespace vek::test {
namespace {

// The VEK event of channel 1, row 0 of pattern 0 for one XM cell there.
struct Converted {
    std::optional<VekEvent> event;
    format::ConversionResult result;
};

Converted convert_cell(XmCell cell) {
    XmSongSpec song = small_song();
    song.patterns[0].at(0, 1, song.channels) = cell;
    Converted c;
    c.result = convert_ok(song);
    const auto rows = VekView(c.result.vek).rows(0);
    for (const VekEvent& e : rows[0])
        if (e.channel == 1) c.event = e;
    return c;
}

TEST(ConvertPattern, CellsBecomeEventsWithOnlyTheBytesTheyNeed) {
    XmSongSpec song = small_song();
    XmPatternSpec& p = song.patterns[0];
    p.at(0, 0, 4) = XmCell{};                          // channel 0 empty
    p.at(0, 1, 4) = XmCell{61, 1, 0, 0, 0};            // note and instrument
    p.at(0, 2, 4) = XmCell{0, 0, 0x40, 0, 0};          // volume only
    p.at(0, 3, 4) = XmCell{0, 0, 0, 0x0A, 0x02};       // effect only
    p.at(1, 0, 4) = XmCell{97, 0, 0, 0, 0};            // key off
    p.at(2, 2, 4) = XmCell{12, 0, 0x05, 0x00, 0x00};   // a volume byte without a command
    const VekView v = convert_view(song);
    const auto rows = v.rows(0);
    ASSERT_EQ(rows[0].size(), 3u);
    EXPECT_EQ(rows[0][0].channel, 1);
    EXPECT_EQ(rows[0][0].flags, 0x20);
    EXPECT_EQ(rows[0][0].note, 61);
    EXPECT_EQ(rows[0][0].instrument, 1);
    EXPECT_EQ(rows[0][1].channel, 2);
    EXPECT_EQ(rows[0][1].flags, 0x40);
    EXPECT_EQ(rows[0][1].volume, 0x40);
    EXPECT_EQ(rows[0][2].channel, 3);
    EXPECT_EQ(rows[0][2].flags, 0x80);
    EXPECT_EQ(rows[0][2].effect, 0x0A);
    EXPECT_EQ(rows[0][2].param, 0x02);
    ASSERT_EQ(rows[1].size(), 1u);
    EXPECT_EQ(rows[1][0].channel, 0);
    EXPECT_EQ(rows[1][0].flags, 0x20);
    EXPECT_EQ(rows[1][0].note, 97);
    ASSERT_EQ(rows[2].size(), 1u);
    EXPECT_EQ(rows[2][0].flags, 0x20);  // the empty volume command is left out
    EXPECT_TRUE(rows[3].empty());
    EXPECT_EQ(v.row_count(0), 4u);
}

struct EffectCase {
    uint8_t effect, param;
    int code;  // -1: dropped
    uint8_t vek_param;
    const char* tally;  // counted approximation, or nullptr
};

const EffectCase kEffects[] = {
    {0x00, 0x37, 0x00, 0x73, nullptr},  // arpeggio: the tracker's order at speed 6 (base, +y, +x)
    {0x01, 0x20, 0x01, 0x20, nullptr},  // periods are scaled by the player, not here
    {0x03, 0x08, 0x03, 0x08, nullptr},
    {0x04, 0x8F, 0x04, 0x8F, nullptr},
    {0x09, 0x10, 0x09, 0x10, nullptr},
    {0x0A, 0xF0, 0x0A, 0xF0, nullptr},
    {0x0B, 0x00, 0x0B, 0x00, nullptr},
    {0x0C, 0x50, 0x0C, 0x50, nullptr},
    {0x0F, 0x7D, 0x0F, 0x7D, nullptr},
    {0x0F, 0x00, -1, 0, "F00"},
    {0x10, 0x20, 0x10, 0x20, nullptr},
    {0x11, 0x01, 0x11, 0x01, nullptr},
    {0x14, 0x03, 0x14, 0x03, nullptr},
    {0x14, 0x25, 0x14, 0x05, nullptr},  // the tracker keys off at tick xx & 31
    {0x15, 0x10, 0x15, 0x10, nullptr},
    {0x08, 0x10, 0x08, 0x30, nullptr},  // pan 16 is nearest the card's position 3 in balance
    {0x08, 0x80, 0x08, 0x80, nullptr},
    {0x19, 0x30, 0x19, 0x03, "panning slide steps"},  // panning slide right by 3
    {0x19, 0x05, 0x19, 0x50, "panning slide steps"},  // panning slide left by 5
    {0x19, 0x35, 0x19, 0x03, "panning slide steps"},  // both nibbles: the tracker slides right
    {0x1B, 0x82, 0x1B, 0x82, nullptr},
    {0x1C, 0x42, 0x1C, 0x42, nullptr},  // sync value
    {0x1D, 0x21, 0x1D, 0x21, nullptr},
    {0x20, 0x10, 0x20, 0x10, nullptr},  // sync value
    {0x21, 0x15, 0x21, 0x15, nullptr},
    {0x21, 0x23, 0x21, 0x23, nullptr},
    {0x21, 0x55, -1, 0, "Xxy other than X1y and X2y"},
    {0x12, 0x11, -1, 0, "effect I dropped"},
    {0x13, 0x11, -1, 0, "effect J dropped"},
    {0x16, 0x01, -1, 0, "effect M dropped"},
    {0x22, 0x01, -1, 0, "effect Y dropped"},
    {0x23, 0x01, -1, 0, "effect Z dropped"},
    {36, 0x01, -1, 0, "above 35"},
    {0xFF, 0x01, -1, 0, "above 35"},
    {0x0E, 0x12, 0x25, 0x02, nullptr},  // E1x fine portamento up
    {0x0E, 0x2F, 0x26, 0x0F, nullptr},
    {0x0E, 0x31, 0x27, 0x01, nullptr},
    {0x0E, 0x41, 0x28, 0x01, nullptr},
    {0x0E, 0x43, 0x28, 0x02, nullptr},  // the tracker's waveform 3 is a square
    {0x0E, 0x47, 0x28, 0x06, nullptr},
    {0x0E, 0x73, 0x2B, 0x02, nullptr},
    {0x0E, 0x62, 0x2A, 0x02, nullptr},
    {0x0E, 0x88, 0x2C, 0x08, nullptr},
    {0x0E, 0x93, 0x2D, 0x03, nullptr},
    {0x0E, 0xA4, 0x2E, 0x04, nullptr},
    {0x0E, 0xB4, 0x2F, 0x04, nullptr},
    {0x0E, 0xC3, 0x30, 0x03, nullptr},
    {0x0E, 0xC0, 0x0C, 0x00, nullptr},  // note cut on tick 0: volume 0 at once
    {0x0E, 0xD2, 0x31, 0x02, nullptr},
    {0x0E, 0xE1, 0x32, 0x01, nullptr},
    {0x0E, 0xF7, 0x33, 0x07, nullptr},  // sync value
    {0x0E, 0x05, -1, 0, "E0x"},
    {0x0E, 0x52, -1, 0, nullptr},  // the tracker ignores a finetune without a note
};

TEST(ConvertPattern, EffectsMapToThePlayersCodes) {
    for (const EffectCase& c : kEffects) {
        const Converted r = convert_cell(XmCell{0, 0, 0x20, c.effect, c.param});
        ASSERT_TRUE(r.event);
        const std::string what = "effect " + std::to_string(c.effect) + " param " + std::to_string(c.param);
        if (c.code < 0) {
            EXPECT_EQ(r.event->flags, 0x40) << what;  // the volume byte stays, the effect is gone
        } else {
            EXPECT_EQ(r.event->flags, 0xC0) << what;
            EXPECT_EQ(r.event->effect, c.code) << what;
            EXPECT_EQ(r.event->param, c.vek_param) << what;
        }
        if (c.tally) EXPECT_EQ(tally_of(r.result, c.tally), 1u) << what;
        else EXPECT_TRUE(r.result.approximations.empty()) << what << ": " << r.result.approximations[0].what;
    }
}

TEST(ConvertPattern, AnEmptyEffectColumnWritesNoEffectBytes) {
    const Converted r = convert_cell(XmCell{49, 1, 0, 0, 0});
    ASSERT_TRUE(r.event);
    EXPECT_EQ(r.event->flags, 0x20);
}

struct Rewrite {
    const char* name;
    XmCell cell;
    VekEvent want;  // channel and flags not compared
};

TEST(ConvertPattern, CellsTheTrackerTreatsSpeciallyAreRewritten) {
    const Rewrite cases[] = {
        {"a note beside K00 is ignored", {49, 1, 0, 0x14, 0x00}, {0, 0, 0, 1, 0, 0x14, 0x00}},
        {"a note beside K05 plays", {49, 1, 0, 0x14, 0x05}, {0, 0, 49, 1, 0, 0x14, 0x05}},
        {"the volume column's portamento beside 3xx keeps the speed", {49, 0, 0xF4, 0x03, 0x20},
         {0, 0, 49, 0, 0xF4, 0x03, 0x00}},
        {"3xx alone keeps its speed", {49, 0, 0x40, 0x03, 0x20}, {0, 0, 49, 0, 0x40, 0x03, 0x20}},
        {"the volume column's D0 sets the panning to 0", {0, 0, 0xD0, 0, 0}, {0, 0, 0, 0, 0xC0, 0, 0}},
        {"D4 slides left", {0, 0, 0xD4, 0, 0}, {0, 0, 0, 0, 0xD4, 0, 0}},
        {"0x51-0x5F stay for the player's volume 64", {0, 0, 0x55, 0, 0}, {0, 0, 0, 0, 0x55, 0, 0}},
    };
    for (const Rewrite& c : cases) {
        const Converted r = convert_cell(c.cell);
        ASSERT_TRUE(r.event) << c.name;
        EXPECT_EQ(r.event->note, c.want.note) << c.name;
        EXPECT_EQ(r.event->instrument, c.want.instrument) << c.name;
        EXPECT_EQ(r.event->volume, c.want.volume) << c.name;
        EXPECT_EQ(r.event->effect, c.want.effect) << c.name;
        EXPECT_EQ(r.event->param, c.want.param) << c.name;
    }
}

TEST(ConvertPattern, InvalidNotesAndInstrumentsAreDroppedAndCounted) {
    const Converted r = convert_cell(XmCell{120, 200, 0x30, 0, 0});
    ASSERT_TRUE(r.event);
    EXPECT_EQ(r.event->flags, 0x40);
    EXPECT_EQ(tally_of(r.result, "invalid note"), 1u);
    EXPECT_EQ(tally_of(r.result, "instrument number above 128"), 1u);
}

// Cells may name instruments the header does not count: they become empty
// instruments, so their notes stop the channel as in the tracker.
TEST(ConvertPattern, InstrumentsBeyondTheHeaderBecomeEmptyInstruments) {
    XmSongSpec song = small_song();
    song.patterns[0].at(1, 0, 4) = XmCell{49, 5, 0, 0, 0};
    const VekView v = convert_view(song);
    EXPECT_EQ(v.header().instrument_count, 5u);
    for (uint32_t n = 2; n <= 5; ++n) EXPECT_EQ(v.instrument(n).sample_count, 0u);
}

// Three orders: pattern 0 (64 rows), pattern 1 (32 rows), pattern 2 (64 rows).
XmSongSpec three_patterns() {
    XmSongSpec song = small_song();
    song.patterns[0].rows = 64;
    song.patterns[0].cells.clear();
    song.add_pattern(32);
    song.add_pattern(64);
    song.orders = {0, 1, 2};
    return song;
}

struct Break {
    const char* name;
    uint32_t pattern;
    std::vector<std::pair<uint32_t, XmCell>> row;  // channel, cell on row 10
    uint32_t break_channel;
    uint8_t want_param;
};

TEST(ConvertPattern, PatternBreaksStayInsideThePatternsTheyEnter) {
    const Break cases[] = {
        {"into a long enough pattern", 1, {{0, {0, 0, 0, 0x0D, 0x40}}}, 0, 0x40},
        {"past the end of the next pattern", 0, {{0, {0, 0, 0, 0x0D, 0x40}}}, 0, 0x00},
        {"to its last row", 0, {{0, {0, 0, 0, 0x0D, 0x31}}}, 0, 0x31},
        {"a jump on a lower channel chooses the pattern", 0,
         {{0, {0, 0, 0, 0x0B, 0x02}}, {1, {0, 0, 0, 0x0D, 0x40}}}, 1, 0x40},
        {"a jump on a higher channel comes too late", 0,
         {{0, {0, 0, 0, 0x0D, 0x40}}, {1, {0, 0, 0, 0x0B, 0x02}}}, 0, 0x00},
        {"a loop jump on a lower channel may stay in this pattern", 1,
         {{0, {0, 0, 0, 0x0E, 0x62}}, {1, {0, 0, 0, 0x0D, 0x40}}}, 1, 0x00},
        {"after the last order the restart pattern", 2, {{0, {0, 0, 0, 0x0D, 0x40}}}, 0, 0x40},
    };
    for (const Break& c : cases) {
        XmSongSpec song = three_patterns();
        for (const auto& [channel, cell] : c.row) song.patterns[c.pattern].at(10, channel, 4) = cell;
        const format::ConversionResult r = convert_ok(song);
        const auto row = VekView(r.vek).rows(c.pattern)[10];
        bool found = false;
        for (const VekEvent& e : row) {
            if (e.channel != c.break_channel) continue;
            found = true;
            EXPECT_EQ(e.effect, 0x0D) << c.name;
            EXPECT_EQ(e.param, c.want_param) << c.name;
        }
        EXPECT_TRUE(found) << c.name;
        EXPECT_EQ(tally_of(r, "pattern break"), c.want_param == 0 ? 1u : 0u) << c.name;
    }
}

TEST(ConvertPattern, BreaksBeyondRow63GoToRow0AsInTheTracker) {
    XmSongSpec song = three_patterns();
    song.patterns[1].rows = 128;
    song.patterns[0].at(5, 0, 4) = XmCell{0, 0, 0, 0x0D, 0x70};
    const format::ConversionResult r = convert_ok(song);
    EXPECT_EQ(VekView(r.vek).rows(0)[5][0].param, 0x00);
}

}  // namespace
}  // namespace vek::test
