// A description of a song file for `vek info`: header fields, the order
// list, patterns with their row counts, instruments with their samples,
// envelopes and auto-vibrato, the card memory map and the names. One
// structure for VEK files (here) and XM files (xm_info.h), which the tool
// prints as text or JSON.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vek::format {

struct InfoEnvelope {
    bool enabled = false;
    struct Point {
        uint32_t tick;   // position from the envelope's start
        uint16_t value;  // volume 0..64, panning 0..64 (32 centre)
    };
    std::vector<Point> points;
    int sustain = -1, loop_start = -1, loop_end = -1;  // point indices; -1 when off
};

struct InfoAutoVibrato {
    uint8_t type = 0;  // the file's waveform number
    uint8_t sweep = 0, rate = 0;
    int depth = 0;
};

struct InfoSample {
    uint32_t number = 0;  // from 0 within the instrument
    std::string name;
    uint32_t points = 0;  // sample points (VEK: from the start to the end address)
    bool sixteen_bit = false;
    std::string loop = "none";  // "none", "forward" or "ping-pong"
    uint32_t loop_start = 0, loop_end = 0;  // in points from the start
    uint8_t volume = 0, panning = 0;
    int32_t relative_pitch = 0;                 // 1/256 semitone
    std::optional<int> relative_note, finetune;  // XM only
    bool on_card = false;                        // has card addresses
    // In the card's address form: a 16-bit sample's count words in its bank
    // (the text and the JSON's *_byte fields give byte offsets).
    uint32_t card_start = 0, card_loop_start = 0, card_end = 0;
};

struct InfoInstrument {
    uint32_t number = 0;  // from 1
    std::string name;
    uint16_t fadeout = 0;
    InfoAutoVibrato vibrato;
    InfoEnvelope volume_envelope, panning_envelope;
    std::array<uint8_t, 96> note_to_sample{};
    std::vector<InfoSample> samples;
};

struct InfoPattern {
    uint32_t number = 0;
    uint32_t rows = 0;
    uint32_t events = 0;  // non-empty cells
};

// A byte range [begin, end) of card memory.
struct InfoMemoryRegion {
    uint32_t begin = 0, end = 0;
    std::string what;
};

struct ModuleInfo {
    std::string format;  // "VEK" or "XM"
    std::string song_name;
    std::string tracker;       // XM only
    uint32_t version = 0;      // XM only
    uint32_t channels = 0;
    uint32_t song_length = 0;
    uint32_t restart = 0;
    uint32_t speed = 0, tempo = 0;
    bool linear = true;
    uint32_t flags = 0;
    std::optional<int32_t> period_min, period_max;  // VEK only
    std::vector<uint8_t> initial_panning;            // VEK only
    std::vector<uint8_t> orders;
    std::vector<InfoPattern> patterns;
    std::vector<InfoInstrument> instruments;
    bool delta = false;
    uint32_t sample_bytes_8bit = 0, sample_words_16bit = 0;
    uint32_t card_bytes = 0;  // the sample block as it reaches the card
    std::vector<InfoMemoryRegion> card_map;
    std::vector<std::string> notes;  // warnings, conversion notes
};

struct InfoResult {
    std::optional<ModuleInfo> info;
    std::string error;  // one line when info is empty
};

// Describes a VEK file; a file that fails the checker is refused with its
// first error.
InfoResult describe_vek(std::span<const uint8_t> file);

// The description as indented text, and as one JSON object.
std::string info_text(const ModuleInfo& info);
std::string info_json(const ModuleInfo& info);
// A JSON string of the text, its old codepage bytes as UTF-8.
std::string json_string(const std::string& text);

}  // namespace vek::format
