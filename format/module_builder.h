// Builds a VEK module image from a compact description: header fields,
// instruments with envelopes and samples, patterns of events, sample data.
// Tests state their fixtures with it in a few lines; the demo song and the
// XM converter write their files with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vek::format {

// One event of a pattern row. Bytes are written only where needed: the
// note/instrument pair when either is non-zero, the volume byte when non-zero,
// the effect pair when either is non-zero. An event of channel 0 without data
// gets the (empty) effect pair, since its bare flag byte would end the row.
// raw_flags overrides the flag byte's bits 5-7 (the channel bits are always
// the event's channel) and the bytes written follow those bits.
struct Event {
    uint8_t note = 0;        // 0 none, 1..96, 97 key off
    uint8_t instrument = 0;  // 0 none, 1..
    uint8_t volume = 0;      // volume-column byte
    uint8_t effect = 0;      // effect code 0x00..0x33
    uint8_t param = 0;
    std::optional<uint8_t> raw_flags;  // 0x20/0x40/0x80 bits to write instead
};

struct Pattern {
    explicit Pattern(uint32_t rows = 64, uint32_t channels = 32);
    uint32_t rows;  // row_count written to the file (may be 0 with one row stored)
    // cells[row][channel]; an absent optional is a channel without an event.
    // Every row of cells is stored (at least one), whatever `rows` says, so
    // a row count that disagrees with the stored rows can be written.
    std::vector<std::vector<std::optional<Event>>> cells;
    Event& at(uint32_t row, uint32_t channel);  // creates the event
};

enum class LoopType : uint8_t { None, Forward, Bidirectional };

struct Sample {
    bool sixteen_bit = false;
    std::vector<int8_t> data8;    // points of an 8-bit sample
    std::vector<int16_t> data16;  // points of a 16-bit sample
    LoopType loop = LoopType::None;
    uint32_t loop_start = 0;  // in points
    // In points: the card "end" of a looping sample, which the voice wraps
    // (or turns) at once its position passes it. A forward loop of N points
    // from loop_start lasts exactly N points with loop_end = loop_start + N,
    // one past its last point, where the padding repeats the loop start; a
    // ping-pong loop turns on its last point. Without a loop the end is the
    // last point and loop_end is not used.
    uint32_t loop_end = 0;
    uint8_t volume = 64;
    uint8_t panning = 128;
    int16_t relative_pitch = 0;
    // Points of padding written after the sample's data so that the card's
    // interpolation never reads a neighbour (repeat of the loop start, mirror
    // for ping-pong, silence after a one-shot sample).
    uint32_t padding = 0;
    // When set, these are written to the record unchanged instead of the
    // addresses the builder computes.
    std::optional<uint32_t> raw_start, raw_loop_start, raw_end;
    std::optional<uint8_t> raw_voice_mode;
    uint16_t unused_e = 0;  // bytes 0xE-0xF of the record
};

struct EnvelopeSpec {
    struct Point { uint16_t ticks; uint16_t value; };
    // Empty = a single point (64 volume, 32 panning). At most 12 are stored;
    // further points are dropped.
    std::vector<Point> points;
    uint8_t sustain = 0xFF;
    uint8_t loop_start = 0xFF;
    uint8_t loop_end = 0xFF;
    // Written as the last point index instead of points.size() - 1.
    std::optional<uint8_t> raw_last;
};

struct Instrument {
    std::vector<Sample> samples;
    // note_to_sample for notes 1..96; default: every note plays sample 0.
    std::vector<uint8_t> note_to_sample = std::vector<uint8_t>(96, 0);
    uint16_t fadeout = 0;
    uint8_t autovib_type = 0, autovib_sweep = 0, autovib_rate = 0;
    int8_t autovib_depth = 0;
    EnvelopeSpec volume_envelope, panning_envelope;
    std::string name;  // kept in the record's 46 unused bytes (at most 46)
    // sample_count written to the record; default: samples.size().
    std::optional<uint32_t> raw_sample_count;
};

struct ModuleSpec {
    uint32_t channels = 4;
    uint8_t speed = 6;
    uint8_t tempo = 125;
    bool linear = true;
    bool no_sample_panning = false;  // flags bit 1
    bool delta = false;              // delta-code the sample block (flags bit 2)
    // Pad the sample block with silence to whole 16-byte units: the card
    // receives only whole units, so a sample in a last partial unit would
    // play what card memory held before. Songs for playing should set it.
    bool pad_to_upload_unit = false;
    uint8_t extra_flags = 0;         // further flag bits, or-ed in
    uint32_t restart_order = 0;
    int32_t period_min = -0x7FFFFFFF - 1;  // default: no limit in effect
    int32_t period_max = 0x7FFFFFFF;
    std::vector<uint8_t> initial_panning = std::vector<uint8_t>(32, 128);
    std::vector<uint8_t> orders = {0};  // song_length = orders.size()
    std::vector<Pattern> patterns;
    std::vector<Instrument> instruments;
    // Names kept in the trailer after the sample block, for tools only.
    std::string song_name;
    std::vector<std::string> sample_names;  // in instrument, then sample order
    // When either is set, the two (an absent one as empty) are written
    // unchanged as the block's two parts instead of the samples' data, with
    // sample_words_16bit = raw_sample_block16->size() / 2 and no delta
    // coding applied; the samples' addresses are then their raw fields (0
    // where not given) and their voice_mode is computed unless raw.
    std::optional<std::vector<uint8_t>> raw_sample_block8;
    std::optional<std::vector<uint8_t>> raw_sample_block16;

    Pattern& add_pattern(uint32_t rows = 64);
    Instrument& add_instrument();
};

// Card address of a 16-bit sample that begins at a byte offset of card memory.
inline uint32_t card_address16(uint32_t byte_offset) {
    return (byte_offset & 0xC0000) | ((byte_offset >> 1) & 0x1FFFF);
}

// Lays out the samples (8-bit data first, 16-bit data at even offsets, none
// across a 256 KB boundary: a 16-bit sample that would cross one starts at
// the next boundary, the gap filled with silence), writes header,
// instruments, patterns and the sample block, and returns the file's bytes.
// File order: header, instrument records (in order), patterns (in order),
// sample block, names trailer. pattern_offsets entries beyond the given
// patterns are 0. Throws std::length_error for a 16-bit sample (with its
// padding) larger than 256 KB.
std::vector<uint8_t> build_module(const ModuleSpec& spec);

// The magic that opens the optional names trailer after the sample block.
inline constexpr char kNamesTrailerMagic[8] = {'V', 'E', 'K', 'N', 'A', 'M', 'E', 'S'};

// The names trailer, written when the song or any sample has a name. It
// begins directly after the sample block (sample_data_offset +
// sample_bytes_8bit + 2 * sample_words_16bit) and the player never reads it:
//   8 bytes  kNamesTrailerMagic
//   u8       length of the song name, then that many bytes
//   u16le    number of sample names, then for each:
//   u8       length of the name, then that many bytes
// Names are stored without terminator and cut to 255 bytes.
struct Names {
    std::string song_name;
    std::vector<std::string> sample_names;
};

// Reads the names trailer of a file; nullopt when it has none or it is cut
// short.
std::optional<Names> read_names_trailer(const std::vector<uint8_t>& file);

}  // namespace vek::format
