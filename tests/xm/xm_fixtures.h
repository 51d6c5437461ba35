// Small XM songs shared by the converter tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "format/module_builder.h"
#include "format/vek_check.h"
#include "format/xm_to_vek.h"
#include "xm/vek_view.h"
#include "xm/xm_writer.h"

namespace vek::test {

// Four channels, one pattern of 4 rows with C-4 of instrument 1 on channel
// 0, one instrument with one 32-point forward-looping 8-bit sample.
inline XmSongSpec small_song() {
    XmSongSpec song;
    XmPatternSpec& p = song.add_pattern(4);
    XmCell& c = p.at(0, 0, song.channels);
    c.note = 49;
    c.instrument = 1;
    XmInstrumentSpec& ins = song.add_instrument("lead");
    ins.samples.push_back(ramp_sample(32, "ramp"));
    return song;
}

// A sample of n points of one value.
inline XmSampleSpec flat_sample(uint32_t n, int16_t value, bool sixteen_bit = false) {
    XmSampleSpec s;
    s.sixteen_bit = sixteen_bit;
    s.points.assign(n, value);
    return s;
}

// An instrument playing sample 0 for every note.
inline XmInstrumentSpec& instrument_with(XmSongSpec& song, XmSampleSpec sample) {
    XmInstrumentSpec& ins = song.add_instrument();
    ins.samples.push_back(std::move(sample));
    return ins;
}

// Puts a note of every instrument into pattern 0 so that all are played.
inline void play_every_instrument(XmSongSpec& song) {
    XmPatternSpec& p = song.patterns.at(0);
    for (size_t i = 0; i < song.instruments.size(); ++i) {
        XmCell& c = p.at(uint32_t(i % p.rows), uint32_t(i / p.rows % song.channels), song.channels);
        c.note = 49;
        c.instrument = uint8_t(i + 1);
    }
}

// Converts a song that must convert, and checks the result with the checker.
inline format::ConversionResult convert_ok(const XmSongSpec& song, const format::ConvertOptions& options = {}) {
    format::ConversionResult r = format::convert_xm(write_xm(song), options);
    EXPECT_TRUE(r.ok()) << r.error;
    if (r.ok()) {
        const format::CheckReport check = format::check_module(r.vek);
        EXPECT_TRUE(check.ok()) << (check.errors.empty() ? "" : check.errors.front());
        EXPECT_TRUE(check.warnings.empty()) << check.warnings.front();
    }
    return r;
}

inline VekView convert_view(const XmSongSpec& song, const format::ConvertOptions& options = {}) {
    return VekView(convert_ok(song, options).vek);
}

// The count of an approximation whose text contains `what` (0 if none).
inline uint32_t tally_of(const format::ConversionResult& r, const std::string& what) {
    for (const format::Approximation& a : r.approximations)
        if (a.what.find(what) != std::string::npos) return a.count;
    return 0;
}

// A converter sample of full-scale noise (the same on every run) with the
// loop given: the input on which a fast path is held equal to its plain one.
struct NoiseSampleCase {
    format::LoopType loop;
    uint32_t points, loop_start;
    bool sixteen_bit;
};

inline format::Sample noise_sample(const NoiseSampleCase& c, uint32_t seed) {
    format::Sample s;
    s.sixteen_bit = c.sixteen_bit;
    for (uint32_t i = 0; i < c.points; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int16_t v = int16_t(seed >> 16);
        if (c.sixteen_bit) s.data16.push_back(v);
        else s.data8.push_back(int8_t(v >> 8));
    }
    s.loop = c.loop;
    s.loop_start = c.loop_start;
    s.loop_end = c.loop == format::LoopType::Bidirectional ? c.points - 1 : c.points;
    return s;
}

}  // namespace vek::test
