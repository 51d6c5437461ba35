/*
 * Turns a song description into the bytes of an XM file. The helpers append to one growing vector,
 * so the order of the calls is the layout of the file, and write_xm picks that order from the
 * version. Counts and sizes come from the description's contents unless an optional field
 * overrides them; an override changes only the stored number, which is how a test gets a file that
 * contradicts itself. Raw pattern or sample bytes likewise replace the encoded ones unaltered.
 */
#include "xm/xm_writer.h"

#include <algorithm>
#include <cstring>

namespace vek::test {

namespace {

void put8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
// Low byte first whatever the host's byte order: 0x0104 becomes 04 01.
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, uint16_t(v));
    put16(out, uint16_t(v >> 16));
}
// Fills exactly `size` bytes: longer text is cut, shorter text padded, and no terminating zero is
// added.
void put_text(std::vector<uint8_t>& out, const std::string& s, size_t size, char pad) {
    for (size_t i = 0; i < size; ++i) out.push_back(i < s.size() ? uint8_t(s[i]) : uint8_t(pad));
}

// Packs the cells row by row; those the description lacks count as empty. A lone note 49 with
// instrument 1 becomes 0x83, 49, 1, and an empty cell becomes 0x80. Since a mask for a filled cell
// has further bits set, output made of 0x80 alone means that the whole pattern is empty.
std::vector<uint8_t> pack(const XmPatternSpec& p, uint32_t channels) {
    std::vector<uint8_t> out;
    const size_t cells = size_t(p.rows) * channels;
    for (size_t i = 0; i < cells; ++i) {
        const XmCell c = i < p.cells.size() ? p.cells[i] : XmCell{};
        // A full cell needs no mask byte, but then its note comes first and must have bit 7 clear,
        // or a reader would take it for a mask.
        if (c.note && c.instrument && c.volume && c.effect && c.param && c.note < 0x80) {
            for (uint8_t b : {c.note, c.instrument, c.volume, c.effect, c.param}) out.push_back(b);
            continue;
        }
        uint8_t mask = 0x80;
        if (c.note) mask |= 0x01;
        if (c.instrument) mask |= 0x02;
        if (c.volume) mask |= 0x04;
        if (c.effect) mask |= 0x08;
        if (c.param) mask |= 0x10;
        out.push_back(mask);
        if (c.note) out.push_back(c.note);
        if (c.instrument) out.push_back(c.instrument);
        if (c.volume) out.push_back(c.volume);
        if (c.effect) out.push_back(c.effect);
        if (c.param) out.push_back(c.param);
    }
    // A pattern of empty cells is stored without data.
    if (std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0x80; })) out.clear();
    return out;
}

void write_pattern(std::vector<uint8_t>& out, const XmPatternSpec& p, const XmSongSpec& song) {
    const bool old = song.version == 0x0102;
    const std::vector<uint8_t> data = p.raw_packed ? *p.raw_packed : pack(p, song.channels);
    const uint32_t length = p.header_length ? p.header_length : (old ? 8 : 9);
    const size_t start = out.size();
    put32(out, length);
    put8(out, 0);
    // One byte holds 1 to 256 rows as 0 to 255.
    if (old) put8(out, uint8_t(p.rows - 1));
    else put16(out, p.rows);
    put16(out, p.packed_size.value_or(uint16_t(data.size())));
    // Whatever was written above, the header ends up `length` bytes long, zero-filled or cut, so
    // the packed data starts where the length field says.
    out.resize(std::max(out.size(), start + length), 0);
    out.resize(start + length);
    out.insert(out.end(), data.begin(), data.end());
}

uint32_t bytes_per_frame(const XmSampleSpec& s) { return (s.sixteen_bit ? 2 : 1) * (s.stereo ? 2 : 1); }

