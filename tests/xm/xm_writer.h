// A small XM writer for test fixtures: the reader's mirror. It writes what
// the description says, including damaged forms (wrong counts, short
// headers, raw pattern or sample bytes), so tests can state XM files in a few
// lines.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/xm_reader.h"

namespace vek::test {

using format::XmCell;
using format::XmEnvelope;

struct XmPatternSpec {
    uint16_t rows = 64;
    std::vector<XmCell> cells;  // rows x channels; empty = all cells empty
    uint32_t header_length = 0;  // 0: the version's own (9, or 8 for 0x0102)
    std::optional<std::vector<uint8_t>> raw_packed;  // packed data written instead of the cells
    std::optional<uint16_t> packed_size;            // the size field, instead of the data's size

    XmCell& at(uint32_t row, uint32_t channel, uint32_t channels);
};

struct XmSampleSpec {
    std::string name;
    bool sixteen_bit = false;
    bool stereo = false;            // points hold the left frames, right_points the right ones
    std::vector<int16_t> points;    // 8-bit samples use -128..127
    std::vector<int16_t> right_points;
    uint8_t loop = 0;               // type bits 0-1: 0 none, 1 forward, 2 ping-pong
    uint32_t loop_start = 0;        // in frames
    uint32_t loop_length = 0;       // in frames
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t panning = 128;
    int8_t relative_note = 0;
    uint8_t reserved = 0;
    std::optional<std::vector<uint8_t>> raw_data;  // stored bytes written instead of the points
    std::optional<uint32_t> raw_length;            // the length field in bytes, instead of the computed one
};

struct XmInstrumentSpec {
    std::string name;
    std::vector<XmSampleSpec> samples;
    std::array<uint8_t, 96> note_to_sample{};
    XmEnvelope volume_envelope, panning_envelope;  // points and type are written
    uint8_t vibrato_type = 0, vibrato_sweep = 0, vibrato_depth = 0, vibrato_rate = 0;
    uint16_t fadeout = 0;
    uint32_t header_size = 263;  // written as the size field; fields past it are left out
    std::optional<uint16_t> sample_count;  // the count field, instead of samples.size()
};

struct XmSongSpec {
    std::string name = "test song";
    std::string tracker = "vek test writer";
    uint16_t version = 0x0104;
    uint32_t header_size = 276;
    uint16_t channels = 4;
    uint16_t flags = 1;  // linear
    uint16_t speed = 6;
    uint16_t tempo = 125;
    uint16_t restart = 0;
    std::vector<uint8_t> orders = {0};
    std::optional<uint16_t> song_length;  // instead of orders.size()
    std::vector<XmPatternSpec> patterns;
    std::vector<XmInstrumentSpec> instruments;
    std::optional<uint16_t> pattern_count, instrument_count;  // instead of the sizes

    XmPatternSpec& add_pattern(uint16_t rows = 64);
    XmInstrumentSpec& add_instrument(std::string name = "");
};

std::vector<uint8_t> write_xm(const XmSongSpec& song);

// A forward-looping 8-bit sample of n points (at most 256), a ramp -n/2..n/2.
XmSampleSpec ramp_sample(uint32_t n, const std::string& name = "ramp");

}  // namespace vek::test
