// The XM reader's handling of the format's quirks: sample encodings
// (ADPCM, stereo, odd 16-bit lengths, compressed data), short packed
// patterns, instrument header sizes, and the signature's spellings.
#include "format/xm_reader.h"

#include <gtest/gtest.h>

#include "xm/xm_fixtures.h"

namespace vek::test {
namespace {

using format::read_xm;
using format::XmModule;

// A refused file fails the test with the reader's error, and the caller then gets an empty module.
// The tally is handed out only when a pointer is given.
XmModule read_ok(const XmSongSpec& song, format::Tally* tally = nullptr) {
    format::XmReadResult r = read_xm(write_xm(song));
    EXPECT_TRUE(r.module) << r.error;
    if (tally) *tally = r.tally;
    return r.module ? *r.module : XmModule{};
}

// Matches by substring and returns the count of the first entry found; 0 means nothing of that
// kind was noted.
uint32_t count_of(const format::Tally& t, const std::string& what) {
    for (const format::Approximation& a : t.items())
        if (a.what.find(what) != std::string::npos) return a.count;
    return 0;
}

// The data is a 16-byte delta table, then one nibble per point, low nibble first, each adding its
// table entry to a running value that starts at 0: +2, +1, -1, -8, +7 give 2, 3, 2, -6, 1.
TEST(XmReader, AdpcmSamplesDecodeThroughTheirDeltaTable) {
    XmSongSpec song = small_song();
    XmSampleSpec s;
    s.reserved = 0xAD;
    std::vector<uint8_t> data(16, 0);
    for (int i = 0; i < 16; ++i) data[size_t(i)] = uint8_t(int8_t(i - 8));  // delta of nibble i is i - 8
    data.push_back(0x9A);  // nibbles A (+2), then 9 (+1)
    data.push_back(0x07);  // 7 (-1), then 0 (-8)
    data.push_back(0x0F);  // F (+7) only: 5 points
    s.raw_data = data;
    // For ADPCM the length field counts points, not the 19 stored bytes, so the high nibble of the
    // last byte is left over.
    s.raw_length = 5;
    song.instruments[0].samples[0] = s;
    const XmModule m = read_ok(song);
    const format::XmSample& x = m.instruments[0].samples[0];
    EXPECT_TRUE(x.adpcm);
    EXPECT_EQ(x.pcm8, (std::vector<int8_t>{2, 3, 2, -6, 1}));
}

// Each mono point is the mean of its left and right points: (10 + 30) / 2 = 20, and (40 + 41) / 2
// = 40 with the half dropped. The file holds loops in bytes over both channels, so in the 16-bit
// case frames 1 and 2 are stored as 4 and 8 and must come back as 1 and 2.
TEST(XmReader, StereoSamplesAreMixedToMonoWithHalvedLoops) {
    for (bool sixteen_bit : {false, true}) {
        XmSongSpec song = small_song();
        XmSampleSpec s;
        s.sixteen_bit = sixteen_bit;
        s.stereo = true;
        s.points = {10, 20, 30, 40};
        s.right_points = {30, 0, -30, 41};
        s.loop = 1;
        s.loop_start = 1;
        s.loop_length = 2;
        song.instruments[0].samples[0] = s;
        format::Tally tally;
        const XmModule m = read_ok(song, &tally);
        const format::XmSample& x = m.instruments[0].samples[0];
        const std::vector<int16_t> want = {20, 10, 0, 40};
        if (sixteen_bit) EXPECT_EQ(x.pcm16, want);
        else EXPECT_EQ(std::vector<int16_t>(x.pcm8.begin(), x.pcm8.end()), want);
        EXPECT_EQ(x.loop_start, 1u);
        EXPECT_EQ(x.loop_length, 2u);
        EXPECT_EQ(count_of(tally, "stereo"), 1u);
    }
}

// Seven bytes hold three 16-bit points. The reader must still step over the seventh byte, or the
// next sample would begin with 0x77 and decode to something other than -7. The deltas are 500, 0,
// 0, as 0xF4 0x01 is 500 with the low byte first.
TEST(XmReader, AnOdd16BitLengthDropsTheHalfPointAndKeepsTheNextSampleAligned) {
    XmSongSpec song = small_song();
    XmSampleSpec odd = flat_sample(3, 500, true);
    std::vector<uint8_t> data = {0xF4, 0x01, 0, 0, 0, 0, 0x77};  // 500, 500, 500, then a stray byte
    odd.raw_data = data;
    odd.raw_length = 7;
    song.instruments[0].samples = {odd, flat_sample(4, -7)};
    const XmModule m = read_ok(song);
    EXPECT_EQ(m.instruments[0].samples[0].pcm16, (std::vector<int16_t>{500, 500, 500}));
    EXPECT_EQ(m.instruments[0].samples[1].pcm8, (std::vector<int8_t>{-7, -7, -7, -7}));
}

// The OggS mark sits four bytes into the data. The module still loads, with the sample flagged, no
// frames in it and one note in the tally.
TEST(XmReader, CompressedSampleDataIsLeftSilent) {
    XmSongSpec song = small_song();
    XmSampleSpec s;
    s.raw_data = std::vector<uint8_t>{0, 0, 0, 0, 'O', 'g', 'g', 'S', 1, 2, 3, 4};
    s.raw_length = 12;
    song.instruments[0].samples[0] = s;
    format::Tally tally;
    const XmModule m = read_ok(song, &tally);
    EXPECT_TRUE(m.instruments[0].samples[0].ogg);
    EXPECT_EQ(m.instruments[0].samples[0].frames(), 0u);
    EXPECT_EQ(count_of(tally, "Ogg"), 1u);
}

// 0x83 announces a note and an instrument, 0x80 an empty cell, and 0x88 an effect whose byte is
// missing. The cut cell must come out empty, as must the cells after it, without the file being
// refused.
TEST(XmReader, PackedDataThatEndsEarlyLeavesTheRestEmpty) {
    XmSongSpec song = small_song();
    song.patterns[0].raw_packed = std::vector<uint8_t>{0x83, 49, 1, 0x80, 0x88};  // the last cell lacks its effect
    const XmModule m = read_ok(song);
    const format::XmPattern& p = m.patterns[0];
    EXPECT_EQ(p.at(0, 0, 4).note, 49);
    EXPECT_EQ(p.at(0, 0, 4).instrument, 1);
    EXPECT_TRUE(p.at(0, 1, 4).empty());
    EXPECT_TRUE(p.at(0, 2, 4).empty());
    for (uint32_t ch = 0; ch < 4; ++ch) EXPECT_TRUE(p.at(3, ch, 4).empty());
}

TEST(XmReader, PatternsOfZeroRowsHave64) {
    XmSongSpec song = small_song();
    song.patterns[0].rows = 0;
    song.patterns[0].raw_packed = std::vector<uint8_t>{};
    format::Tally tally;
    EXPECT_EQ(read_ok(song, &tally).patterns[0].rows, 64u);
    EXPECT_EQ(count_of(tally, "0 rows"), 1u);
}

// 200 rows are stored as the single byte 199, which also shows that the byte is read as unsigned.
// This version puts the instrument headers before the patterns, so the test covers that layout
// too.
TEST(XmReader, OldVersionPatternHeadersStoreRowsMinusOne) {
    XmSongSpec song = small_song();
    song.version = 0x0102;
    song.patterns[0].rows = 200;
    EXPECT_EQ(read_ok(song).patterns[0].rows, 200u);
}

TEST(XmReader, InstrumentHeaderSizesAreHonoured) {
    XmSongSpec song = small_song();
    XmInstrumentSpec empty;
    // 33 bytes end just after the sample header size: 4 + 22 + 1 + 2 + 4.
    empty.header_size = 33;  // what the tracker writes for an instrument without samples
    XmInstrumentSpec zero_size = song.instruments[0];
    zero_size.header_size = 0;  // taken as the full 263 bytes
    XmInstrumentSpec longer = song.instruments[0];
    longer.header_size = 300;  // the excess is skipped
    longer.fadeout = 77;
    song.instruments = {empty, zero_size, longer, empty};
    // This one follows the 300-byte header and its sample, so it reads correctly only if the 37
    // excess bytes were skipped.
    song.instruments[3].header_size = 263;
    const XmModule m = read_ok(song);
    ASSERT_EQ(m.instruments.size(), 4u);
    EXPECT_TRUE(m.instruments[0].samples.empty());
    EXPECT_EQ(m.instruments[1].samples[0].pcm8, m.instruments[2].samples[0].pcm8);
    EXPECT_EQ(m.instruments[2].fadeout, 77);
    EXPECT_TRUE(m.instruments[3].samples.empty());
}

// The count byte is patched afterwards because the format has room for just 12 points, so a larger
// count can only be a false one.
TEST(XmReader, EnvelopesOfMoreThan12PointsAreCut) {
    XmSongSpec song = small_song();
    XmEnvelope& e = song.instruments[0].volume_envelope;
    for (uint16_t i = 0; i < 12; ++i) e.points.push_back({uint16_t(i * 4), 32});
    e.type = 1;
    std::vector<uint8_t> bytes = write_xm(song);
    // Counts back over 32 bytes of sample data, a 40-byte sample header and the 263-byte
    // instrument header. It relies on small_song ending in an instrument with one such sample; a
    // change to that fixture moves the offset.
    const size_t instrument = bytes.size() - 32 - 40 - 263;  // before its sample header and data
    // 225 = 33 bytes up to the note map, 96 for the map and 48 for each of the two envelopes'
    // points.
    bytes[instrument + 225] = 20;              // the volume envelope's point count
    const format::XmReadResult r = read_xm(bytes);
    ASSERT_TRUE(r.module) << r.error;
    EXPECT_EQ(r.module->instruments[0].volume_envelope.points.size(), 12u);
    EXPECT_EQ(count_of(r.tally, "more than 12 points"), 1u);
}

// The name ends at the zero, so x and y are ignored; the trailing spaces and the 0x07 go, while
// the inner space stays. The second half covers the writer's padding of the name to 20 characters.
TEST(XmReader, NamesAreTrimmedOfPaddingAndControlCharacters) {
    const uint8_t field[] = {'a', ' ', 'b', 0x07, ' ', ' ', 0, 'x', 'y'};
    EXPECT_EQ(format::xm_name(field), "a b");
    XmSongSpec song = small_song();
    song.name = "padded";
    EXPECT_EQ(read_ok(song).name, "padded");
}

// Byte 9 is the M of "Extended Module: ". The small e at byte 0 is refused, so the comparison does
// not ignore case in general.
TEST(XmReader, TheSignatureIsAlsoAcceptedWithASmallM) {
    std::vector<uint8_t> bytes = write_xm(small_song());
    bytes[9] = 'm';
    EXPECT_TRUE(read_xm(bytes).module);
    bytes[0] = 'e';
    EXPECT_FALSE(read_xm(bytes).module);
}

}  // namespace
}  // namespace vek::test