// Stores each point as the difference from the one before: 10, 20, 30, 40 becomes 10, 10, 10, 10.
// Differences too large for the field wrap, and the reader's sum wraps back: -128 to 127 is +255,
// stored as 0xFF in 8 bits.
std::vector<uint8_t> sample_data(const XmSampleSpec& s) {
    if (s.raw_data) return *s.raw_data;
    std::vector<uint8_t> out;
    auto channel = [&](const std::vector<int16_t>& points) {
        int32_t previous = 0;
        for (int16_t v : points) {
            const int32_t delta = v - previous;
            previous = v;
            if (s.sixteen_bit) put16(out, uint16_t(delta));
            else put8(out, uint8_t(delta));
        }
    };
    // The channels are stored one after the other, not interleaved, and the right one starts again
    // from 0.
    channel(s.points);
    if (s.stereo) channel(s.right_points);
    return out;
}

// Writes 40 bytes, the size that the instrument header announces. Lengths and loops are converted
// from frames to bytes over both channels: 4 frames of 16-bit stereo give 16. With raw data the
// length still comes from `points`, so such a sample usually needs raw_length as well.
void write_sample_header(std::vector<uint8_t>& out, const XmSampleSpec& s) {
    const uint32_t per_frame = bytes_per_frame(s);
    put32(out, s.raw_length.value_or(uint32_t(s.points.size()) * per_frame));
    put32(out, s.loop_start * per_frame);
    put32(out, s.loop_length * per_frame);
    put8(out, s.volume);
    put8(out, uint8_t(s.finetune));
    put8(out, uint8_t(s.loop | (s.sixteen_bit ? 0x10 : 0) | (s.stereo ? 0x20 : 0)));
    put8(out, s.panning);
    put8(out, uint8_t(s.relative_note));
    put8(out, s.reserved);
    put_text(out, s.name, 22, ' ');
}

// There are 12 slots of 4 bytes whatever the envelope holds; spare ones are zero and further
// points are dropped.
void write_envelope_points(std::vector<uint8_t>& out, const XmEnvelope& env) {
    for (size_t i = 0; i < 12; ++i) {
        const XmEnvelope::Point p = i < env.points.size() ? env.points[i] : XmEnvelope::Point{0, 0};
        put16(out, p.x);
        put16(out, p.y);
    }
}

// The header is built in its own buffer so that it can be cut or extended to header_size without
// touching what is already in the file.
void write_instrument_header(std::vector<uint8_t>& out, const XmInstrumentSpec& ins) {
    std::vector<uint8_t> h;
    put32(h, ins.header_size);
    put_text(h, ins.name, 22, ' ');
    put8(h, 0);
    put16(h, ins.sample_count.value_or(uint16_t(ins.samples.size())));
    put32(h, 40);
    h.insert(h.end(), ins.note_to_sample.begin(), ins.note_to_sample.end());
    write_envelope_points(h, ins.volume_envelope);
    write_envelope_points(h, ins.panning_envelope);
    // The counts are the description's own, so an envelope of 13 points says 13 over 12 stored
    // ones.
    put8(h, uint8_t(ins.volume_envelope.points.size()));
    put8(h, uint8_t(ins.panning_envelope.points.size()));
    for (const XmEnvelope* e : {&ins.volume_envelope, &ins.panning_envelope}) {
        put8(h, e->sustain);
        put8(h, e->loop_start);
        put8(h, e->loop_end);
    }
    put8(h, ins.volume_envelope.type);
    put8(h, ins.panning_envelope.type);
    put8(h, ins.vibrato_type);
    put8(h, ins.vibrato_sweep);
    put8(h, ins.vibrato_depth);
    put8(h, ins.vibrato_rate);
    put16(h, ins.fadeout);
    // The fields above take 241 bytes; 22 zero bytes complete the 263. The resize after this keeps
    // at least 4 bytes, so the size field itself is never cut.
    h.resize(263, 0);
    // Stripped or extended; a size field of 0 stands for the full header.
    h.resize(ins.header_size == 0 ? 263 : std::max<size_t>(ins.header_size, 4), 0);
    out.insert(out.end(), h.begin(), h.end());
    // The sample headers follow together; the caller appends the sample data, whose place depends
    // on the version.
    for (const XmSampleSpec& s : ins.samples) write_sample_header(out, s);
}

}  // namespace

