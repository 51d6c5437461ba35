// Damaged and foreign files: each is refused with one line that names what
// is wrong and where, and no output.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "format/xm_to_vek.h"
#include "xm/xm_fixtures.h"

namespace vek::test {
namespace {

using format::convert_xm;

// Runs convert_xm on a table of broken files and on every shorter prefix of a good one. Each table
// row pairs a builder with a part of the error it must cause: with() makes the writer store a
// false field, while cut() shortens finished bytes. The parameterized test DamagedXm takes one row
// at a time, and a separate test converts the unchanged fixture, so that a refusal can be put down
// to the damage and not to small_song() itself.
struct Damage {
    const char* name;
    // Builds the bytes when the case runs, so setting up the table writes no songs.
    std::function<std::vector<uint8_t>()> file;
    const char* message;  // a part of the expected message
};

// Test logs name the case instead of dumping its bytes.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

// The change is made before writing, so the rest of the file is laid out by the writer around the
// altered field.
std::vector<uint8_t> with(std::function<void(XmSongSpec&)> change) {
    XmSongSpec song = small_song();
    change(song);
    return write_xm(song);
}

// keep must not exceed the size of bytes: resize would then append zeros instead of cutting.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
}

// Offsets in small_song(): the header's 336 bytes, then pattern 0.
constexpr size_t kPattern0 = 0x150;

// The offsets in the messages follow from the layout: the header size field is at 0x3C (60), and
// 60 + 276 = 336 = 0x150 is where pattern 0 starts. A file cut at 200 bytes therefore ends inside
// the order table, and one cut at 40 ends before the size field.
const Damage kDamages[] = {
    {"not an XM", [] { return std::vector<uint8_t>(400, 'x'); }, "not an XM file"},
    {"empty file", [] { return std::vector<uint8_t>(); }, "not an XM file"},
    {"MOD file", [] {
         // The tag of a four-channel MOD file sits at offset 1080, so the buffer must be longer
         // than 1084 bytes.
         std::vector<uint8_t> b(2000, 0);
         std::memcpy(b.data() + 1080, "M.K.", 4);
         return b;
     }, "not an XM file"},
    {"cut in the header", [] { return cut(write_xm(small_song()), 40); }, "XM header cut short"},
    {"cut in the order table", [] { return cut(write_xm(small_song()), 200); },
     "XM header cut short: its 276 bytes from offset 0x3C run past the end of the file (200 bytes)"},
    {"version 0x0105", [] { return with([](XmSongSpec& s) { s.version = 0x0105; }); }, "XM version 0x105 is not supported"},
    {"header size too small", [] { return with([](XmSongSpec& s) { s.header_size = 12; }); },
     "offset 0x3C: header size 12 is too small"},
    {"33 channels", [] { return with([](XmSongSpec& s) { s.channels = 33; }); }, "offset 0x44: 33 channels (at most 32)"},
    {"no channels", [] { return with([](XmSongSpec& s) { s.channels = 0; }); }, "offset 0x44: the song has no channels"},
    {"257 patterns", [] { return with([](XmSongSpec& s) { s.pattern_count = 257; }); },
     "offset 0x46: 257 patterns (at most 256)"},
    {"129 instruments", [] { return with([](XmSongSpec& s) { s.instrument_count = 129; }); },
     "offset 0x48: 129 instruments (at most 128)"},
    {"pattern header cut", [] { return cut(write_xm(small_song()), kPattern0 + 5); },
     "pattern 0 at offset 0x150: the file ends within the pattern header"},
    {"pattern header length 4", [] { return with([](XmSongSpec& s) { s.patterns[0].header_length = 4; }); },
     "pattern 0 at offset 0x150: pattern header length 4 (at least 9)"},
    {"pattern data past the end", [] { return with([](XmSongSpec& s) { s.patterns[0].packed_size = 60000; }); },
     "pattern 0 at offset 0x150: packed data of 60000 bytes runs past the end of the file"},
    {"more patterns than stored", [] { return with([](XmSongSpec& s) {
         // Three patterns are claimed but one is stored. Without instruments the file ends right
         // after pattern 0; otherwise the instrument's bytes would be read as the header of
         // pattern 1.
         s.pattern_count = 3;
         s.instruments.clear();
     }); }, "pattern 1 at offset"},
    {"instrument header size 2", [] { return with([](XmSongSpec& s) { s.instruments[0].header_size = 2; }); },
     "instrument 1 at offset"},
    {"instrument header past the end", [] { return with([](XmSongSpec& s) {
         // Instrument 1 stays readable, so the error must name the second instrument, which is
         // counted but not stored.
         s.instruments[0].header_size = 263;
         s.instrument_count = 2;
     }); }, "instrument 2 at offset"},
    {"sample headers past the end", [] { return with([](XmSongSpec& s) { s.instruments[0].sample_count = 300; }); },
     "sample headers at offset"},
    {"sample data past the end", [] { return with([](XmSongSpec& s) {
         // The sample header claims 5000 bytes while only the ramp's 32 are stored.
         s.instruments[0].samples[0].raw_length = 5000;
     }); }, "instrument 1 sample 0 at offset"},
    {"sample data cut", [] {
         // The file ends with the sample data, so dropping one byte leaves 31 of 32.
         std::vector<uint8_t> b = write_xm(small_song());
         return cut(b, b.size() - 1);
     }, "sample data of 32 bytes runs past the end of the file (31 bytes left)"},
    {"16-bit sample data cut", [] {
         // 100 points of 16 bits are 200 bytes; the message counts bytes, not points.
         XmSongSpec s = small_song();
         s.instruments[0].samples[0] = flat_sample(100, 1000, true);
         std::vector<uint8_t> b = write_xm(s);
         return cut(b, b.size() - 10);
     }, "sample data of 200 bytes runs past the end"},
    {"old layout cut in the sample data", [] {
         XmSongSpec s = small_song();
         s.version = 0x0102;
         std::vector<uint8_t> b = write_xm(s);
         return cut(b, b.size() - 3);
     }, "instrument 1 sample 0"},
};

class DamagedXm : public testing::TestWithParam<Damage> {};

TEST_P(DamagedXm, IsRefusedWithOneLineNamingThePlace) {
    // The message is matched as a part of the error, so a row can leave out details such as an
    // offset it does not want to fix.
    const Damage& d = GetParam();
    const format::ConversionResult r = convert_xm(d.file());
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.vek.empty());
    EXPECT_NE(r.error.find(d.message), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
}

// Test names may hold only letters, digits and underscores, so "33 channels" becomes
// "33_channels". Names in the table must still differ after this replacement, since duplicate test
// names are rejected.
INSTANTIATE_TEST_SUITE_P(Files, DamagedXm, testing::ValuesIn(kDamages), [](const auto& info) {
    std::string name = info.param.name;
    // The cast below keeps isalnum defined for characters that are negative as plain char.
    for (char& c : name)
        if (!std::isalnum(uint8_t(c))) c = '_';
    return name;
});

// Plain TESTs share only the suite name; the table's cases are registered under Files/DamagedXm.
TEST(DamagedXm, TheUndamagedFixtureConverts) {
    const format::ConversionResult r = convert_xm(write_xm(small_song()));
    EXPECT_TRUE(r.ok()) << r.error;
}

// Every prefix of a small song (whose last byte is sample data) is refused
// with one line.
TEST(DamagedXm, EveryPrefixOfASongIsRefusedCleanly) {
    const std::vector<uint8_t> whole = write_xm(small_song());
    // The loop starts with the empty file and stops one byte short of the whole, which would
    // convert.
    for (size_t n = 0; n < whole.size(); ++n) {
        const format::ConversionResult r = convert_xm(std::span(whole.data(), n));
        // ASSERT stops at the first prefix that fails and gives its length, enough to rebuild the
        // case.
        ASSERT_FALSE(r.ok()) << "prefix of " << n << " bytes";
        ASSERT_FALSE(r.error.empty());
        ASSERT_EQ(r.error.find('\n'), std::string::npos);
    }
}

}  // namespace
}  // namespace vek::test
