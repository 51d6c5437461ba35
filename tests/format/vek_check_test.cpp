// The checker against one good file and a table of damaged copies of it.
#include "format/vek_check.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>

#include "engine/state_block.h"
#include "format/binary_io.h"
#include "format/module_builder.h"

namespace vek::format {
namespace {

using engine::InstrumentRecord;
using engine::ModuleHeader;
using engine::SampleRecord;
using File = std::vector<uint8_t>;

// Four channels, orders {0, 1}, two instruments with envelopes, 8-bit and
// 16-bit samples, delta-coded, names; plus things the engine tolerates:
// an instrument number above the count, a note_to_sample entry beyond the
// samples, an effect code above 0x33, and an unplayed pattern 2 that is
// not even a valid pattern.
ModuleSpec good_spec() {
    ModuleSpec spec;
    spec.channels = 4;
    spec.orders = {0, 1};
    spec.restart_order = 1;
    // Delta coding matters to the last case of the damage table: decoding rewrites the sample
    // block in place, so a block laid over a pattern becomes an error.
    spec.delta = true;
    spec.pad_to_upload_unit = true;
    spec.song_name = "good";
    Pattern& p0 = spec.add_pattern(4);
    p0.at(0, 0) = {.note = 49, .instrument = 1, .volume = 0x40, .effect = 0, .param = 0, .raw_flags = {}};
    // Note 97 is the highest the checker accepts; the "note 98" case goes one step above it.
    p0.at(0, 3).note = 97;
    p0.at(1, 1).instrument = 9;  // above instrument_count: ignored
    p0.at(2, 2).effect = 0x40;   // no such effect: ignored
    p0.at(3, 0).effect = 0x0D;
    p0.at(3, 0).param = 0x10;    // break to row 10 of a 1-row pattern: enters at row 0
    // A row count of 0 still stores one row, which is why row 0 can be filled here. The pattern
    // takes 8 bytes: 4 of row count, 3 of event and the row's closing zero.
    spec.add_pattern(0).at(0, 1).note = 60;
    // The orders name patterns 0 and 1, so this one must stay unread: in a played pattern, note
    // 200 would be an error.
    Pattern& unplayed = spec.add_pattern(1);
    unplayed.at(0, 3).note = 200;
    unplayed.at(0, 3).raw_flags = 0x20;

    Instrument& lead = spec.add_instrument();
    Sample s8;
    s8.data8 = {0, 40, 80, 40, 0, -40, -80, -40};
    s8.loop = LoopType::Forward;
    s8.loop_end = 7;
    // 8 data bytes and 2 of padding make the 10 bytes of 8-bit data quoted in the sample block
    // messages. With the 19 words of 16-bit data that gives 10 + 38 = 48 bytes, the size quoted in
    // the warnings.
    s8.padding = 2;
    lead.samples = {s8};
    lead.note_to_sample[10] = 5;  // beyond sample_count: starts nothing
    // Four points make 3 the last index. Loop end 2 lies within them, so a damaged loop start of 4
    // would really be used and has to be reported.
    lead.volume_envelope.points = {{4, 0}, {8, 64}, {16, 32}, {1, 0}};
    lead.volume_envelope.sustain = 2;
    lead.volume_envelope.loop_start = 1;
    lead.volume_envelope.loop_end = 2;
    lead.panning_envelope.points = {{10, 0}, {10, 64}};
    // Type 3 is the highest accepted; the damage table tries 4.
    lead.autovib_type = 3;

    Instrument& bass = spec.add_instrument();
    Sample s16;
    s16.sixteen_bit = true;
    s16.data16 = {0, 1000, 2000, 1000, 0, -1000};
    // The sample is listed twice so that sample 1 of instrument 2 exists for the cases that damage
    // a second record. It has no loop, which the last check of the warnings test needs.
    bass.samples = {s16, s16};
    return spec;
}

const File& good_file() {
    // Built on the first call and then shared by the tests, so it is handed out const; a test that
    // damages the file works on its own copy.
    static const File file = build_module(good_spec());
    return file;
}

// Instruments count from 1 while the table starts at entry 0, so instrument 2 is read 4 bytes into
// it. The result follows the table as it stands, including an entry that a damage has changed.
size_t instrument_offset(const File& f, uint32_t n) {
    return read_u32le(f, offsetof(ModuleHeader, instrument_offsets) + 4 * (n - 1));
}

// Patterns count from 0, unlike instruments, so the number is the table index itself.
size_t pattern_offset(const File& f, uint32_t p) {
    return read_u32le(f, offsetof(ModuleHeader, pattern_offsets) + 4 * p);
}

// Sample records follow the instrument record directly and count from 0.
size_t sample_record(const File& f, uint32_t n, uint32_t s) {
    return instrument_offset(f, n) + sizeof(InstrumentRecord) + sizeof(SampleRecord) * s;
}

void set_u32(File& f, size_t off, uint32_t v) { write_u32le(f, off, v); }

// Replaces pattern 1 (played at order 1) by the given bytes at the file's end.
void append_pattern1(File& f, const std::vector<uint8_t>& bytes) {
    // The offset must be stored before the insert, while the file size is still the place where
    // the new bytes will start. The old pattern 1 stays in the file, but the table no longer
    // points to it.
    set_u32(f, offsetof(ModuleHeader, pattern_offsets) + 4, uint32_t(f.size()));
    f.insert(f.end(), bytes.begin(), bytes.end());
}

std::string hex(uint64_t v) {
    // The longest result is "0x", 16 digits and the closing zero, 19 characters. The digits are
    // upper case because the checker's messages are compared letter by letter.
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += "\n  " + l;
    return out;
}

TEST(VekCheck, GoodFileGivesNoProblem) {
    // The oddities built into the good file must raise neither an error nor a warning. The damage
    // table rests on this: as the undamaged file reports nothing, the one error found there comes
    // from the damage.
    const CheckReport report = check_module(good_file());
    EXPECT_TRUE(report.ok()) << joined(report.errors);
    EXPECT_TRUE(report.warnings.empty()) << joined(report.warnings);
    EXPECT_TRUE(module_is_good(good_file()));
}

TEST(VekCheck, DamagedFilesNameWhatAndWhere) {
    // The damage changes a copy of the good file, and the message is built afterwards from that
    // changed copy, so offsets and file sizes in the expected text are those the checker saw.
    struct Case {
        const char* what;
        std::function<void(File&)> damage;
        // Returns the one expected error, computed from the damaged file.
        std::function<std::string(const File&)> message;
    };
    // For messages without offsets into the file. The inner lambda holds its own copy of the text,
    // since the parameter is gone once this call returns.
    const auto fixed = [](std::string m) { return [m](const File&) { return m; }; };
    const Case cases[] = {
        {"short file", [](File& f) { f.resize(0x74F); }, fixed("file is 1871 bytes, shorter than the 0x750-byte header")},
        {"magic", [](File& f) { f[3] = '!'; }, fixed("header offset 0x0: magic is not 'VEK' followed by a zero byte")},
        {"no channels", [](File& f) { set_u32(f, 0x0C, 0); }, fixed("header offset 0xC: channel count 0 (must be 1 to 32)")},
        {"33 channels", [](File& f) { set_u32(f, 0x0C, 33); }, fixed("header offset 0xC: channel count 33 (must be 1 to 32)")},
        {"song length 0",
         [](File& f) { set_u32(f, 0x04, 0); set_u32(f, 0x08, 0); },
         fixed("header offset 0x4: song length 0 (must be 1 to 256)")},
        {"song length 257",
         [](File& f) { set_u32(f, 0x04, 257); },
         fixed("header offset 0x4: song length 257 (must be 1 to 256)")},
        {"restart order at the song length", [](File& f) { set_u32(f, 0x08, 2); },
         fixed("header offset 0x8: restart order 2 not below the song length 2")},
        {"speed 0", [](File& f) { f[0x18] = 0; }, fixed("header offset 0x18: initial speed 0")},
        {"tempo 0", [](File& f) { f[0x19] = 0; }, fixed("header offset 0x19: initial tempo 0")},
        {"129 instruments",
         [](File& f) {
             set_u32(f, 0x14, 129);
             // Entries 3 to 128 get instrument 1's good record, so that the count remains the one
             // thing to report. The loop must stop at 128: that entry lies at 0x150 + 4 * 127 =
             // 0x34C, and the pattern table begins at 0x350.
             for (uint32_t n = 3; n <= 128; ++n) set_u32(f, 0x150 + 4 * (n - 1), uint32_t(instrument_offset(f, 1)));
         },
         fixed("header offset 0x14: instrument count 129 (at most 128)")},
        {"instrument record past the end",
         [](File& f) { set_u32(f, 0x150 + 4, uint32_t(f.size() - 255)); },
         [](const File& f) {
             // A 256-byte record that starts 255 bytes before the end misses by a single byte.
             return "instrument 2 at offset " + hex(f.size() - 255) +
                    ": its 256-byte record runs past the end of the file (" + std::to_string(f.size()) + " bytes)";
         }},
        {"sample count whose records would wrap 32 bits",
         [](File& f) { set_u32(f, instrument_offset(f, 2), 0x10000000); },
         [](const File& f) {
             // 0x10000000 records of 16 bytes are 0x100000000 bytes, which is 0 in 32 bits. A
             // check done in 32 bits would see nothing beyond the instrument record and accept the
             // file.
             return "instrument 2 at offset " + hex(instrument_offset(f, 2)) +
                    ": its record with 268435456 sample records runs past the end of the file (" +
                    std::to_string(f.size()) + " bytes)";
         }},
        {"envelope with 13 points",
         [](File& f) { f[instrument_offset(f, 1) + offsetof(InstrumentRecord, volenv_last)] = 12; },
         fixed("instrument 1: volume envelope last point index 12 (at most 11)")},
        {"envelope segment of 0 ticks",
         [](File& f) { write_u16le(f, instrument_offset(f, 1) + offsetof(InstrumentRecord, panenv), 0); },
         fixed("instrument 1: panning envelope point 0 has a length of 0 ticks before the last point")},
        {"loop start beyond the last point",
         [](File& f) { f[instrument_offset(f, 1) + offsetof(InstrumentRecord, volenv_loop_start)] = 4; },
         fixed("instrument 1: volume envelope loop start 4 lies beyond the last point 3 while loop end 2 can be reached")},
        {"volume envelope value above 64",
         [](File& f) { write_u16le(f, instrument_offset(f, 1) + offsetof(InstrumentRecord, volenv) + 4 * 3 + 2, 65); },
         fixed("instrument 1: volume envelope point 3 value 65 (at most 64)")},
        {"auto-vibrato type 4",
         [](File& f) { f[instrument_offset(f, 1) + offsetof(InstrumentRecord, autovib_type)] = 4; },
         fixed("instrument 1: auto-vibrato type 4 (at most 3)")},
        {"sample volume above 64",
         [](File& f) { f[sample_record(f, 2, 1) + offsetof(SampleRecord, volume)] = 65; },
         fixed("instrument 2 sample 1: volume 65 (at most 64)")},
        {"sample block past the end",
         [](File& f) { f.resize(f.size() - 20); },  // also cuts the names trailer
         [](const File& f) {
             return "sample block at offset " + hex(read_u32le(f, 0x1C)) +
                    " (10 bytes of 8-bit and 19 words of 16-bit data) runs past the end of the file (" +
                    std::to_string(f.size()) + " bytes)";
         }},
        {"16-bit length that doubles past 32 bits",
         [](File& f) { set_u32(f, 0x24, 0x80000000); },
         [](const File& f) {
             // 0x80000000 words are 2^32 bytes, again 0 in 32 bits, so the size has to be worked
             // out in a wider type.
             return "sample block at offset " + hex(read_u32le(f, 0x1C)) +
                    " (10 bytes of 8-bit and 2147483648 words of 16-bit data) runs past the end of the file (" +
                    std::to_string(f.size()) + " bytes)";
         }},
        {"pattern outside the file",
         [](File& f) { set_u32(f, offsetof(ModuleHeader, pattern_offsets) + 4, uint32_t(f.size() - 3)); },
         [](const File& f) {
             // Three bytes are left at this offset, one too few for the 4-byte row count that
             // opens a pattern.
             return "order 1: pattern 1 at offset " + hex(f.size() - 3) + " lies outside the file (" +
                    std::to_string(f.size()) + " bytes)";
         }},
        {"file ends inside an event",
         [](File& f) { append_pattern1(f, {1, 0, 0, 0, 0x81, 0x0F}); },
         fixed("pattern 1 row 0: the file ends within the row (row count 1)")},
        {"row count beyond the stored rows",
         [](File& f) { append_pattern1(f, {2, 0, 0, 0, 0}); },
         fixed("pattern 1 row 1: the file ends within the row (row count 2)")},
        {"row count 0 without its one row",
         [](File& f) { append_pattern1(f, {0, 0, 0, 0}); },
         fixed("pattern 1 row 0: the file ends within the row (row count 0)")},
        {"events out of order",
         [](File& f) { append_pattern1(f, {1, 0, 0, 0, 0x82, 1, 2, 0x81, 1, 2, 0}); },
         [](const File& f) {
             // The low bits of an event's first byte give the channel, so 0x82 is channel 2 and
             // 0x81 channel 1. The second event starts at byte 7 of the 11 appended, 4 before the
             // end.
             return "pattern 1 row 0: event for channel 1 after channel 2 (events must ascend) at offset " +
                    hex(f.size() - 4);
         }},
        {"one channel twice",
         [](File& f) { append_pattern1(f, {1, 0, 0, 0, 0x41, 3, 0x41, 3, 0}); },
         [](const File& f) {
             return "pattern 1 row 0: event for channel 1 after channel 1 (events must ascend) at offset " +
                    hex(f.size() - 3);
         }},
        {"channel beyond the channel count",
         [](File& f) { append_pattern1(f, {1, 0, 0, 0, 0x44, 3, 0}); },
         [](const File& f) {
             return "pattern 1 row 0: event for channel 4 at offset " + hex(f.size() - 3) +
                    ", but the song has 4 channels";
         }},
        {"note 98",
         [](File& f) { append_pattern1(f, {1, 0, 0, 0, 0x22, 98, 1, 0}); },
         [](const File& f) {
             // The offset is that of the note byte, not of the event's first byte: byte 5 of the 8
             // appended, 3 before the end.
             return "pattern 1 row 0 channel 2: note 98 at offset " + hex(f.size() - 3) + " (at most 97)";
         }},
        {"delta-coded block over a pattern",
         [](File& f) { set_u32(f, 0x1C, uint32_t(pattern_offset(f, 1))); set_u32(f, 0x20, 2); set_u32(f, 0x24, 0); },
         [](const File& f) {
             // Two 8-bit bytes and no words put the block at p to p + 1, both ends included.
             // Pattern 1 has 8 bytes, hence p to p + 7. The block stays inside the file, so no
             // second error joins this one.
             const size_t p = pattern_offset(f, 1);
             return "delta-coded sample block at offsets " + hex(p) + " to " + hex(p + 1) + " overlaps pattern 1 (offsets " +
                    hex(p) + " to " + hex(p + 7) + "), which decoding would change";
         }},
    };
    for (const Case& c : cases) {
        File f = good_file();
        c.damage(f);
        const CheckReport report = check_module(f);
        // The whole list is compared, so a second error fails the case just as a wrong text does.
        EXPECT_EQ(std::vector<std::string>{c.message(f)}, report.errors) << c.what;
        EXPECT_FALSE(module_is_good(f)) << c.what;
    }
}

// The verdict without words is the worded report's, on the fuzz corpus
// whole, cut short and with bytes of the header and the body changed.
TEST(VekCheck, TheVerdictAloneIsTheReportsVerdict) {
    // Both verdicts are counted because the comparison would prove little if nearly all variants
    // fell on one side.
    size_t good = 0, bad = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(VEK_SOURCE_DIR) / "fuzz/corpus/vek")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const File whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<File> variants = {whole, File(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2))};
        // The first two places are the channel count and the start of the pattern table; the third
        // falls in the later part of the file.
        for (size_t at : {size_t(0x0C), size_t(0x350), whole.size() * 3 / 4}) {
            // Skips places a short file does not have. For an empty file the third place is 0,
            // which is not below the size either.
            if (at >= whole.size()) continue;
            variants.push_back(whole);
            // The XOR with a nonzero value changes the byte in every case: a channel count of 4
            // becomes 0x5E, or 94, and is refused.
            variants.back()[at] ^= 0x5A;
        }
        for (const File& f : variants) {
            const bool ok = check_module(f).ok();
            ASSERT_EQ(module_is_good(f), ok) << entry.path().filename() << " (" << f.size() << " bytes)";
            ++(ok ? good : bad);
        }
    }
    EXPECT_GT(good, 100u);
    EXPECT_GT(bad, 100u);
}

