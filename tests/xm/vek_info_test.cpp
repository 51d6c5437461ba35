// Descriptions for `vek info`: a converted song described from its VEK file
// and from its XM file, as text and JSON.
#include "format/vek_info.h"

#include <gtest/gtest.h>

#include <string>

#include "format/xm_info.h"
#include "xm/xm_fixtures.h"

namespace vek::test {
namespace {

// Builds the song that the tests below describe, some with a change of their own: two patterns
// played in the order 0, 1, 0, an 8-bit instrument with a three-point envelope and a 16-bit
// instrument behind it. The quotes in its name must be escaped in JSON but not in text, and its
// two cells in pattern 1 give the event count of 2.
XmSongSpec described_song() {
    XmSongSpec song = small_song();
    song.name = "Info \"Song\"";
    song.orders = {0, 1, 0};
    song.restart = 1;
    song.add_pattern(16).at(2, 3, 4) = XmCell{50, 1, 0, 0x0F, 0x03};
    XmInstrumentSpec& lead = song.instruments[0];
    lead.name = "Lead";
    lead.fadeout = 512;
    lead.vibrato_type = 1;
    lead.vibrato_depth = 4;
    lead.volume_envelope.points = {{0, 64}, {10, 32}, {30, 0}};
    // Type 3 is on (1) plus sustain (2). The loop bit (4) stays clear, so only the sustain point,
    // index 1 at (10, 32), has an effect.
    lead.volume_envelope.type = 3;
    lead.volume_envelope.sustain = 1;
    lead.samples[0].name = "saw\xE9";  // a Latin-1 byte
    // The writes through lead all come before this call, because adding an instrument may move the
    // elements that the reference points into.
    XmInstrumentSpec& bass = instrument_with(song, flat_sample(500, 20, true));
    bass.name = "Bass";
    song.patterns[1].at(0, 0, 4) = XmCell{30, 2, 0, 0, 0};
    return song;
}

TEST(VekInfo, DescribesAConvertedSong) {
    format::ConvertOptions as_given;  // the samples at their own rates, for a known card map
    as_given.pitch_precision = false;
    const format::InfoResult r = format::describe_vek(convert_ok(described_song(), as_given).vek);
    ASSERT_TRUE(r.info) << r.error;
    const format::ModuleInfo& m = *r.info;
    EXPECT_EQ(m.format, "VEK");
    EXPECT_EQ(m.song_name, "Info \"Song\"");
    EXPECT_EQ(m.channels, 4u);
    EXPECT_EQ(m.orders, (std::vector<uint8_t>{0, 1, 0}));
    EXPECT_EQ(m.restart, 1u);
    ASSERT_EQ(m.patterns.size(), 2u);
    EXPECT_EQ(m.patterns[1].rows, 16u);
    EXPECT_EQ(m.patterns[1].events, 2u);
    ASSERT_EQ(m.instruments.size(), 2u);
    const format::InfoInstrument& lead = m.instruments[0];
    EXPECT_EQ(lead.name, "Lead");
    EXPECT_EQ(lead.fadeout, 512);
    EXPECT_EQ(lead.vibrato.type, 2);  // the player's square
    EXPECT_EQ(lead.vibrato.depth, 4);
    ASSERT_EQ(lead.volume_envelope.points.size(), 3u);
    // The VEK file stores ticks per segment, here 10 and then 20, so the description has to add
    // them up to get back to the position: 10 + 20 = 30.
    EXPECT_EQ(lead.volume_envelope.points[2].tick, 30u);
    EXPECT_EQ(lead.volume_envelope.sustain, 1);
    EXPECT_FALSE(lead.panning_envelope.enabled);
    EXPECT_EQ(lead.samples[0].name, "saw\xE9");
    EXPECT_EQ(lead.samples[0].loop, "forward");
    EXPECT_EQ(lead.samples[0].points, 32u);
    EXPECT_TRUE(m.instruments[1].samples[0].sixteen_bit);
    ASSERT_EQ(m.card_map.size(), 2u);
    EXPECT_EQ(m.card_map[0].begin, 0u);
    EXPECT_EQ(m.card_map[1].begin, 34u);  // 16-bit data behind 32 points and 2 of padding
    EXPECT_EQ(m.card_map[1].what, "instrument 2 sample 0 (16-bit)");
}

TEST(VekInfo, DescribesAnXmWithItsCardMap) {
    const std::vector<uint8_t> xm = write_xm(described_song());
    const format::InfoResult r = format::describe_xm(xm);
    ASSERT_TRUE(r.info) << r.error;
    const format::ModuleInfo& m = *r.info;
    EXPECT_EQ(m.format, "XM");
    EXPECT_EQ(m.version, 0x0104u);
    EXPECT_EQ(m.tracker, "vek test writer");
    EXPECT_EQ(m.instruments[0].vibrato.type, 1);  // the file's own number
    EXPECT_EQ(m.instruments[0].volume_envelope.points[1].tick, 10u);
    EXPECT_EQ(*m.instruments[0].samples[0].relative_note, 0);
    // Converted with the default options, as describe_xm is given none either: the card map it
    // predicts from the XM has to be the one that such a conversion lays out.
    const format::InfoResult vek = format::describe_vek(format::convert_xm(xm).vek);
    ASSERT_EQ(m.card_map.size(), vek.info->card_map.size());
    EXPECT_EQ(m.card_map[1].begin, vek.info->card_map[1].begin);
    EXPECT_EQ(m.instruments[1].samples[0].card_start, vek.info->instruments[1].samples[0].card_start);
}

TEST(VekInfo, TextAndJsonShowTheFields) {
    const format::InfoResult r = format::describe_vek(convert_ok(described_song()).vek);
    ASSERT_TRUE(r.info);
    const std::string text = format::info_text(*r.info);
    EXPECT_NE(text.find("song         Info \"Song\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("orders       3, restart at 1: 0 1 0"), std::string::npos) << text;
    EXPECT_NE(text.find("saw\xC3\xA9"), std::string::npos);  // shown as UTF-8
    const std::string json = format::info_json(*r.info);
    EXPECT_NE(json.find("\"song_name\":\"Info \\\"Song\\\"\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"orders\":[0,1,0]"), std::string::npos);
    EXPECT_NE(json.find("\"sustain\":1"), std::string::npos);
    // The JSON closes its outermost object and ends with a newline, so it can be printed as it is.
    EXPECT_EQ(json.substr(json.size() - 2), "}\n");
    int depth = 0;
    // Adds 1 for an opening bracket and takes 1 off for a closing one, so a balanced text ends at
    // 0. Brackets inside strings count too, so the song's names must not hold an unpaired one.
    for (char c : json) depth += (c == '{' || c == '[') - (c == '}' || c == ']');
    EXPECT_EQ(depth, 0);
}

// The reader turns C0 controls into spaces, but a byte from 0x80 to 0x9F is a
// C1 control once read as Latin-1 (0x9B starts an escape sequence): the text
// shows it as U+FFFD, the JSON keeps the character.
TEST(VekInfo, ControlCharactersInNamesCannotReachTheTerminal) {
    XmSongSpec song = described_song();
    // The literal is split because a hex escape takes as many hex digits as follow: "\x9B2" would
    // read the 2 as part of the number.
    song.instruments[0].samples[0].name = "a\x9B" "2Jb";
    const format::InfoResult r = format::describe_vek(convert_ok(song).vek);
    ASSERT_TRUE(r.info);
    const std::string text = format::info_text(*r.info);
    EXPECT_NE(text.find("\"a\xEF\xBF\xBD" "2Jb\""), std::string::npos) << text;
    // C2 9B is U+009B in UTF-8, so the control must not slip through in its encoded form either.
    EXPECT_EQ(text.find("\xC2\x9B"), std::string::npos);
    EXPECT_NE(format::info_json(*r.info).find("a\xC2\x9B" "2Jb"), std::string::npos);
}

TEST(VekInfo, AFileThatFailsTheCheckIsRefusedWithOneLine) {
    std::vector<uint8_t> vek = convert_ok(described_song()).vek;
    // Sets the length to 2048 bytes without touching the header, so the sizes and offsets recorded
    // there no longer agree with the data.
    vek.resize(0x800);
    const format::InfoResult r = format::describe_vek(vek);
    EXPECT_FALSE(r.info);
    EXPECT_NE(r.error.find("fails the VEK check"), std::string::npos);
    EXPECT_EQ(r.error.find('\n'), std::string::npos);
    // Ten zero bytes are shorter than the 17-character ID text that opens an XM file, so there is
    // nothing to describe.
    EXPECT_FALSE(format::describe_xm(std::vector<uint8_t>(10, 0)).info);
}

}  // namespace
}  // namespace vek::test
