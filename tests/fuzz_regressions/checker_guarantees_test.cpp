// Each property the checker guarantees, at its limit and one step beyond:
// the file at the limit is accepted and plays on the card with the image at
// the very end of memory, untouched but for its decoded samples; the file
// one step beyond is refused with a line that names the fault. The things
// the checker documents as no errors are accepted and play the same way.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "format/module_builder.h"
#include "format/vek_check.h"
#include "fuzz/song_run.h"

namespace vek::fuzz {
namespace {

using File = std::vector<uint8_t>;
using Damage = std::function<void(File&)>;

// The bytes are widened before the shift because a byte of 0x80 or more, shifted by 24 as an int,
// would reach the sign bit. The caller must make sure that four bytes exist at this place.
uint32_t get_u32(const File& f, size_t at) {
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}
void set_u32(File& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void set_u16(File& f, size_t at, uint16_t v) {
    f[at] = uint8_t(v);
    f[at + 1] = uint8_t(v >> 8);
}

// Header fields and record offsets.
constexpr size_t kSongLength = 0x04, kRestart = 0x08, kChannels = 0x0C, kInstrumentCount = 0x14;
// Speed and tempo are single bytes, so the table writes them directly; the other three are 32-bit
// fields.
constexpr size_t kSpeed = 0x18, kTempo = 0x19, kBlockOffset = 0x1C, kBytes8 = 0x20, kWords16 = 0x24;
// The instrument table has (0x350 - 0x150) / 4 = 128 entries, the highest count the checker
// accepts. The pattern table runs on to the header's end at 0x750, which makes 256 entries.
constexpr size_t kInstrumentOffsets = 0x150, kPatternOffsets = 0x350;
// These count from the start of an instrument record, not of the file.
constexpr size_t kAutovibType = 0x66, kVolenvLast = 0x6A, kVolenvLoopStart = 0x6C, kVolenvLoopEnd = 0x6D;
// A point is 4 bytes, the length in ticks and then the value, 16 bits each. The sample volume is
// byte 0xA of the first sample record, which follows the 0x100 bytes of the instrument record.
constexpr size_t kVolenvPoints = 0x6E, kSampleVolume = 0x100 + 0xA;

// Two channels, one delta-coded looping sample under both envelopes, two
// played patterns. Pattern 0 row 0 holds an event of channel 0 with every
// byte (flag at +4, note at +5) and one of channel 1 (flag at +10); the
// sample block follows the last pattern directly and ends the file.
File base_song() {
    format::ModuleSpec spec;
    spec.channels = 2;
    spec.delta = true;
    spec.pad_to_upload_unit = true;
    format::Instrument& ins = spec.add_instrument();
    format::Sample& s = ins.samples.emplace_back();
    for (int i = 0; i < 32; ++i) s.data8.push_back(int8_t(i * 8 - 128));
    s.loop = format::LoopType::Forward;
    s.loop_end = 32;
    // The last index is 2 and the loop runs from point 0 to point 1, so the loop cases can move
    // its start to 2, still allowed, and to 3, refused.
    ins.volume_envelope.points = {{2, 0}, {2, 64}, {1, 32}};
    ins.volume_envelope.sustain = 1;
    ins.volume_envelope.loop_start = 0;
    ins.volume_envelope.loop_end = 1;
    ins.panning_envelope.points = {{4, 32}, {1, 0}};
    format::Pattern& p0 = spec.add_pattern(4);
    // All five values are set so that each is stored and the offsets used by the tables hold:
    // instrument at +6, volume at +7, effect at +8 and its parameter at +9.
    p0.at(0, 0) = format::Event{49, 1, 0x40, 0x0A, 0x01, {}};
    // Channel 1 is the last of two, so lowering the channel count to 1 is enough to make this
    // event an error.
    p0.at(0, 1) = format::Event{61, 1, 0, 0x04, 0x44, {}};
    p0.at(2, 1) = format::Event{97, 0, 0, 0, 0, {}};
    // Row 1 stays empty and is stored as its closing zero alone. That zero is the pattern's last
    // byte, and the cases that cut or overlap the pattern aim at it.
    format::Pattern& p1 = spec.add_pattern(2);
    p1.at(0, 0) = format::Event{50, 1, 0, 0, 0, {}};
    spec.orders = {0, 1};
    // The table counts on the sample block ending the file: a single byte added to the 8-bit size
    // then already runs past the end.
    return format::build_module(spec);
}

size_t instrument1(const File& f) { return get_u32(f, kInstrumentOffsets); }
size_t pattern(const File& f, uint32_t p) { return get_u32(f, kPatternOffsets + 4 * p); }

// Appends a copy of bytes [from, from + length) and gives its offset.
size_t append_copy(File& f, size_t from, size_t length) {
    const size_t at = f.size();
    // The bytes go through a copy because a vector must not be given a range of itself to insert:
    // growing could move the storage while it is being read.
    const File copy(f.begin() + ptrdiff_t(from), f.begin() + ptrdiff_t(from + length));
    f.insert(f.end(), copy.begin(), copy.end());
    return at;
}

// Sets the volume envelope to n points of one tick each, value 32.
void volume_envelope_of(File& f, uint8_t last) {
    // The parameter is the last index, so 11 gives twelve points. Loop and sustain stay as the
    // base song has them.
    const size_t rec = instrument1(f);
    f[rec + kVolenvLast] = last;
    // The record has room for twelve points. With a last index of 12 the loop still stops at 11,
    // so the bytes behind the points stay intact and the index is the one fault.
    for (size_t i = 0; i <= std::min<size_t>(last, 11); ++i) {
        set_u16(f, rec + kVolenvPoints + 4 * i, 1);
        set_u16(f, rec + kVolenvPoints + 4 * i + 2, 32);
    }
}

// Plays an accepted file for a few hundred ticks; "" when all went well.
std::string play(const File& f, uint32_t start_order = 0) {
    SongRunLimits limits;
    limits.ticks = 200;
    return play_checked_song(f, start_order, limits);
}

std::string first_error(const format::CheckReport& r) { return r.errors.empty() ? "" : r.errors.front(); }

// Where at_limit is absent, only the refusal is tested. For some of these properties the base
// song, played beforehand, is already the file at the limit, as with sample data that ends exactly
// at the end of the file.
struct Guarantee {
    const char* name;
    std::optional<Damage> at_limit;  // accepted and played
    Damage beyond;                   // refused
    const char* error;               // a part of the refusal's first line
};

TEST(CheckerGuarantees, AtTheLimitPlaysAndOneStepBeyondIsRefused) {
    const File base = base_song();
    // The table proves something only if the base song itself is accepted and plays, so the test
    // stops here otherwise.
    ASSERT_TRUE(format::check_module(base).ok()) << first_error(format::check_module(base));
    ASSERT_EQ(play(base), "");

    const Guarantee table[] = {
        {"magic", std::nullopt, [](File& f) { f[3] = 1; }, "magic"},
        {"header present", std::nullopt, [](File& f) { f.resize(0x74F); }, "shorter than the 0x750-byte header"},
        {"channel count at most 32", [](File& f) { set_u32(f, kChannels, 32); },
         [](File& f) { set_u32(f, kChannels, 33); }, "channel count 33"},
        {"channel count at least 1", std::nullopt, [](File& f) { set_u32(f, kChannels, 0); }, "channel count 0"},
        {"events below the channel count", std::nullopt, [](File& f) { set_u32(f, kChannels, 1); },
         "event for channel 1"},
        {"song length at most 256", [](File& f) { set_u32(f, kSongLength, 256); },
         [](File& f) { set_u32(f, kSongLength, 257); }, "song length 257"},
        {"song length at least 1", std::nullopt, [](File& f) { set_u32(f, kSongLength, 0); }, "song length 0"},
        {"restart below the song length", [](File& f) { set_u32(f, kRestart, 1); },
         [](File& f) { set_u32(f, kRestart, 2); }, "restart order 2"},
        {"speed not 0", [](File& f) { f[kSpeed] = 1; }, [](File& f) { f[kSpeed] = 0; }, "initial speed 0"},
        {"tempo not 0", [](File& f) { f[kTempo] = 1; }, [](File& f) { f[kTempo] = 0; }, "initial tempo 0"},
        {"instrument count at most 128",
         [](File& f) {
             set_u32(f, kInstrumentCount, 128);
             // Entry 0 already points to the one record there is; entries 1 to 127 are made to
             // share it, so all 128 instruments are valid.
             for (size_t n = 1; n < 128; ++n) set_u32(f, kInstrumentOffsets + 4 * n, get_u32(f, kInstrumentOffsets));
         },
         [](File& f) { set_u32(f, kInstrumentCount, 129); }, "instrument count 129"},
        {"instrument record inside the file",
         [](File& f) { set_u32(f, kInstrumentOffsets, uint32_t(append_copy(f, instrument1(f), 256 + 16))); },
         [](File& f) {
             set_u32(f, kInstrumentOffsets, uint32_t(append_copy(f, instrument1(f), 256 + 16)));
             // The copy is 256 bytes of instrument record and 16 of sample record. Without its
             // last byte, the sample record is the part that no longer fits.
             f.pop_back();
         },
         "runs past the end of the file"},
        {"sample records inside the file", std::nullopt, [](File& f) { set_u32(f, instrument1(f), 0x10000000); },
         "sample records runs past the end of the file"},
        {"envelope last index at most 11", [](File& f) { volume_envelope_of(f, 11); },
         [](File& f) { volume_envelope_of(f, 12); }, "last point index 12"},
        {"points before the last one tick or more", [](File& f) { set_u16(f, instrument1(f) + kVolenvPoints + 4, 1); },
         [](File& f) { set_u16(f, instrument1(f) + kVolenvPoints + 4, 0); }, "length of 0 ticks"},
        {"reachable loop starts at most at the last point",
         [](File& f) {
             f[instrument1(f) + kVolenvLoopStart] = 2;
             // A loop end of 0 lies within the envelope, so the loop is reachable and its start
             // counts. Start 2 is the last point itself and is still allowed.
             f[instrument1(f) + kVolenvLoopEnd] = 0;
         },
         [](File& f) {
             f[instrument1(f) + kVolenvLoopStart] = 3;
             f[instrument1(f) + kVolenvLoopEnd] = 0;
         },
         "loop start 3 lies beyond the last point"},
        {"volume envelope values at most 64", [](File& f) { set_u16(f, instrument1(f) + kVolenvPoints + 2, 64); },
         [](File& f) { set_u16(f, instrument1(f) + kVolenvPoints + 2, 65); }, "value 65"},
        {"sample volume at most 64", [](File& f) { f[instrument1(f) + kSampleVolume] = 64; },
         [](File& f) { f[instrument1(f) + kSampleVolume] = 65; }, "volume 65"},
        {"auto-vibrato type at most 3", [](File& f) { f[instrument1(f) + kAutovibType] = 3; },
         [](File& f) { f[instrument1(f) + kAutovibType] = 4; }, "auto-vibrato type 4"},
        {"8-bit sample data inside the file", std::nullopt,
         [](File& f) { set_u32(f, kBytes8, get_u32(f, kBytes8) + 1); }, "runs past the end of the file"},
        {"16-bit sample data inside the file", [](File& f) { f.push_back(0); f.push_back(0); set_u32(f, kWords16, 1); },
         [](File& f) { f.push_back(0); set_u32(f, kWords16, 1); }, "runs past the end of the file"},
        {"delta-coded block clear of the patterns", std::nullopt,
         [](File& f) {
             // Start one byte earlier, size one byte larger: the end stays where it was, so the
             // file still holds the block. The byte gained is the closing zero of pattern 1.
             set_u32(f, kBlockOffset, get_u32(f, kBlockOffset) - 1);
             set_u32(f, kBytes8, get_u32(f, kBytes8) + 1);
         },
         "overlaps pattern 1"},
        {"delta-coded block clear of the header", std::nullopt,
         [](File& f) {
             // The size must grow first, as it needs the old block offset, which the next line
             // sets to 0. The end of the block again stays the same.
             set_u32(f, kBytes8, get_u32(f, kBytes8) + get_u32(f, kBlockOffset));
             set_u32(f, kBlockOffset, 0);
         },
         "overlaps the header"},
        {"pattern inside the file",
         [](File& f) {
             // The sample block follows pattern 1 directly, so the distance between the two is the
             // pattern's length. The copy then ends exactly with the file.
             const size_t length = get_u32(f, kBlockOffset) - pattern(f, 1);
             set_u32(f, kPatternOffsets + 4, uint32_t(append_copy(f, pattern(f, 1), length)));
         },
         [](File& f) {
             // The copy at the end of the file without its last row's closing zero.
             const size_t length = get_u32(f, kBlockOffset) - pattern(f, 1);
             set_u32(f, kPatternOffsets + 4, uint32_t(append_copy(f, pattern(f, 1), length - 1)));
         },
         "row 1: the file ends within the row"},
        {"rows up to the row count inside the file", std::nullopt,
         [](File& f) {
             const size_t length = get_u32(f, kBlockOffset) - pattern(f, 1);
             const size_t copy = append_copy(f, pattern(f, 1), length);
             set_u32(f, kPatternOffsets + 4, uint32_t(copy));
             // Only the copy at the end of the file can show this fault. In its old place the
             // pattern is followed by the sample block, whose bytes would be read as row 2.
             set_u32(f, copy, 3);
         },
         "row 2: the file ends within the row (row count 3)"},
        {"events in strictly ascending channel order", std::nullopt,
         [](File& f) { f[pattern(f, 0) + 4] = uint8_t(f[pattern(f, 0) + 4] | 1); }, "events must ascend"},
        {"notes at most 97", [](File& f) { f[pattern(f, 0) + 5] = 97; }, [](File& f) { f[pattern(f, 0) + 5] = 98; },
         "note 98"},
    };
    for (const Guarantee& g : table) {
        SCOPED_TRACE(g.name);
        if (g.at_limit) {
            File f = base;
            (*g.at_limit)(f);
            const format::CheckReport r = format::check_module(f);
            EXPECT_TRUE(r.ok()) << first_error(r);
            // A refused file is not played: the run is meant for files that passed the checker.
            if (r.ok()) {
                EXPECT_EQ(play(f), "");
            }
        }
        // A fresh copy, so that the change made for the limit does not mix with the one beyond it.
        File f = base;
        g.beyond(f);
        const format::CheckReport r = format::check_module(f);
        // Must stop the test, because the next line takes the first element of the error list.
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.errors.front().find(g.error), std::string::npos) << r.errors.front();
    }
}

TEST(CheckerGuarantees, WhatTheEngineHandlesIsAcceptedAndPlays) {
    const File base = base_song();
    const struct {
        const char* name;
        Damage change;
    } table[] = {
        {"instrument number above the count", [](File& f) { f[pattern(f, 0) + 6] = 200; }},
        {"note mapped to a sample the instrument lacks",
         [](File& f) { std::fill_n(f.begin() + ptrdiff_t(instrument1(f) + 4), 96, uint8_t(1)); }},
        {"effect code above the table", [](File& f) { f[pattern(f, 0) + 8] = 0xFF; }},
        {"pattern no played order names, far outside the file",
         [](File& f) { set_u32(f, kPatternOffsets + 4 * 200, 0xFFFFFFF0); }},
        {"instrument entries beyond the count, far outside the file",
         [](File& f) { set_u32(f, kInstrumentOffsets + 4 * 5, 0xFFFFFFF0); }},
        {"break to a row beyond the entered pattern", [](File& f) {
             // The parameter holds the row as two decimal digits, 9 * 10 + 9 = 99, while the
             // pattern entered has 2 rows.
             f[pattern(f, 0) + 8] = 0x0D;   // pattern break
             f[pattern(f, 0) + 9] = 0x99;   // to row 99
         }},
        {"jump to an order beyond the song length", [](File& f) {
             f[pattern(f, 0) + 8] = 0x0B;   // position jump
             f[pattern(f, 0) + 9] = 0xFF;
         }},
        {"pattern with row count 0 and its one row", [](File& f) { set_u32(f, pattern(f, 1), 0); }},
        {"sample addresses beyond the card", [](File& f) {
             const size_t rec = instrument1(f) + 0x100;
             // Nine bytes are the three 24-bit addresses of the sample record, each now 0xFFFFFF.
             // The volume at 0xA is left alone, as a value above 64 would be refused. Such
             // addresses are a matter for warnings, so the file still counts as good.
             for (size_t i = 0; i < 9; ++i) f[rec + i] = 0xFF;
         }},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        File f = base;
        c.change(f);
        const format::CheckReport r = format::check_module(f);
        ASSERT_TRUE(r.ok()) << first_error(r);
        // The song has two orders, so 255 also tries a start beyond the song length.
        for (uint32_t start : {0u, 1u, 255u}) EXPECT_EQ(play(f, start), "") << "from order " << start;
    }
}

}  // namespace
}  // namespace vek::fuzz
