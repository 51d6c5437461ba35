// Reads an XM ("Extended Module") song into memory: header, order list,
// unpacked patterns, instruments with envelopes, and decoded sample data.
//
// The reader keeps the file's own units (envelope positions, loop points in
// sample frames, relative notes and finetunes) and repairs only what the file
// format itself calls for: version 0x0102/0x0103 layouts, stripped headers,
// envelope positions of old editors, ADPCM and stereo samples, odd 16-bit
// lengths. A file that is not an XM, is cut short, or breaks the format is
// refused with one line naming what is wrong and where.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/xm_tally.h"

namespace vek::format {

struct XmCell {
    uint8_t note = 0;        // 0 none, 1..96, 97 key off (98+ read as 0)
    uint8_t instrument = 0;  // 0 none, 1..128 (above 128 read as 0)
    uint8_t volume = 0;      // volume-column byte
    uint8_t effect = 0;      // 0..35 = '0'..'9', 'A'..'Z'
    uint8_t param = 0;

    // One test of all five bytes at once (it runs on every cell of a song).
    bool empty() const {
        uint32_t first4;
        std::memcpy(&first4, this, sizeof first4);
        return (first4 | param) == 0;
    }
};
static_assert(sizeof(XmCell) == 5, "XmCell::empty reads its first four bytes as one word");

struct XmPattern {
    uint32_t rows = 64;
    std::vector<XmCell> cells;  // rows x channels, row after row

    const XmCell& at(uint32_t row, uint32_t channel, uint32_t channels) const {
        return cells[size_t(row) * channels + channel];
    }
};

struct XmEnvelope {
    struct Point {
        uint16_t x;  // absolute tick position
        uint16_t y;  // value, 0..64
    };
    std::vector<Point> points;  // at most 12
    uint8_t sustain = 0;
    uint8_t loop_start = 0;
    uint8_t loop_end = 0;
    uint8_t type = 0;  // bit 0 on, bit 1 sustain, bit 2 loop

    bool on() const { return (type & 1) && !points.empty(); }
    bool sustain_on() const { return (type & 2) && sustain < points.size(); }
    bool loop_on() const {
        return (type & 4) && loop_start <= loop_end && loop_end < points.size();
    }
};

enum class XmLoop : uint8_t { None, Forward, PingPong };

struct XmSample {
    std::string name;
    bool sixteen_bit = false;
    std::vector<int8_t> pcm8;    // decoded points of an 8-bit sample
    std::vector<int16_t> pcm16;  // decoded points of a 16-bit sample
    XmLoop loop = XmLoop::None;  // as the header says; see loop_valid()
    uint32_t loop_start = 0;     // in sample frames
    uint32_t loop_length = 0;    // in sample frames
    uint8_t volume = 64;         // 0..64 as stored (may be above 64)
    int8_t finetune = 0;         // 1/128 semitone
    uint8_t panning = 128;
    int8_t relative_note = 0;
    // How the data was stored, for descriptions of the file.
    bool stereo = false;
    bool adpcm = false;
    bool ogg = false;  // compressed data the reader cannot decode (read as silence)

    uint32_t frames() const { return uint32_t(sixteen_bit ? pcm16.size() : pcm8.size()); }
    // A loop that lies inside the sample and is at least one frame long.
    bool loop_valid() const {
        return loop != XmLoop::None && loop_length > 0 && loop_start < frames() &&
               uint64_t(loop_start) + loop_length <= frames();
    }
};

struct XmInstrument {
    std::string name;
    std::array<uint8_t, 96> note_to_sample{};  // entry k: sample for note k + 1
    XmEnvelope volume_envelope, panning_envelope;
    uint8_t vibrato_type = 0, vibrato_sweep = 0, vibrato_depth = 0, vibrato_rate = 0;
    uint16_t fadeout = 0;
    std::vector<XmSample> samples;
};

struct XmModule {
    std::string name;
    std::string tracker;
    uint16_t version = 0x0104;
    uint32_t header_size = 276;
    uint16_t stored_song_length = 0;  // as in the file
    uint16_t restart = 0;             // below the song length (else 0)
    uint16_t channels = 0;            // 1..32
    uint16_t flags = 0;               // bit 0 linear frequency table
    uint16_t speed = 6;               // as in the file
    uint16_t tempo = 125;             // as in the file
    std::vector<uint8_t> orders;      // the played entries, 1..256 of them
    std::vector<XmPattern> patterns;  // the stored patterns
    std::vector<XmInstrument> instruments;

    bool linear() const { return flags & 1; }
};

struct XmReadResult {
    std::optional<XmModule> module;
    std::string error;  // one line when module is empty
    Tally tally;        // what the reader repaired or could not keep
};

XmReadResult read_xm(std::span<const uint8_t> file);

// True when the file begins with the XM signature "Extended Module: ".
bool has_xm_signature(std::span<const uint8_t> file);

// Bytes of a name field: up to the first NUL, trailing spaces removed.
std::string xm_name(std::span<const uint8_t> field);

}  // namespace vek::format