TEST(VekCheck, ReportsEveryProblemButFloodsNoOne) {
    File f = good_file();
    // With no valid channel count, the events of channel 0 below are not reported as beyond it:
    // the expected list holds just their note errors.
    set_u32(f, 0x0C, 0);
    f[0x18] = 0;
    f[instrument_offset(f, 2) + offsetof(InstrumentRecord, autovib_type)] = 9;
    std::vector<uint8_t> pattern = {20, 0, 0, 0};
    // Each row is 4 bytes: an event of channel 0 with note 99 and instrument 0, then the closing
    // zero. That gives 20 rows with one error each.
    for (int r = 0; r < 20; ++r) pattern.insert(pattern.end(), {0x20, 99, 0, 0});
    append_pattern1(f, pattern);
    const CheckReport report = check_module(f);
    // Three errors from header and instrument, the first 16 of the pattern's 20, and one line that
    // counts the other 4.
    ASSERT_EQ(3u + 16 + 1, report.errors.size()) << joined(report.errors);
    EXPECT_EQ("header offset 0xC: channel count 0 (must be 1 to 32)", report.errors[0]);
    EXPECT_EQ("header offset 0x18: initial speed 0", report.errors[1]);
    EXPECT_EQ("instrument 2: auto-vibrato type 9 (at most 3)", report.errors[2]);
    // The header and instrument errors fill entries 0 to 2, so row 15 is entry 3 + 15 = 18. Its
    // note lies 4 + 15 * 4 + 1 = 65 bytes into the pattern.
    EXPECT_EQ("pattern 1 row 15 channel 0: note 99 at offset " + hex(pattern_offset(f, 1) + 4 + 15 * 4 + 1) +
                  " (at most 97)",
              report.errors[18]);
    EXPECT_EQ("pattern 1: 4 further problems not listed", report.errors[19]);
}