// Cells lie row after row, so (3, 1) with 4 channels is cell 13. Set `rows` first and pass the
// song's own channel count, since pack() walks the cells with that width.
XmCell& XmPatternSpec::at(uint32_t row, uint32_t channel, uint32_t channels) {
    if (cells.size() < size_t(rows) * channels) cells.resize(size_t(rows) * channels);
    return cells[size_t(row) * channels + channel];
}

// The reference holds only until the next pattern is added, as the vector may move its elements;
// add_instrument has the same limit.
XmPatternSpec& XmSongSpec::add_pattern(uint16_t rows) {
    XmPatternSpec& p = patterns.emplace_back();
    p.rows = rows;
    return p;
}

XmInstrumentSpec& XmSongSpec::add_instrument(std::string name) {
    XmInstrumentSpec& i = instruments.emplace_back();
    i.name = std::move(name);
    return i;
}

std::vector<uint8_t> write_xm(const XmSongSpec& song) {
    std::vector<uint8_t> out;
    put_text(out, "Extended Module: ", 17, ' ');
    put_text(out, song.name, 20, ' ');
    put8(out, 0x1A);
    put_text(out, song.tracker, 20, ' ');
    put16(out, song.version);
    put32(out, song.header_size);
    put16(out, song.song_length.value_or(uint16_t(song.orders.size())));
    put16(out, song.restart);
    put16(out, song.channels);
    put16(out, song.pattern_count.value_or(uint16_t(song.patterns.size())));
    put16(out, song.instrument_count.value_or(uint16_t(song.instruments.size())));
    put16(out, song.flags);
    put16(out, song.speed);
    put16(out, song.tempo);
    std::vector<uint8_t> orders(256, 0);
    std::copy_n(song.orders.begin(), std::min<size_t>(256, song.orders.size()), orders.begin());
    out.insert(out.end(), orders.begin(), orders.end());
    // The header size counts from its own field, at byte 60: 4 bytes for the field, 16 for eight
    // numbers and 256 for the orders make the usual 276. The next block starts right at this end.
    out.resize(60 + size_t(song.header_size), 0);  // shorter for stripped headers

    // From 0x0104 on, patterns come first and each instrument is followed by its own sample data.
    // Older versions have the instrument headers, then the patterns, then the sample data of all
    // instruments in order.
    if (song.version >= 0x0104) {
        for (const XmPatternSpec& p : song.patterns) write_pattern(out, p, song);
        for (const XmInstrumentSpec& ins : song.instruments) {
            write_instrument_header(out, ins);
            for (const XmSampleSpec& s : ins.samples) {
                const std::vector<uint8_t> d = sample_data(s);
                out.insert(out.end(), d.begin(), d.end());
            }
        }
    } else {
        for (const XmInstrumentSpec& ins : song.instruments) write_instrument_header(out, ins);
        for (const XmPatternSpec& p : song.patterns) write_pattern(out, p, song);
        for (const XmInstrumentSpec& ins : song.instruments)
            for (const XmSampleSpec& s : ins.samples) {
                const std::vector<uint8_t> d = sample_data(s);
                out.insert(out.end(), d.begin(), d.end());
            }
    }
    return out;
}

// Half of n is subtracted as a signed number, so 4 points give -2, -1, 0, 1 and 256 fill the 8-bit
// range from -128 to 127. The loop covers the whole sample.
XmSampleSpec ramp_sample(uint32_t n, const std::string& name) {
    XmSampleSpec s;
    s.name = name;
    for (uint32_t i = 0; i < n; ++i) s.points.push_back(int16_t(int32_t(i) - int32_t(n / 2)));
    s.loop = 1;
    s.loop_start = 0;
    s.loop_length = n;
    return s;
}

}  // namespace vek::test
