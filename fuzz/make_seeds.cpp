// Writes the fuzz targets' seed corpora from our own code: VEK songs made
// with the module builder (and the demo song), XM songs made with the test
// XM writer, and port programs for the devices. Deterministic: the same
// files on every run.
//
//   make_seeds DIR    writes DIR/vek/*, DIR/xm/*, DIR/ports/*, DIR/mix/*
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "format/demo_song.h"
#include "format/module_builder.h"
#include "format/vek_check.h"
#include "format/xm_to_vek.h"
#include "xm/xm_writer.h"

namespace {

namespace fs = std::filesystem;
using vek::format::Event;
using vek::format::Instrument;
using vek::format::LoopType;
using vek::format::ModuleSpec;
using vek::format::Pattern;
using vek::format::Sample;
using vek::test::XmCell;
using vek::test::XmInstrumentSpec;
using vek::test::XmPatternSpec;
using vek::test::XmSampleSpec;
using vek::test::XmSongSpec;

// Small deterministic generator, so that the seeds never change.
struct Lcg {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A seed reaches the engine only when the checker accepts it (or, for an
// XM, when it converts): a refused seed would fuzz nothing but the refusal.
void write_vek(const fs::path& path, const std::vector<uint8_t>& bytes) {
    const vek::format::CheckReport report = vek::format::check_module(bytes);
    if (!report.ok()) throw std::runtime_error(path.string() + " is refused: " + report.errors.front());
    write_file(path, bytes);
}

void write_xm(const fs::path& path, const XmSongSpec& song) {
    const std::vector<uint8_t> bytes = vek::test::write_xm(song);
    const vek::format::ConversionResult result = vek::format::convert_xm(bytes);
    if (!result.ok()) throw std::runtime_error(path.string() + " does not convert: " + result.error);
    write_file(path, bytes);
}

// ---- VEK songs -------------------------------------------------------------

Sample tone8(uint32_t points, LoopType loop) {
    Sample s;
    for (uint32_t i = 0; i < points; ++i) s.data8.push_back(int8_t((i * 256 / points) - 128));
    s.loop = loop;
    s.loop_start = points / 4;
    s.loop_end = loop == LoopType::Forward ? points : points - 1;
    s.padding = 2;
    return s;
}

Sample tone16(uint32_t points, LoopType loop) {
    Sample s;
    s.sixteen_bit = true;
    for (uint32_t i = 0; i < points; ++i) s.data16.push_back(int16_t(i * 65536 / points - 32768));
    s.loop = loop;
    s.loop_start = 0;
    s.loop_end = loop == LoopType::Forward ? points : points - 1;
    s.padding = 2;
    return s;
}

// An instrument with both envelopes, sustain and loop, fade-out and
// auto-vibrato.
Instrument shaped_instrument(Sample sample, uint8_t vibrato_type) {
    Instrument ins;
    ins.samples.push_back(std::move(sample));
    ins.fadeout = 0x400;
    ins.autovib_type = vibrato_type;
    ins.autovib_sweep = 8;
    ins.autovib_depth = 6;
    ins.autovib_rate = 20;
    ins.volume_envelope.points = {{4, 0}, {6, 64}, {8, 40}, {10, 50}, {1, 20}};
    ins.volume_envelope.sustain = 2;
    ins.volume_envelope.loop_start = 2;
    ins.volume_envelope.loop_end = 3;
    ins.panning_envelope.points = {{5, 0}, {5, 64}, {5, 32}};
    ins.panning_envelope.loop_start = 0;
    ins.panning_envelope.loop_end = 1;
    return ins;
}

ModuleSpec one_note_song() {
    ModuleSpec spec;
    spec.channels = 1;
    spec.pad_to_upload_unit = true;
    spec.instruments.emplace_back().samples.push_back(tone8(64, LoopType::Forward));
    Pattern& p = spec.add_pattern(4);
    p.at(0, 0) = Event{49, 1, 0, 0, 0, {}};
    return spec;
}

// Every effect code and volume-column command on some row, with varied
// parameters, over instruments of every kind.
ModuleSpec effect_song(uint32_t seed, bool linear, bool delta) {
    Lcg random{seed};
    ModuleSpec spec;
    spec.channels = 6;
    spec.linear = linear;
    spec.delta = delta;
    spec.pad_to_upload_unit = true;
    spec.speed = 3;
    spec.tempo = uint8_t(100 + random.below(100));
    spec.period_min = linear ? -0x1000 : 100;
    spec.period_max = linear ? 0x5000 : 30000;
    spec.instruments.push_back(shaped_instrument(tone8(96, LoopType::Forward), 0));
    spec.instruments.push_back(shaped_instrument(tone16(80, LoopType::Bidirectional), 2));
    Instrument& multi = spec.instruments.emplace_back();
    multi.samples.push_back(tone8(40, LoopType::None));
    multi.samples.push_back(tone16(48, LoopType::Forward));
    for (uint32_t n = 0; n < 96; ++n) multi.note_to_sample[n] = uint8_t(n < 40 ? 0 : n < 80 ? 1 : 7);
    for (uint32_t k = 0; k < 3; ++k) {
        Pattern& p = spec.add_pattern(16);
        for (uint32_t row = 0; row < 16; ++row) {
            for (uint32_t ch = 0; ch < spec.channels; ++ch) {
                if (random.below(3) == 0) continue;
                Event e;
                if (random.below(2)) {
                    e.note = uint8_t(random.below(8) == 0 ? 97 : 1 + random.below(96));
                    e.instrument = uint8_t(random.below(5));  // 4: beyond the count
                }
                if (random.below(2)) e.volume = uint8_t(random.next());
                e.effect = uint8_t(random.below(0x36));  // a few beyond 0x33
                e.param = uint8_t(random.next());
                // Keep the flow sane enough that the song plays its patterns.
                if (e.effect == 0x0B || e.effect == 0x0D) e.param = uint8_t(random.below(4));
                if (e.effect == 0x0F && e.param == 0) e.param = 4;
                p.at(row, ch) = e;
            }
        }
    }
    spec.orders = {0, 1, 2, 1};
    spec.restart_order = 1;
    return spec;
}

// Flow: pattern loop, breaks into later rows, a jump back, pattern delay,
// a pattern with row count 0, and a start order beyond the song length.
ModuleSpec flow_song() {
    ModuleSpec spec;
    spec.channels = 4;
    spec.pad_to_upload_unit = true;
    spec.instruments.emplace_back().samples.push_back(tone8(32, LoopType::Forward));
    Pattern& a = spec.add_pattern(8);
    a.at(0, 0) = Event{49, 1, 0x40, 0x2A, 0x00, {}};  // E60: loop start
    a.at(2, 1) = Event{53, 1, 0, 0x2A, 0x02, {}};     // E62: loop twice
    a.at(3, 2) = Event{0, 0, 0, 0x2E, 0x03, {}};      // EE3: pattern delay
    a.at(5, 3) = Event{0, 0, 0, 0x0D, 0x05, {}};      // break to row 5
    Pattern& b = spec.add_pattern(0);
    b.at(0, 0) = Event{60, 1, 0, 0x0F, 0x01, {}};
    Pattern& c = spec.add_pattern(12);
    c.at(4, 0) = Event{0, 0, 0, 0x0B, 0x00, {}};  // jump to order 0
    c.at(6, 1) = Event{37, 1, 0xF5, 0x03, 0x20, {}};
    spec.orders = {0, 2, 1, 2};
    spec.restart_order = 2;
    return spec;
}

// All 32 channels, no sample panning, speed 1, extreme tempo, notes on
// every channel with volume-column slides.
ModuleSpec wide_song() {
    ModuleSpec spec;
    spec.channels = 32;
    spec.speed = 1;
    spec.tempo = 255;
    spec.no_sample_panning = true;
    spec.pad_to_upload_unit = true;
    for (uint32_t c = 0; c < 32; ++c) spec.initial_panning[c] = uint8_t(c * 8);
    spec.instruments.emplace_back().samples.push_back(tone16(64, LoopType::Forward));
    Pattern& p = spec.add_pattern(4);
    for (uint32_t c = 0; c < 32; ++c) {
        p.at(0, c) = Event{uint8_t(13 + c * 2), 1, uint8_t(0x60 + (c & 15)), 0x1B, uint8_t(0x31 + c % 8), {}};
        p.at(2, c) = Event{97, 0, 0, 0x14, 0x01, {}};
    }
    return spec;
}

// The raw forms the builder can write: a sample block given directly,
// sample addresses past it, raw flags, a raw sample count.
ModuleSpec raw_song() {
    ModuleSpec spec;
    spec.channels = 2;
    spec.tempo = 1;
    spec.extra_flags = 0xF8;
    spec.raw_sample_block8 = std::vector<uint8_t>(40, 0x11);
    spec.raw_sample_block16 = std::vector<uint8_t>(22, 0x80);
    Instrument& ins = spec.instruments.emplace_back();
    Sample& s = ins.samples.emplace_back();
    s.raw_start = 0x000010;
    s.raw_loop_start = 0x000018;
    s.raw_end = 0x0FFFFF;
    s.raw_voice_mode = 0x18;
    ins.volume_envelope.points = {{1, 64}};
    Pattern& p = spec.add_pattern(2);
    p.at(0, 0) = Event{49, 1, 0, 0x09, 0xFF, {}};  // sample offset past the end
    p.at(0, 1) = Event{0, 0, 0, 0, 0, uint8_t(0x00)};  // a bare flag byte
    p.at(1, 1) = Event{96, 1, 0x10, 0x31, 0x02, {}};
    return spec;
}

// Every effect code with every high nibble of its parameter, and every
// volume-column command, in order, with glissando on for the later tone
// portamentos. Flow effects that would leave the pattern early are left to
// flow_song; speeds stay low so that the song plays through.
ModuleSpec effect_matrix_song(bool linear) {
    ModuleSpec spec;
    spec.channels = 4;
    spec.linear = linear;
    spec.speed = 2;
    spec.pad_to_upload_unit = true;
    spec.period_min = linear ? -0x2000 : 50;
    spec.period_max = linear ? 0x6000 : 40000;
    spec.instruments.push_back(shaped_instrument(tone8(64, LoopType::Forward), 1));
    std::vector<Event> events;
    for (uint8_t effect = 0; effect < 0x34; ++effect) {
        if (effect == 0x0B || effect == 0x0D) continue;
        for (uint8_t high = 0; high < 16; ++high) {
            Event e;
            if (high % 4 == 0) {
                e.note = uint8_t(25 + (effect + high) % 48);
                e.instrument = 1;
            }
            e.volume = uint8_t(high << 4 | (effect & 15));
            e.effect = effect;
            e.param = uint8_t(high << 4 | ((high + effect) & 15));
            if (effect == 0x0F) e.param = high < 2 ? uint8_t(2 + high) : uint8_t(high << 4 | 5);
            if (effect == 0x2A) e.param = uint8_t(high & 1);  // loop start, then one repeat
            events.push_back(e);
        }
    }
    // Glissando on and tone portamentos after it.
    for (uint8_t high = 0; high < 16; ++high) {
        events.push_back(Event{0, 0, 0, 0x27, 1, {}});
        events.push_back(Event{uint8_t(30 + high), 0, 0xF4, 0x03, uint8_t(0x10 + high), {}});
    }
    const uint32_t rows_per_pattern = 64;
    const uint32_t rows = uint32_t(events.size() + spec.channels - 1) / spec.channels;
    spec.orders.clear();
    for (uint32_t first = 0; first < rows; first += rows_per_pattern) {
        Pattern& p = spec.add_pattern(std::min(rows_per_pattern, rows - first));
        for (uint32_t r = 0; r < p.rows; ++r)
            for (uint32_t c = 0; c < spec.channels; ++c) {
                const size_t i = size_t(first + r) * spec.channels + c;
                if (i < events.size()) p.at(r, c) = events[i];
            }
        spec.orders.push_back(uint8_t(spec.orders.size()));
    }
    return spec;
}

// The demo song with every sample cut to its first points: the same
// instruments, envelopes, patterns and effects in a few kilobytes, so that
// the song targets, which upload the samples of every input, spend their
// time on the song and not on its sample data.
ModuleSpec demo_song_short() {
    constexpr size_t kPoints = 256;
    ModuleSpec spec = vek::format::demo_song_spec();
    for (Instrument& ins : spec.instruments) {
        for (Sample& smp : ins.samples) {
            const size_t points = std::min(kPoints, smp.sixteen_bit ? smp.data16.size() : smp.data8.size());
            smp.data8.resize(std::min(smp.data8.size(), points));
            smp.data16.resize(std::min(smp.data16.size(), points));
            if (smp.loop != LoopType::None) {
                smp.loop_start = std::min<uint32_t>(smp.loop_start, uint32_t(points / 2));
                smp.loop_end = uint32_t(smp.loop == LoopType::Forward ? points : points - 1);
            }
        }
    }
    return spec;
}

void write_vek_seeds(const fs::path& dir) {
    fs::create_directories(dir);
    write_vek(dir / "demo_song_short.vek", build_module(demo_song_short()));
    write_vek(dir / "one_note.vek", build_module(one_note_song()));
    write_vek(dir / "effects_linear.vek", build_module(effect_song(1, true, false)));
    write_vek(dir / "effects_period_delta.vek", build_module(effect_song(2, false, true)));
    write_vek(dir / "effects_linear_delta.vek", build_module(effect_song(3, true, true)));
    write_vek(dir / "flow.vek", build_module(flow_song()));
    std::vector<uint8_t> from_order_3 = build_module(flow_song());
    from_order_3[0x1B] = 3;  // the fuzz target's start order
    write_vek(dir / "flow_from_order_3.vek", from_order_3);
    write_vek(dir / "wide.vek", build_module(wide_song()));
    write_vek(dir / "raw.vek", build_module(raw_song()));
    write_vek(dir / "effect_matrix_linear.vek", build_module(effect_matrix_song(true)));
    write_vek(dir / "effect_matrix_period.vek", build_module(effect_matrix_song(false)));
}

// ---- XM songs --------------------------------------------------------------

XmSampleSpec xm_tone(uint32_t points, bool sixteen_bit, uint8_t loop) {
    XmSampleSpec s;
    s.sixteen_bit = sixteen_bit;
    for (uint32_t i = 0; i < points; ++i)
        s.points.push_back(int16_t(sixteen_bit ? int32_t(i * 65536 / points) - 32768 : int32_t(i * 256 / points) - 128));
    s.loop = loop;
    s.loop_start = points / 4;
    s.loop_length = loop ? points / 2 : 0;
    s.relative_note = int8_t(points % 7);
    s.finetune = int8_t(points % 13 * 8);
    return s;
}

XmInstrumentSpec& xm_instrument(XmSongSpec& song, bool envelopes) {
    XmInstrumentSpec& ins = song.add_instrument("ins" + std::to_string(song.instruments.size() + 1));
    ins.samples.push_back(xm_tone(64, false, 1));
    ins.samples.push_back(xm_tone(48, true, 2));
    for (uint32_t n = 0; n < 96; ++n) ins.note_to_sample[n] = uint8_t(n < 48 ? 0 : 1);
    if (envelopes) {
        ins.volume_envelope.points = {{0, 0}, {4, 64}, {10, 32}, {20, 48}, {40, 0}};
        ins.volume_envelope.type = 7;
        ins.volume_envelope.sustain = 2;
        ins.volume_envelope.loop_start = 2;
        ins.volume_envelope.loop_end = 3;
        ins.panning_envelope.points = {{0, 32}, {8, 0}, {16, 64}};
        ins.panning_envelope.type = 5;
        ins.panning_envelope.loop_start = 0;
        ins.panning_envelope.loop_end = 2;
        ins.vibrato_type = 1;
        ins.vibrato_sweep = 4;
        ins.vibrato_depth = 8;
        ins.vibrato_rate = 16;
        ins.fadeout = 0x200;
    }
    return ins;
}

// Random cells with every XM effect letter and volume-column range.
XmSongSpec xm_effect_song(uint32_t seed, bool linear, uint16_t channels) {
    Lcg random{seed};
    XmSongSpec song;
    song.flags = linear ? 1 : 0;
    song.channels = channels;
    song.speed = uint16_t(2 + random.below(6));
    song.tempo = uint16_t(90 + random.below(100));
    xm_instrument(song, true);
    xm_instrument(song, false);
    for (uint32_t k = 0; k < 2; ++k) {
        XmPatternSpec& p = song.add_pattern(uint16_t(8 + 8 * k));
        for (uint32_t row = 0; row < p.rows; ++row) {
            for (uint32_t ch = 0; ch < channels; ++ch) {
                if (random.below(2) == 0) continue;
                XmCell& c = p.at(row, ch, channels);
                if (random.below(2)) {
                    c.note = uint8_t(random.below(6) == 0 ? 97 : 1 + random.below(96));
                    c.instrument = uint8_t(random.below(4));
                }
                if (random.below(2)) c.volume = uint8_t(0x10 + random.below(0xF0));
                c.effect = uint8_t(random.below(36));
                c.param = uint8_t(random.next());
                if (c.effect == 0x0B || c.effect == 0x0D) c.param = uint8_t(random.below(3));
            }
        }
    }
    song.orders = {0, 1, 0};
    song.restart = 1;
    return song;
}

// Every XM effect letter with every high nibble of its parameter (so every
// E and X sub-command) and every volume-column range, in order.
XmSongSpec xm_effect_matrix_song(bool linear) {
    XmSongSpec song;
    song.flags = linear ? 1 : 0;
    song.channels = 4;
    song.speed = 2;
    xm_instrument(song, true);
    std::vector<XmCell> cells;
    for (uint8_t effect = 0; effect < 36; ++effect) {
        if (effect == 0x0B || effect == 0x0D) continue;  // would leave the pattern early
        for (uint8_t high = 0; high < 16; ++high) {
            XmCell c;
            if (high % 4 == 0) {
                c.note = uint8_t(25 + (effect + high) % 48);
                c.instrument = 1;
            }
            c.volume = uint8_t(0x10 + (high * 16 + effect) % 0xF0);
            c.effect = effect;
            c.param = uint8_t(high << 4 | ((high + effect) & 15));
            if (effect == 0x0F) c.param = high < 2 ? uint8_t(2 + high) : uint8_t(high << 4 | 5);
            if (effect == 0x0E && high == 6) c.param = 0x60;  // loop start only
            cells.push_back(c);
        }
    }
    const uint16_t rows_per_pattern = 64;
    const uint32_t rows = uint32_t(cells.size() + song.channels - 1) / song.channels;
    song.orders.clear();
    for (uint32_t first = 0; first < rows; first += rows_per_pattern) {
        XmPatternSpec& p = song.add_pattern(uint16_t(std::min<uint32_t>(rows_per_pattern, rows - first)));
        for (uint32_t r = 0; r < p.rows; ++r)
            for (uint32_t ch = 0; ch < song.channels; ++ch) {
                const size_t i = size_t(first + r) * song.channels + ch;
                if (i < cells.size()) p.at(r, ch, song.channels) = cells[i];
            }
        song.orders.push_back(uint8_t(song.orders.size()));
    }
    return song;
}

void write_xm_seeds(const fs::path& dir) {
    fs::create_directories(dir);
    {
        XmSongSpec song;
        XmPatternSpec& p = song.add_pattern(4);
        XmCell& c = p.at(0, 0, song.channels);
        c.note = 49;
        c.instrument = 1;
        xm_instrument(song, false);
        write_xm(dir / "one_note.xm", song);
    }
    write_xm(dir / "effects_linear.xm", xm_effect_song(11, true, 4));
    write_xm(dir / "effects_period.xm", xm_effect_song(12, false, 8));
    write_xm(dir / "effects_32_channels.xm", xm_effect_song(13, true, 32));
    write_xm(dir / "effect_matrix_linear.xm", xm_effect_matrix_song(true));
    write_xm(dir / "effect_matrix_period.xm", xm_effect_matrix_song(false));
    {
        XmSongSpec song = xm_effect_song(14, true, 2);
        song.version = 0x0103;
        write_xm(dir / "version_0103.xm", song);
    }
    {
        XmSongSpec song = xm_effect_song(15, true, 2);
        song.version = 0x0102;
        write_xm(dir / "version_0102.xm", song);
    }
    {
        // Stereo data, an instrument without samples, a missing pattern.
        XmSongSpec song = xm_effect_song(16, true, 3);
        XmSampleSpec& s = song.instruments[0].samples[0];
        s.stereo = true;
        s.right_points = s.points;
        song.add_instrument("empty");
        song.orders = {0, 5, 1};
        write_xm(dir / "stereo_missing_pattern.xm", song);
    }
    {
        // A large 16-bit sample that does not fit a 256 KB card as it is.
        XmSongSpec song;
        XmPatternSpec& p = song.add_pattern(2);
        XmCell& c = p.at(0, 0, song.channels);
        c.note = 49;
        c.instrument = 1;
        XmInstrumentSpec& ins = song.add_instrument("big");
        ins.samples.push_back(xm_tone(70000, true, 1));
        write_xm(dir / "big_sample.xm", song);
    }
    {
        // ADPCM packs two points a byte: 300000 points in 150 KB, more than
        // a 256 KB card holds, so the converter must reduce them to fit.
        XmSongSpec song;
        XmPatternSpec& p = song.add_pattern(2);
        for (uint8_t ch = 0; ch < 2; ++ch) {
            XmCell& c = p.at(0, ch, song.channels);
            c.note = uint8_t(49 + ch * 12);
            c.instrument = uint8_t(ch + 1);
        }
        xm_instrument(song, false);
        XmInstrumentSpec& ins = song.add_instrument("packed");
        XmSampleSpec& packed = ins.samples.emplace_back();
        const uint32_t frames = 300000;
        std::vector<uint8_t> data = {0, 1, 2, 4, 8, 16, 32, 64, 0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80};
        for (uint32_t i = 0; i < frames / 2; ++i) data.push_back(i % 64 < 32 ? 0x33 : 0xBB);  // up, then down
        packed.reserved = 0xAD;
        packed.raw_data = data;
        packed.raw_length = frames;
        packed.loop = 1;
        packed.loop_start = 100000;
        packed.loop_length = frames - 100000;
        write_xm(dir / "adpcm_beyond_256k.xm", song);
    }
}

// ---- port programs ---------------------------------------------------------

// Builds a program in fuzz_ports's operation format.
struct PortProgram {
    std::vector<uint8_t> bytes;
    void out8(uint8_t port_operand, uint8_t value) { bytes.insert(bytes.end(), {0, port_operand, value}); }
    void in8(uint8_t port_operand) { bytes.insert(bytes.end(), {1, port_operand}); }
    void out16(uint8_t port_operand, uint16_t value) {
        bytes.insert(bytes.end(), {2, port_operand, uint8_t(value), uint8_t(value >> 8)});
    }
    void in16(uint8_t port_operand) { bytes.insert(bytes.end(), {3, port_operand}); }
    void spend(uint16_t clocks, uint8_t shift) {
        bytes.insert(bytes.end(), {4, uint8_t(clocks), uint8_t(clocks >> 8), shift});
    }
    void flag(bool on) { bytes.insert(bytes.end(), {5, uint8_t(on)}); }
    void halt() { bytes.push_back(6); }
    void reg(uint8_t voice, uint8_t reg, uint16_t value) {
        bytes.insert(bytes.end(), {7, voice, reg, uint8_t(value), uint8_t(value >> 8)});
    }
};

// Port operands (see fuzz_ports.cpp).
constexpr uint8_t kPit0 = 0x00, kPitControl = 0x03, kPicCommand = 0x20, kPicData = 0x21;
constexpr uint8_t kCardMix = 0x40, kCardIrqStatus = 0x46;
constexpr uint8_t kVoiceSelect = 0x82, kRegisterSelect = 0x83, kDataLow = 0x84, kDataHigh = 0x85, kDram = 0x87;

std::vector<uint8_t> card_voices_program() {
    PortProgram p;
    p.reg(0, 0x4C, 0x0000);  // reset held
    p.reg(0, 0x4C, 0x0700);  // run with output
    p.reg(0, 0x0E, 0xDF00);  // 32 active voices
    // Card memory: a few bytes through the address registers and port 107h.
    p.reg(0, 0x44, 0x0000);
    for (uint16_t a = 0; a < 32; ++a) {
        p.reg(0, 0x43, a);
        p.out8(kDram, uint8_t(a * 8));
    }
    p.in8(kDram);
    for (uint8_t v = 0; v < 4; ++v) {
        p.reg(v, 0x02, 0x0000);                 // start
        p.reg(v, 0x03, 0x0000);
        p.reg(v, 0x04, 0x0000);                 // end at 31
        p.reg(v, 0x05, uint16_t(31 << 9));
        p.reg(v, 0x0A, 0x0000);                 // position
        p.reg(v, 0x0B, 0x0000);
        p.reg(v, 0x01, uint16_t(0x0400 + v * 0x100));  // frequency
        p.reg(v, 0x0C, uint16_t(v * 4 << 8));   // pan
        p.reg(v, 0x06, 0x3F00);                 // ramp rate
        p.reg(v, 0x07, 0x1000);                 // ramp start
        p.reg(v, 0x08, 0xE000);                 // ramp end
        p.reg(v, 0x0D, uint16_t((v & 1 ? 0x40 : 0x00) << 8));  // ramp
        p.reg(v, 0x00, uint16_t((v == 3 ? 0x18 : v == 2 ? 0x0C : 0x08) << 8));  // start the voice
    }
    p.spend(2000, 3);
    for (uint8_t v = 0; v < 4; ++v) {
        p.out8(kVoiceSelect, v);
        for (uint8_t r : {0x80, 0x81, 0x89, 0x8A, 0x8B, 0x8D}) {
            p.out8(kRegisterSelect, r);
            p.in8(kDataHigh);
            p.in16(kDataLow);
        }
    }
    p.out8(kCardMix, 0x08);
    p.in8(kCardIrqStatus);
    p.spend(60000, 2);
    p.reg(0, 0x0E, 0xCD00);  // 14 active voices
    p.spend(60000, 1);
    return p.bytes;
}

std::vector<uint8_t> timer_program() {
    PortProgram p;
    p.out8(kPitControl, 0x34);  // channel 0, low then high, mode 2
    p.out8(kPit0, 0x00);
    p.out8(kPit0, 0x10);
    for (int i = 0; i < 4; ++i) p.halt();
    p.out8(kPitControl, 0x00);  // latch
    p.in8(kPit0);
    p.in8(kPit0);
    p.out8(kPitControl, 0x10);  // low byte only, mode 0
    p.out8(kPit0, 0x40);
    p.halt();
    p.out8(kPitControl, 0x26);  // high byte only, mode 3
    p.out8(kPit0, 0x02);
    p.halt();
    p.out8(kPit0, 0x01);        // a new count at the end of the period
    p.spend(0x4000, 2);
    p.flag(false);
    p.spend(0x8000, 1);
    p.in8(kPicCommand);
    p.flag(true);
    p.halt();
    return p.bytes;
}

std::vector<uint8_t> pic_program() {
    PortProgram p;
    p.out8(kPicData, 0xFF);     // mask everything
    p.spend(0xFFFF, 3);
    p.in8(kPicCommand);         // request register
    p.out8(kPicCommand, 0x0B);  // read in-service
    p.in8(kPicCommand);
    p.out8(kPicData, 0xFE);
    p.halt();
    p.out8(kPicCommand, 0x60);  // specific EOI of IRQ 0
    p.out8(kPicCommand, 0x20);
    p.out8(kPicCommand, 0x13);  // an initialisation word: ignored
    p.in16(kPicCommand);
    p.out16(kPicCommand, 0xFE20);
    p.halt();
    return p.bytes;
}

void write_port_seeds(const fs::path& dir) {
    fs::create_directories(dir);
    write_file(dir / "card_voices.bin", card_voices_program());
    write_file(dir / "timer.bin", timer_program());
    write_file(dir / "pic.bin", pic_program());
    std::vector<uint8_t> all = card_voices_program();
    for (uint8_t b : timer_program()) all.push_back(b);
    for (uint8_t b : pic_program()) all.push_back(b);
    write_file(dir / "all.bin", all);
}

// ---- card register programs --------------------------------------------------

// Builds a program in fuzz_mix's operation format (inputs.h).
struct MixProgram {
    std::vector<uint8_t> bytes;
    void reg(uint8_t voice, uint8_t reg, uint16_t value) {
        bytes.insert(bytes.end(), {0, voice, reg, uint8_t(value), uint8_t(value >> 8)});
    }
    void read(uint8_t voice, uint8_t reg) { bytes.insert(bytes.end(), {2, voice, reg}); }
    void memory(uint32_t address, const std::vector<uint8_t>& data) {
        bytes.insert(bytes.end(), {3, uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16), uint8_t(data.size())});
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    void time(uint16_t clocks, uint8_t shift) { bytes.insert(bytes.end(), {4, uint8_t(clocks), uint8_t(clocks >> 8), shift}); }
    // A voice playing [start, end) of card memory (addresses in samples).
    void voice(uint8_t v, uint32_t start, uint32_t end, uint16_t frequency, uint8_t control, uint8_t volume_control) {
        reg(v, 0x02, uint16_t(start >> 7));
        reg(v, 0x03, uint16_t(start << 9));
        reg(v, 0x04, uint16_t(end >> 7));
        reg(v, 0x05, uint16_t(end << 9));
        reg(v, 0x0A, uint16_t(start >> 7));
        reg(v, 0x0B, uint16_t(start << 9));
        reg(v, 0x01, frequency);
        reg(v, 0x0C, uint16_t((v * 5 % 16) << 8));
        reg(v, 0x06, 0x2000);                   // ramp rate
        reg(v, 0x07, 0x4000);                   // ramp limits
        reg(v, 0x08, 0xF000);
        reg(v, 0x09, 0xC000);                   // volume
        reg(v, 0x0D, uint16_t(volume_control << 8));
        reg(v, 0x00, uint16_t(control << 8));
    }
    void start_card(uint8_t voices) {
        reg(0, 0x4C, 0x0000);
        reg(0, 0x4C, 0x0700);
        reg(0, 0x0E, uint16_t((0xC0 | (voices - 1)) << 8));
    }
};

std::vector<uint8_t> saw(size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(i * 256 / n - 128);
    return out;
}

// Voices looping forward, both ways, backwards and 16-bit, with reads of
// their positions between time steps.
std::vector<uint8_t> loops_program() {
    MixProgram p;
    p.start_card(14);
    p.memory(0, saw(128));
    p.memory(0x40000, saw(128));  // 16-bit data in the second bank
    p.voice(0, 0, 127, 0x0400, 0x08, 0x00);
    p.voice(1, 16, 100, 0x0C00, 0x18, 0x08);
    p.voice(2, 100, 10, 0x0200, 0x48, 0x40);
    p.voice(3, 0x20000, 0x20030, 0x0800, 0x0C, 0x18);
    for (int step = 0; step < 4; ++step) {
        p.time(400, 2);
        for (uint8_t v = 0; v < 4; ++v) {
            p.read(v, 0x8A);
            p.read(v, 0x8B);
            p.read(v, 0x80);
        }
    }
    return p.bytes;
}

// Ramps that end, roll over and run while voices stop at their ends; then
// the voice count changes and a stopped voice's sample is written over.
std::vector<uint8_t> ramps_program() {
    MixProgram p;
    p.start_card(20);
    p.memory(0, saw(64));
    p.voice(0, 0, 63, 0x0600, 0x00, 0x00);  // runs to its end and stops
    p.voice(1, 0, 63, 0x0300, 0x08, 0x04);  // ramp with rollover
    p.voice(2, 0, 63, 0x0100, 0x02, 0x08);  // stopped, looping ramp
    p.voice(5, 8, 40, 0x0900, 0x10, 0x50);  // bidirectional, ramp down both ways
    for (int step = 0; step < 6; ++step) {
        p.time(1000, 1);
        p.read(0, 0x8D);
        p.read(1, 0x89);
    }
    p.reg(0, 0x0E, 0xDF00);  // 32 voices
    p.memory(4, {0x7F, 0x80, 0x7F, 0x80});
    p.time(2000, 2);
    p.reg(0, 0x4C, 0x0000);  // reset mid-play
    p.time(100, 0);
    p.reg(0, 0x4C, 0x0700);
    p.time(2000, 1);
    return p.bytes;
}

void write_mix_seeds(const fs::path& dir) {
    fs::create_directories(dir);
    write_file(dir / "loops.bin", loops_program());
    write_file(dir / "ramps.bin", ramps_program());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    try {
        const fs::path dir = argv[1];
        write_vek_seeds(dir / "vek");
        write_xm_seeds(dir / "xm");
        write_port_seeds(dir / "ports");
        write_mix_seeds(dir / "mix");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_seeds: %s\n", error.what());
        return 1;
    }
    return 0;
}
