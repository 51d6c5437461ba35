// Round trips of the module builder: what it writes is read back by named
// offset, the way the engine and the checker read it.
#include "format/module_builder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <numeric>

#include "engine/state_block.h"
#include "format/binary_io.h"

namespace vek::format {
namespace {

using engine::InstrumentRecord;
using engine::ModuleHeader;
using engine::SampleRecord;

// Builds modules from small specs and reads the resulting bytes back at the offsets of the
// engine's own record structures, so that the builder and the engine's layout are checked against
// each other. The helpers follow the file's own links: the header's tables lead to instrument
// records and patterns, and sample records stand behind their instrument. decoded_block() undoes
// delta coding, which lets tests compare sample data whichever way it was stored. Later tests
// cover bank boundaries, loop padding, upload units, the names trailer and the raw fields that
// replace computed values.
uint32_t header_u32(const std::vector<uint8_t>& f, size_t off) { return read_u32le(f, off); }

// Instruments count from 1, as in pattern events, while the table starts at entry 0; n = 0 would
// read the four bytes before the table.
uint32_t instrument_offset(const std::vector<uint8_t>& f, uint32_t n) {
    return header_u32(f, offsetof(ModuleHeader, instrument_offsets) + 4 * (n - 1));
}

// Patterns, unlike instruments, count from 0.
uint32_t pattern_offset(const std::vector<uint8_t>& f, uint32_t p) {
    return header_u32(f, offsetof(ModuleHeader, pattern_offsets) + 4 * p);
}

// Sample records follow the fixed-size instrument record without a gap and count from 0. With the
// first instrument at 0x750, its sample 2 is at 0x750 + 256 + 2 * 16 = 0x870.
size_t sample_record(const std::vector<uint8_t>& f, uint32_t instrument, uint32_t sample) {
    return instrument_offset(f, instrument) + sizeof(InstrumentRecord) + sizeof(SampleRecord) * sample;
}

// Positions as the card takes them: byte addresses for 8-bit samples, word addresses within a 256K
// bank for 16-bit ones. end is the address of the last point played, not the one after it.
struct Addresses { uint32_t start, loop_start, end; uint8_t mode; };

Addresses addresses_of(const std::vector<uint8_t>& f, uint32_t instrument, uint32_t sample) {
    const size_t r = sample_record(f, instrument, sample);
    return {read_u24le(f, r + offsetof(SampleRecord, start)), read_u24le(f, r + offsetof(SampleRecord, loop_start)),
            read_u24le(f, r + offsetof(SampleRecord, end)), read_u8(f, r + offsetof(SampleRecord, voice_mode))};
}

// The bytes of the sample block as the card receives them (decoded).
std::vector<uint8_t> decoded_block(const std::vector<uint8_t>& f) {
    // The 8-bit part comes first and is counted in bytes, the 16-bit part in words, so the block
    // is bytes8 + 2 * words16 bytes long.
    const uint32_t off = header_u32(f, offsetof(ModuleHeader, sample_data_offset));
    const uint32_t bytes8 = header_u32(f, offsetof(ModuleHeader, sample_bytes_8bit));
    const uint32_t words16 = header_u32(f, offsetof(ModuleHeader, sample_words_16bit));
    std::vector<uint8_t> block(f.begin() + off, f.begin() + off + bytes8 + 2 * words16);
    if (read_u8(f, offsetof(ModuleHeader, flags)) & engine::kFlagDelta) {
        uint8_t sum8 = 0;
        // The sum has to wrap at 8 bits: after 15, a stored 251 gives 266, which is 10. Each
        // difference is read before the decoded value overwrites it.
        for (uint32_t i = 0; i < bytes8; ++i) block[i] = sum8 = uint8_t(sum8 + block[i]);
        // The 16-bit part has its own sum, which starts from 0 and not from the last 8-bit value.
        uint16_t sum16 = 0;
        for (uint32_t i = 0; i < words16; ++i) {
            sum16 = uint16_t(sum16 + read_u16le(block, bytes8 + 2 * i));
            write_u16le(block, bytes8 + 2 * i, sum16);
        }
    }
    return block;
}

Event event(uint8_t note, uint8_t instrument = 0, uint8_t volume = 0, uint8_t effect = 0, uint8_t param = 0) {
    Event e;
    e.note = note;
    e.instrument = instrument;
    e.volume = volume;
    e.effect = effect;
    e.param = param;
    return e;
}

// Sets the flags the builder is to write instead of working them out from the event's contents.
Event with_raw_flags(Event e, uint8_t flags) {
    e.raw_flags = flags;
    return e;
}

Sample sample8(std::vector<int8_t> data) {
    Sample s;
    s.data8 = std::move(data);
    return s;
}

// A rising ramp, so that a point's value tells its position: sample16(10) holds 1 to 10 and
// sample16(3, -2) holds -2, -1, 0.
Sample sample16(size_t points, int16_t first = 1) {
    Sample s;
    s.sixteen_bit = true;
    s.data16.resize(points);
    std::iota(s.data16.begin(), s.data16.end(), first);
    return s;
}

TEST(ModuleBuilder, HeaderFieldsAndOffsetTables) {
    ModuleSpec spec;
    spec.channels = 6;
    spec.speed = 3;
    spec.tempo = 140;
    spec.no_sample_panning = true;
    spec.delta = true;
    spec.extra_flags = 0x10;
    spec.restart_order = 1;
    spec.period_min = -3000;
    spec.period_max = 9000;
    spec.initial_panning = {0, 255, 64};
    spec.orders = {2, 0, 1};
    // Row counts 8, 0 and 3 give each pattern a different size, so a wrong entry in the offset
    // table shows up.
    spec.add_pattern(8);
    spec.add_pattern(0);
    spec.add_pattern(3);
    spec.add_instrument().samples.push_back(sample8({1, 2, 3}));
    spec.add_instrument();
    const std::vector<uint8_t> f = build_module(spec);

    EXPECT_EQ(0, std::memcmp(f.data(), "VEK\0", 4));
    EXPECT_EQ(3u, header_u32(f, offsetof(ModuleHeader, song_length)));
    EXPECT_EQ(1u, header_u32(f, offsetof(ModuleHeader, restart_order)));
    EXPECT_EQ(6u, header_u32(f, offsetof(ModuleHeader, channel_count)));
    EXPECT_EQ(2u, header_u32(f, offsetof(ModuleHeader, instrument_count)));
    EXPECT_EQ(3, read_u8(f, offsetof(ModuleHeader, initial_speed)));
    EXPECT_EQ(140, read_u8(f, offsetof(ModuleHeader, initial_tempo)));
    // The extra 0x10 is added to the flags the builder sets itself, 0x07 here.
    EXPECT_EQ(0x17, read_u8(f, offsetof(ModuleHeader, flags)));
    EXPECT_EQ(-3000, read_s32le(f, offsetof(ModuleHeader, period_min)));
    EXPECT_EQ(9000, read_s32le(f, offsetof(ModuleHeader, period_max)));
    EXPECT_EQ(255, read_u8(f, offsetof(ModuleHeader, initial_panning) + 1));
    EXPECT_EQ(64, read_u8(f, offsetof(ModuleHeader, initial_panning) + 2));
    EXPECT_EQ(128, read_u8(f, offsetof(ModuleHeader, initial_panning) + 31));  // unspecified: centre
    EXPECT_EQ(2, read_u8(f, offsetof(ModuleHeader, order_list)));
    EXPECT_EQ(1, read_u8(f, offsetof(ModuleHeader, order_list) + 2));

    // Instruments directly behind the header, then patterns, then samples.
    EXPECT_EQ(0x750u, instrument_offset(f, 1));
    EXPECT_EQ(1u, header_u32(f, instrument_offset(f, 1)));
    // The first instrument takes a 256-byte record and one 16-byte sample record. The second has
    // no samples and so adds only its own record before the patterns.
    EXPECT_EQ(0x750u + 256 + 16, instrument_offset(f, 2));
    EXPECT_EQ(0u, header_u32(f, instrument_offset(f, 2)));
    EXPECT_EQ(8u, header_u32(f, pattern_offset(f, 0)));
    EXPECT_EQ(0u, header_u32(f, pattern_offset(f, 1)));
    EXPECT_EQ(3u, header_u32(f, pattern_offset(f, 2)));
    // A pattern is a 32-bit row count followed by its rows, and an empty row is the single
    // end-of-row byte: 4 + 8 bytes here.
    EXPECT_EQ(pattern_offset(f, 0) + 4 + 8, pattern_offset(f, 1));      // 8 empty rows
    EXPECT_EQ(pattern_offset(f, 1) + 4 + 1, pattern_offset(f, 2));      // row count 0 holds one row
    EXPECT_EQ(pattern_offset(f, 2) + 4 + 3, header_u32(f, offsetof(ModuleHeader, sample_data_offset)));
    EXPECT_EQ(4u, header_u32(f, offsetof(ModuleHeader, sample_bytes_8bit)));  // 3 rounded to even
    EXPECT_EQ(0u, header_u32(f, offsetof(ModuleHeader, sample_words_16bit)));
    // The spec gives no names, so no trailer is written.
    EXPECT_FALSE(read_names_trailer(f));
}

TEST(ModuleBuilder, InstrumentRecordFields) {
    ModuleSpec spec;
    Instrument& ins = spec.add_instrument();
    ins.samples = {sample8({1}), sample8({2})};
    ins.note_to_sample[0] = 1;
    // Sample 7 does not exist in this instrument; the builder writes the map as given.
    ins.note_to_sample[95] = 7;
    ins.fadeout = 0x1234;
    ins.autovib_type = 2;
    ins.autovib_sweep = 5;
    ins.autovib_depth = -3;
    ins.autovib_rate = 9;
    ins.volume_envelope.points = {{4, 0}, {10, 64}, {1, 20}};
    ins.volume_envelope.sustain = 1;
    ins.volume_envelope.loop_start = 0;
    ins.volume_envelope.loop_end = 2;
    ins.name = "lead";
    Instrument& other = spec.add_instrument();  // no envelopes given
    // The raw values replace the computed ones: the record claims 1000 samples although none
    // follow, and a last envelope point of 12 although no points were given.
    other.raw_sample_count = 1000;
    other.panning_envelope.raw_last = 12;
    const std::vector<uint8_t> f = build_module(spec);

    const size_t r = instrument_offset(f, 1);
    EXPECT_EQ(2u, read_u32le(f, r + offsetof(InstrumentRecord, sample_count)));
    EXPECT_EQ(1, read_u8(f, r + offsetof(InstrumentRecord, note_to_sample)));
    EXPECT_EQ(7, read_u8(f, r + offsetof(InstrumentRecord, note_to_sample) + 95));
    EXPECT_EQ(0x1234, read_u16le(f, r + offsetof(InstrumentRecord, fadeout)));
    EXPECT_EQ(2, read_u8(f, r + offsetof(InstrumentRecord, autovib_type)));
    EXPECT_EQ(5, read_u8(f, r + offsetof(InstrumentRecord, autovib_sweep)));
    // -3 is stored as its two's complement byte, 0xFD.
    EXPECT_EQ(0xFD, read_u8(f, r + offsetof(InstrumentRecord, autovib_depth)));
    EXPECT_EQ(9, read_u8(f, r + offsetof(InstrumentRecord, autovib_rate)));
    const size_t vol = r + offsetof(InstrumentRecord, volenv_last);
    // In order: index of the last point, sustain point, loop start, loop end. Three points give a
    // last index of 2.
    EXPECT_EQ((std::vector<uint8_t>{2, 1, 0, 2}), std::vector<uint8_t>(f.begin() + vol, f.begin() + vol + 4));
    // Each point is a 16-bit position followed by a 16-bit value, four bytes in all. Offset 0 is
    // the first position, offset 6 the second value (4 + 2) and offset 10 the third (8 + 2).
    const size_t pts = r + offsetof(InstrumentRecord, volenv);
    EXPECT_EQ(4, read_u16le(f, pts));
    EXPECT_EQ(64, read_u16le(f, pts + 6));
    EXPECT_EQ(20, read_u16le(f, pts + 10));
    EXPECT_EQ(0, read_u8(f, r + offsetof(InstrumentRecord, panenv_last)));
    EXPECT_EQ(32, read_u16le(f, r + offsetof(InstrumentRecord, panenv) + 2));
    // The string is built up to the first zero byte, so the check also needs the name to be
    // terminated.
    EXPECT_EQ("lead", std::string(reinterpret_cast<const char*>(&f[r + offsetof(InstrumentRecord, unused_d2)])));

    const size_t o = instrument_offset(f, 2);
    EXPECT_EQ(1000u, read_u32le(f, o));
    // Without envelopes: single points of 64 and 32, sustain and loops off.
    const size_t ovol = o + offsetof(InstrumentRecord, volenv_last);
    EXPECT_EQ((std::vector<uint8_t>{0, 0xFF, 0xFF, 0xFF}), std::vector<uint8_t>(f.begin() + ovol, f.begin() + ovol + 4));
    EXPECT_EQ(64, read_u16le(f, o + offsetof(InstrumentRecord, volenv) + 2));
    EXPECT_EQ(12, read_u8(f, o + offsetof(InstrumentRecord, panenv_last)));
}

TEST(ModuleBuilder, EventsCarryOnlyTheBytesTheyNeed) {
    struct Case {
        const char* what;
        uint32_t channel;
        Event event;
        std::vector<uint8_t> bytes;
    };
    // An event's first byte holds the channel in its low five bits and says what follows: 0x20 for
    // a note and instrument pair, 0x40 for a volume byte, 0x80 for an effect and parameter pair. A
    // pair is written whole even when one half is 0. Channel 31 with everything gives 0x1F + 0xE0
    // = 0xFF. An empty event on channel 0 would be a bare 0, which ends the row, so it carries an
    // empty effect pair instead. Raw flags win over the contents: 0x40 writes a volume byte of 0
    // and leaves note 1 out.
    const Case cases[] = {
        {"note only", 3, event(49), {0x23, 49, 0}},
        {"instrument only", 3, event(0, 2), {0x23, 0, 2}},
        {"volume only", 1, event(0, 0, 0x40), {0x41, 0x40}},
        {"effect only", 2, event(0, 0, 0, 0x0F), {0x82, 0x0F, 0}},
        {"parameter only", 2, event(0, 0, 0, 0, 0x12), {0x82, 0, 0x12}},
        {"everything", 31, event(97, 1, 0x10, 0x14, 3), {0xFF, 97, 1, 0x10, 0x14, 3}},
        {"empty event on channel 5", 5, event(0), {0x05}},
        {"empty event on channel 0 keeps a data pair", 0, event(0), {0x80, 0, 0}},
        {"raw flags", 4, with_raw_flags(event(1), 0x40), {0x44, 0}},
    };
    for (const Case& c : cases) {
        ModuleSpec spec;
        spec.add_pattern(1).at(0, c.channel) = c.event;
        const std::vector<uint8_t> f = build_module(spec);
        // The row count of 1 as a 32-bit little-endian value.
        std::vector<uint8_t> expected = {1, 0, 0, 0};
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
        expected.push_back(0);  // end of row
        const size_t p = pattern_offset(f, 0);
        EXPECT_EQ(expected, std::vector<uint8_t>(f.begin() + p, f.begin() + p + expected.size())) << c.what;
    }
}

TEST(ModuleBuilder, RowsHoldEventsInChannelOrder) {
    ModuleSpec spec;
    Pattern& pat = spec.add_pattern(3);
    // Channel 7 is filled before channel 2, so the expected order comes from the channel numbers
    // and not from the order of the assignments.
    pat.at(0, 7).note = 10;
    pat.at(0, 2).volume = 0x20;
    pat.at(2, 0).effect = 0x0D;
    const std::vector<uint8_t> f = build_module(spec);
    // After the row count of 3: row 0 has a volume on channel 2 (0x42, 0x20), a note on channel 7
    // (0x27, 10, 0) and its end byte; row 1 is only an end byte; row 2 has an effect on channel 0
    // (0x80, 0x0D, 0) and its end byte.
    const std::vector<uint8_t> expected = {3, 0, 0, 0, 0x42, 0x20, 0x27, 10, 0, 0, 0, 0x80, 0x0D, 0, 0};
    const size_t p = pattern_offset(f, 0);
    EXPECT_EQ(expected, std::vector<uint8_t>(f.begin() + p, f.begin() + p + expected.size()));
}

TEST(ModuleBuilder, SamplesInCardAddressForm) {
    ModuleSpec spec;
    Instrument& ins = spec.add_instrument();
    Sample looped = sample16(10);
    looped.loop = LoopType::Forward;
    looped.loop_start = 2;
    // loop_end is the index of the last point inside the loop, so 9 takes in the whole of this
    // 10-point sample.
    looped.loop_end = 9;
    Sample pingpong = sample8({1, 2, 3, 4, 5});
    pingpong.loop = LoopType::Bidirectional;
    pingpong.loop_start = 1;
    pingpong.loop_end = 4;
    ins.samples = {looped, sample8({9, 9, 9}), pingpong, sample16(4)};
    const std::vector<uint8_t> f = build_module(spec);

    // 8-bit data first in record order: 3 bytes, then 5 bytes; one byte
    // rounds the 8-bit part to even; 16-bit words follow.
    const Addresses one_shot8 = addresses_of(f, 1, 1);
    EXPECT_EQ(0u, one_shot8.start);
    EXPECT_EQ(2u, one_shot8.end);
    EXPECT_EQ(0x00, one_shot8.mode);
    const Addresses pp = addresses_of(f, 1, 2);
    EXPECT_EQ(3u, pp.start);
    EXPECT_EQ(4u, pp.loop_start);
    // Start 3 plus loop_end 4. A looped sample ends at its loop end, a one-shot at its last point:
    // the 3-byte sample at 0 ends at 2.
    EXPECT_EQ(7u, pp.end);
    // The mode is a sum of bits: 0x04 for 16-bit data, 0x08 for a loop, 0x10 for a bidirectional
    // one. This 8-bit ping-pong loop gives 0x18, the 16-bit forward loop below 0x0C.
    EXPECT_EQ(0x18, pp.mode);
    EXPECT_EQ(8u, header_u32(f, offsetof(ModuleHeader, sample_bytes_8bit)));
    // 10 + 4 points. The second 16-bit sample therefore starts at word 4 + 10 = 14.
    EXPECT_EQ(14u, header_u32(f, offsetof(ModuleHeader, sample_words_16bit)));
    const Addresses loop16 = addresses_of(f, 1, 0);
    EXPECT_EQ(4u, loop16.start);  // byte offset 8 as a word address
    EXPECT_EQ(6u, loop16.loop_start);
    EXPECT_EQ(13u, loop16.end);
    EXPECT_EQ(0x0C, loop16.mode);
    const Addresses one_shot16 = addresses_of(f, 1, 3);
    EXPECT_EQ(14u, one_shot16.start);
    EXPECT_EQ(17u, one_shot16.end);
    EXPECT_EQ(0x04, one_shot16.mode);

    const std::vector<uint8_t> block = decoded_block(f);
    EXPECT_EQ(1, block[3]);  // first point of the ping-pong sample
    EXPECT_EQ(1, read_s16le(block, 8));    // first point of the looped 16-bit sample
    // The last of ten points lies at byte 8 + 2 * 9 = 26.
    EXPECT_EQ(10, read_s16le(block, 26));  // its last point
}

TEST(ModuleBuilder, SixteenBitSamplesNeverCrossA256KBoundary) {
    ModuleSpec spec;
    Instrument& ins = spec.add_instrument();
    ins.samples = {sample8(std::vector<int8_t>(0x3FF00, 0)), sample16(0x100), sample16(0x20000)};
    const std::vector<uint8_t> f = build_module(spec);
    // The first 16-bit sample (0x200 bytes from 0x3FF00) would cross 0x40000:
    // it moves to the next bank, and the next one fills that bank exactly.
    const Addresses first = addresses_of(f, 1, 1);
    EXPECT_EQ(card_address16(0x40000), first.start);
    // A 16-bit address keeps the bank and halves only the offset within it. Byte 0x40000 therefore
    // stays 0x40000, and the last of 0x100 points is just 0xFF further on.
    EXPECT_EQ(0x40000u + 0xFF, first.end);
    const Addresses second = addresses_of(f, 1, 2);
    EXPECT_EQ(card_address16(0x80000), second.start);
    // 0x20000 points are 0x40000 bytes, a whole bank. The bank at 0x40000 already holds the first
    // sample, so this one has to start at 0x80000.
    EXPECT_EQ(0x80000u + 0x1FFFF, second.end);
    const std::vector<uint8_t> block = decoded_block(f);
    // The header's word count includes the gaps left before moved samples; otherwise the block
    // read from it would be too short.
    EXPECT_EQ(0x80000u + 0x40000, block.size());
    EXPECT_EQ(1, read_s16le(block, 0x40000));
    EXPECT_EQ(0, read_s16le(block, 0x3FF00));  // the gap is silence

    ModuleSpec too_big;
    // One point more than a bank holds. No start address can keep such a sample inside one bank,
    // so the builder throws instead of writing it.
    too_big.add_instrument().samples = {sample16(0x20001)};
    EXPECT_THROW(build_module(too_big), std::length_error);
}

TEST(ModuleBuilder, PaddingContinuesTheLoopOrFallsSilent) {
    struct Case {
        const char* what;
        LoopType loop;
        std::vector<int8_t> padding;
    };
    const Case cases[] = {
        {"forward loop repeats from the loop start", LoopType::Forward, {2, 3, 4, 2, 3}},
        {"ping-pong mirrors at the loop end", LoopType::Bidirectional, {3, 2, 3, 4, 3}},
        {"one-shot is followed by silence", LoopType::None, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        ModuleSpec spec;
        Sample s = sample8({1, 2, 3, 4});
        s.loop = c.loop;
        s.loop_start = 1;
        s.loop_end = 3;
        s.padding = 5;
        spec.add_instrument().samples = {s};
        const std::vector<uint8_t> block = decoded_block(build_module(spec));
        // 4 points and 5 of padding make 9 bytes, rounded up to 10. The loop below checks only the
        // five padding bytes.
        ASSERT_EQ(10u, block.size()) << c.what;
        for (size_t i = 0; i < c.padding.size(); ++i) EXPECT_EQ(c.padding[i], int8_t(block[4 + i])) << c.what;
    }
}

TEST(ModuleBuilder, DeltaCodingRunsThroughEachPart) {
    ModuleSpec spec;
    spec.add_instrument().samples = {sample8({10, 15, 10}), sample16(3, -2), sample8({-128, 127})};
    const std::vector<uint8_t> plain = build_module(spec);
    spec.delta = true;
    const std::vector<uint8_t> coded = build_module(spec);

    const uint32_t off = header_u32(coded, offsetof(ModuleHeader, sample_data_offset));
    // Stored differences: the 8-bit running sum crosses the sample boundary;
    // the 16-bit part starts again from 0.
    const std::vector<uint8_t> expected = {10, 5, 251, 118, 255, 129, 0xFE, 0xFF, 1, 0, 1, 0};
    EXPECT_EQ(expected, std::vector<uint8_t>(coded.begin() + off, coded.begin() + off + expected.size()));
    // decoded_block() applies the sums only where the header has the delta flag, so both files
    // must give the same card data.
    EXPECT_EQ(decoded_block(plain), decoded_block(coded));
}

TEST(ModuleBuilder, BlockPaddedToWholeUploadUnits) {
    struct Case {
        const char* what;
        std::vector<Sample> samples;
        uint32_t bytes8, words16;
    };
    // The block as a whole grows to a multiple of 16 bytes. In the second case 3 bytes round up to
    // 4 and 3 words add 6, making 10; three more words bring it to 16. Growing the 16-bit part
    // leaves its start at byte 4, where the sample addresses point.
    const Case cases[] = {
        {"8-bit only: the 8-bit part grows", {sample8({1, 2, 3})}, 16, 0},
        {"with 16-bit data: the 16-bit part grows", {sample8({1, 2, 3}), sample16(3)}, 4, 6},
        {"already whole", {sample8(std::vector<int8_t>(32, 1))}, 32, 0},
    };
    for (const Case& c : cases) {
        ModuleSpec spec;
        spec.pad_to_upload_unit = true;
        spec.add_instrument().samples = c.samples;
        const std::vector<uint8_t> f = build_module(spec);
        EXPECT_EQ(c.bytes8, header_u32(f, offsetof(ModuleHeader, sample_bytes_8bit))) << c.what;
        EXPECT_EQ(c.words16, header_u32(f, offsetof(ModuleHeader, sample_words_16bit))) << c.what;
    }
}

TEST(ModuleBuilder, NamesTrailerFollowsTheSampleBlock) {
    ModuleSpec spec;
    spec.song_name = "demo";
    // An empty name keeps its place in the list, so later names still match their index, and the
    // 300-character name is cut to 255.
    spec.sample_names = {"kick", "", std::string(300, 'x')};
    spec.add_instrument().samples = {sample8({1, 2, 3})};
    const std::vector<uint8_t> f = build_module(spec);
    // The 3-byte sample fills 4 bytes after rounding, and the trailer begins right behind them.
    const uint32_t end = header_u32(f, offsetof(ModuleHeader, sample_data_offset)) + 4;
    EXPECT_EQ(0, std::memcmp(&f[end], kNamesTrailerMagic, 8));
    const auto names = read_names_trailer(f);
    ASSERT_TRUE(names);
    EXPECT_EQ("demo", names->song_name);
    ASSERT_EQ(3u, names->sample_names.size());
    EXPECT_EQ("kick", names->sample_names[0]);
    EXPECT_EQ("", names->sample_names[1]);
    EXPECT_EQ(std::string(255, 'x'), names->sample_names[2]);

    // With only its last byte missing the trailer is refused as a whole; the names before the cut
    // are not returned.
    std::vector<uint8_t> cut(f.begin(), f.end() - 1);
    EXPECT_FALSE(read_names_trailer(cut));
}

TEST(ModuleBuilder, RawFieldsWriteDamagedFiles) {
    ModuleSpec spec;
    Sample s = sample8({1, 2});
    // A value that differs in all three bytes of the 24-bit field, so a lost or swapped byte would
    // show.
    s.raw_start = 0xABCDEF;
    s.raw_end = 0x10;
    s.raw_voice_mode = 0x03;
    spec.add_instrument().samples = {s};
    spec.raw_sample_block8 = std::vector<uint8_t>{7, 7, 7};
    spec.raw_sample_block16 = std::vector<uint8_t>{1, 2, 3};
    spec.delta = true;
    const std::vector<uint8_t> f = build_module(spec);
    const Addresses a = addresses_of(f, 1, 0);
    EXPECT_EQ(0xABCDEFu, a.start);
    // Only fields with a raw value are replaced; the loop start is still the computed one.
    EXPECT_EQ(0u, a.loop_start);
    EXPECT_EQ(0x10u, a.end);
    EXPECT_EQ(0x03, a.mode);
    // A raw 8-bit block is not rounded to an even size, and three raw 16-bit bytes count as one
    // whole word.
    EXPECT_EQ(3u, header_u32(f, offsetof(ModuleHeader, sample_bytes_8bit)));
    EXPECT_EQ(1u, header_u32(f, offsetof(ModuleHeader, sample_words_16bit)));
    const uint32_t off = header_u32(f, offsetof(ModuleHeader, sample_data_offset));
    // Raw blocks are written as given even with delta set: coding would have turned 7, 7, 7 into
    // 7, 0, 0. The odd third byte of the 16-bit block is kept although the word count leaves it
    // out.
    EXPECT_EQ((std::vector<uint8_t>{7, 7, 7, 1, 2, 3}), std::vector<uint8_t>(f.begin() + off, f.end()));
}

}  // namespace
}  // namespace vek::format