TEST(VekCheck, WarnsOfSamplesTheCardCannotPlay) {
    struct Case {
        const char* what;
        std::function<void(File&)> damage;
        std::string warning;
    };
    // 48 bytes have addresses 0 to 47, so 0x30 is the first one beyond. For the 16-bit sample 0x20
    // is enough, because its addresses count words: 32 * 2 = 64 bytes.
    const Case cases[] = {
        {"end beyond the uploaded data",
         [](File& f) { write_u24le(f, sample_record(f, 1, 0) + offsetof(SampleRecord, end), 0x30); },
         "instrument 1 sample 0: end address 0x30 lies beyond the sample data that reaches the card (48 bytes)"},
        {"16-bit end beyond the uploaded data",
         [](File& f) { write_u24le(f, sample_record(f, 2, 0) + offsetof(SampleRecord, end), 0x20); },
         "instrument 2 sample 0: end address 0x20 lies beyond the sample data that reaches the card (48 bytes)"},
        {"start beyond 1 MB",
         [](File& f) { write_u24le(f, sample_record(f, 1, 0) + offsetof(SampleRecord, start), 0x100000); },
         "instrument 1 sample 0: start address 0x100000 lies beyond the card's 1 MB"},
        {"loop start beyond the data, looping",
         [](File& f) { write_u24le(f, sample_record(f, 1, 0) + offsetof(SampleRecord, loop_start), 0x40); },
         "instrument 1 sample 0: loop start address 0x40 lies beyond the sample data that reaches the card (48 bytes)"},
        {"16-bit sample across a bank",
         [](File& f) {
             write_u24le(f, sample_record(f, 2, 1) + offsetof(SampleRecord, start), 0x1FFFF);
             // 0x40000 is 256 KB, the first address of the second bank, while the start lies in
             // the first.
             write_u24le(f, sample_record(f, 2, 1) + offsetof(SampleRecord, end), 0x40000);
         },
         "instrument 2 sample 1: 16-bit sample from 0x1FFFF to 0x40000 crosses a 256 KB bank of card memory"},
    };
    for (const Case& c : cases) {
        File f = good_file();
        c.damage(f);
        const CheckReport report = check_module(f);
        EXPECT_TRUE(report.ok()) << c.what << joined(report.errors);
        // The expected text is compared with the last warning, since one damage can raise several:
        // an end of 0x40000 also lies far beyond the 48 bytes. The test for an empty list must
        // come first, as back() needs an element.
        EXPECT_TRUE(!report.warnings.empty() && report.warnings.back() == c.warning)
            << c.what << joined(report.warnings);
    }

    // A loop start is not played without a loop, so it is not looked at.
    File f = good_file();
    // The largest 24-bit address, on a sample without a loop; the looping sample of instrument 1
    // is warned about at 0x40 already.
    write_u24le(f, sample_record(f, 2, 0) + offsetof(SampleRecord, loop_start), 0xFFFFFF);
    EXPECT_TRUE(check_module(f).warnings.empty());
}

}  // namespace
}  // namespace vek::format
