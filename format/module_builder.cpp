// Writes VEK images: header, instrument records with their sample records,
// patterns, the sample block and the names trailer, in that order.
#include "format/module_builder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "engine/state_block.h"
#include "engine/vek_vocabulary.h"
#include "format/binary_io.h"

namespace vek::format {

using engine::InstrumentRecord;
using engine::ModuleHeader;
using engine::SampleRecord;

namespace {

constexpr uint32_t kBankSize = 0x40000;  // 256 KB of card memory
using engine::kModeBidirectional;
using engine::kModeLoop;
using engine::kModeSixteenBit;

// Counts points, not bytes, in the vector that sixteen_bit selects; the other vector is ignored.
uint32_t point_count(const Sample& s) {
    return uint32_t(s.sixteen_bit ? s.data16.size() : s.data8.size());
}

// Index of padding point i behind the sample's data: the loop continues
// (forward), reflects (ping-pong), or silence follows (no loop, index < 0).
int64_t padding_source(const Sample& s, uint32_t i) {
    const uint32_t n = point_count(s);
    if (s.loop == LoopType::None || n == 0) return -1;
    // Both loop points are clamped to the data, and loop_end is inclusive, so len is at least 1
    // and the index returned lies inside the sample. A forward loop over points 2..5 yields 2, 3,
    // 4, 5, 2 and so on.
    const uint32_t first = std::min(s.loop_start, n - 1);
    const uint32_t last = std::clamp(s.loop_end, first, n - 1);
    const uint32_t len = last - first + 1;
    if (s.loop == LoopType::Forward) return first + i % len;
    // A loop of one point has to leave here, because its period would be 0 and the modulo below
    // would divide by zero.
    if (len == 1) return first;
    // Ping-pong: last-1, last-2, ..., first, first+1, ... (period 2*(len-1)).
    const uint32_t period = 2 * (len - 1);
    // With first 2 and last 5, len is 4 and the period 6: i = 0..5 gives k = 1, 2, 3, 4, 5, 0 and
    // so points 4, 3, 2, 3, 4, 5. Neither end point is played twice in a row.
    const uint32_t k = (i + 1) % period;
    return k <= len - 1 ? int64_t(last) - k : int64_t(first) + (k - (len - 1));
}

// Returns the data followed by s.padding extra points. The caller must pass the vector that
// matches s.sixteen_bit, because padding_source takes its range from point_count.
template <typename T>
std::vector<T> with_padding(const Sample& s, const std::vector<T>& data) {
    std::vector<T> out = data;
    out.reserve(data.size() + s.padding);
    for (uint32_t i = 0; i < s.padding; ++i) {
        const int64_t src = padding_source(s, i);
        out.push_back(src < 0 ? T(0) : data[size_t(src)]);
    }
    return out;
}

// Where a sample lies in card memory, in the form its SampleRecord stores. The end is the address
// of the last point, not one behind it.
struct Placed {
    uint32_t start = 0, loop_start = 0, end = 0;
    uint8_t voice_mode = 0;
};

uint8_t voice_mode_of(const Sample& s) {
    uint8_t mode = s.sixteen_bit ? kModeSixteenBit : 0;
    if (s.loop == LoopType::Forward) mode |= kModeLoop;
    if (s.loop == LoopType::Bidirectional) mode |= kModeLoop | kModeBidirectional;
    return mode;
}

// Card address form of the sample's first point, then its loop points and end.
Placed place(const Sample& s, uint32_t first_point_address) {
    const uint32_t n = point_count(s);
    Placed p;
    // Addresses advance by one for each point in both sample widths. A start of 1000 with a loop
    // over points 10..49 gives a loop start of 1010 and an end of 1049.
    p.start = first_point_address;
    p.loop_start = first_point_address + s.loop_start;
    // Without a loop the last data point is the end, leaving the padding outside; an empty sample
    // ends where it starts instead of wrapping below zero.
    const uint32_t last = s.loop != LoopType::None ? s.loop_end : (n == 0 ? 0 : n - 1);
    p.end = first_point_address + last;
    p.voice_mode = voice_mode_of(s);
    return p;
}

struct SampleBlock {
    std::vector<uint8_t> part8;   // bytes of the 8-bit part (even length)
    std::vector<uint16_t> part16; // words of the 16-bit part
    std::vector<Placed> placed;   // per sample, in instrument then sample order
};

// Places the samples in two passes, 8-bit first and 16-bit behind them, while placed keeps the
// order of the instruments. That lets build_module find a sample's entry by a running index,
// whichever part holds its data.
SampleBlock lay_out_samples(const ModuleSpec& spec) {
    SampleBlock block;
    std::vector<const Sample*> all;
    for (const Instrument& ins : spec.instruments)
        for (const Sample& s : ins.samples) all.push_back(&s);
    block.placed.resize(all.size());

    for (size_t i = 0; i < all.size(); ++i) {
        const Sample& s = *all[i];
        if (s.sixteen_bit) continue;
        block.placed[i] = place(s, uint32_t(block.part8.size()));
        for (int8_t v : with_padding(s, s.data8)) block.part8.push_back(uint8_t(v));
    }
    // The 16-bit part must begin at an even byte offset.
    if (block.part8.size() % 2 != 0) block.part8.push_back(0);

    // From here on the 16-bit offsets depend on the length of part8, so it must not grow once a
    // word has been stored.
    const uint64_t base16 = block.part8.size();
    for (size_t i = 0; i < all.size(); ++i) {
        const Sample& s = *all[i];
        if (!s.sixteen_bit) continue;
        const std::vector<int16_t> words = with_padding(s, s.data16);
        const uint64_t bytes = uint64_t(words.size()) * 2;
        // The size tested includes the padding. Exactly 256 KB, or 131072 words, still passes, as
        // it fills one bank when it starts on a boundary.
        if (bytes > kBankSize)
            throw std::length_error("a 16-bit sample larger than 256 KB cannot be placed in one bank");
        // Byte offset within the whole block. The test below compares the banks of the first and
        // last byte, and counts an empty sample as one byte so that the subtraction cannot step
        // back into the previous bank.
        uint64_t offset = base16 + uint64_t(block.part16.size()) * 2;
        // Never across a 256 KB boundary: move to the next bank instead.
        if (offset / kBankSize != (offset + std::max<uint64_t>(bytes, 1) - 1) / kBankSize) {
            // For example, 400 bytes at offset 262000 would end at 262399, past the boundary at
            // 262144, so the sample moves there and 72 zero words fill the gap.
            const uint64_t next_bank = (offset / kBankSize + 1) * kBankSize;
            block.part16.resize(size_t((next_bank - base16) / 2), 0);
            offset = next_bank;
        }
        block.placed[i] = place(s, card_address16(uint32_t(offset)));
        for (int16_t v : words) block.part16.push_back(uint16_t(v));
    }
    if (spec.pad_to_upload_unit) {
        // The block length is even here, so whole words fill the last unit.
        while ((block.part8.size() + 2 * block.part16.size()) % 16 != 0) {
            // Zeros are added at the end of the block only. With 16-bit words present, growing
            // part8 would shift them away from the addresses already given out.
            if (block.part16.empty()) block.part8.insert(block.part8.end(), 2, 0);
            else block.part16.push_back(0);
        }
    }
    return block;
}

// Replaces each byte by its difference from the one before, modulo 256: 10, 13, 5 becomes 10, 3,
// 248. A running sum restores the values. The chain runs through the whole part and does not
// restart at a sample.
void delta_code(std::vector<uint8_t>& part) {
    uint8_t previous = 0;
    for (uint8_t& v : part) {
        // The plain value is kept because v is overwritten, and the next difference must be taken
        // from the plain value, not from the coded one.
        const uint8_t decoded = v;
        v = uint8_t(decoded - previous);
        previous = decoded;
    }
}

// The same coding on whole words, starting again from 0, so the 16-bit part decodes without the
// 8-bit part.
void delta_code(std::vector<uint16_t>& part) {
    uint16_t previous = 0;
    for (uint16_t& v : part) {
        const uint16_t decoded = v;
        v = uint16_t(decoded - previous);
        previous = decoded;
    }
}

void append(std::vector<uint8_t>& out, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

// The byte at last_off and the three behind it hold the last point's index, the sustain point, the
// loop start and the loop end. The points are pairs of 16-bit words at points_off.
void write_envelope(std::span<uint8_t> rec, size_t last_off, size_t points_off,
                    const EnvelopeSpec& env, uint16_t neutral_value) {
    std::vector<EnvelopeSpec::Point> points = env.points;
    // An envelope without points gets a single one at the neutral value, so at least one is stored
    // and stored - 1 cannot wrap.
    if (points.empty()) points.push_back({0, neutral_value});
    // The record has room for 12 points and further ones are dropped. raw_last replaces only the
    // index written, not the number of points stored.
    const size_t stored = std::min<size_t>(points.size(), 12);
    write_u8(rec, last_off, env.raw_last.value_or(uint8_t(stored - 1)));
    write_u8(rec, last_off + 1, env.sustain);
    write_u8(rec, last_off + 2, env.loop_start);
    write_u8(rec, last_off + 3, env.loop_end);
    for (size_t i = 0; i < stored; ++i) {
        write_u16le(rec, points_off + 4 * i, points[i].ticks);
        write_u16le(rec, points_off + 4 * i + 2, points[i].value);
    }
}

// Builds one instrument record with its sample records directly behind it. first_sample is the
// index in placed of this instrument's first sample.
std::vector<uint8_t> instrument_bytes(const Instrument& ins, const std::vector<Placed>& placed,
                                      size_t first_sample, bool raw_block) {
    // Everything starts as zero, so notes beyond a short note_to_sample refer to sample 0 and a
    // short name is followed by zero bytes.
    std::vector<uint8_t> out(sizeof(InstrumentRecord) + sizeof(SampleRecord) * ins.samples.size(), 0);
    std::span<uint8_t> rec(out);
    // raw_sample_count changes only the stored number; the records that follow still match
    // ins.samples.
    write_u32le(rec, offsetof(InstrumentRecord, sample_count),
                ins.raw_sample_count.value_or(uint32_t(ins.samples.size())));
    for (size_t n = 0; n < 96 && n < ins.note_to_sample.size(); ++n)
        write_u8(rec, offsetof(InstrumentRecord, note_to_sample) + n, ins.note_to_sample[n]);
    write_u16le(rec, offsetof(InstrumentRecord, fadeout), ins.fadeout);
    write_u8(rec, offsetof(InstrumentRecord, autovib_type), ins.autovib_type);
    write_u8(rec, offsetof(InstrumentRecord, autovib_sweep), ins.autovib_sweep);
    write_u8(rec, offsetof(InstrumentRecord, autovib_depth), uint8_t(ins.autovib_depth));
    write_u8(rec, offsetof(InstrumentRecord, autovib_rate), ins.autovib_rate);
    write_envelope(rec, offsetof(InstrumentRecord, volenv_last), offsetof(InstrumentRecord, volenv),
                   ins.volume_envelope, 64);
    write_envelope(rec, offsetof(InstrumentRecord, panenv_last), offsetof(InstrumentRecord, panenv),
                   ins.panning_envelope, 32);
    // The name lies in a field the record does not otherwise use and is cut to its size. A name
    // that fills the field has no terminating zero.
    const size_t name_len = std::min<size_t>(ins.name.size(), sizeof(InstrumentRecord::unused_d2));
    std::memcpy(&out[offsetof(InstrumentRecord, unused_d2)], ins.name.data(), name_len);

    for (size_t i = 0; i < ins.samples.size(); ++i) {
        const Sample& s = ins.samples[i];
        // With a raw sample block nothing was laid out and placed is empty, so it must not be
        // indexed. The addresses are then 0 unless the sample gives raw values, which take
        // precedence in either case.
        const Placed computed = raw_block ? Placed{0, 0, 0, voice_mode_of(s)} : placed[first_sample + i];
        const size_t base = sizeof(InstrumentRecord) + sizeof(SampleRecord) * i;
        write_u24le(rec, base + offsetof(SampleRecord, start), s.raw_start.value_or(computed.start));
        write_u24le(rec, base + offsetof(SampleRecord, loop_start), s.raw_loop_start.value_or(computed.loop_start));
        write_u24le(rec, base + offsetof(SampleRecord, end), s.raw_end.value_or(computed.end));
        write_u8(rec, base + offsetof(SampleRecord, voice_mode), s.raw_voice_mode.value_or(computed.voice_mode));
        write_u8(rec, base + offsetof(SampleRecord, volume), s.volume);
        write_u8(rec, base + offsetof(SampleRecord, panning), s.panning);
        write_u16le(rec, base + offsetof(SampleRecord, relative_pitch), uint16_t(s.relative_pitch));
        write_u16le(rec, base + offsetof(SampleRecord, unused_e), s.unused_e);
    }
    return out;
}

// Writes the row count, then for each row its present cells and a zero byte. A cell is a flag byte
// with the channel number in its low part, followed by the fields its flags announce.
std::vector<uint8_t> pattern_bytes(const Pattern& pattern) {
    std::vector<uint8_t> out(4, 0);
    write_u32le(out, 0, pattern.rows);
    // The rows written follow cells, not the stored count, and a pattern without cells still gets
    // one row end.
    const size_t stored_rows = std::max<size_t>(pattern.cells.size(), 1);
    for (size_t r = 0; r < stored_rows; ++r) {
        if (r < pattern.cells.size()) {
            const auto& row = pattern.cells[r];
            for (size_t ch = 0; ch < row.size(); ++ch) {
                if (!row[ch]) continue;
                const Event& e = *row[ch];
                uint8_t bits = 0;
                // Zero means absent, but a pair is stored whole: instrument 5 without a note is
                // written as 0, 5.
                if (e.note != 0 || e.instrument != 0) bits |= engine::kCellHasNoteInstrument;
                if (e.volume != 0) bits |= engine::kCellHasVolume;
                if (e.effect != 0 || e.param != 0) bits |= engine::kCellHasEffect;
                // A bare flag byte of channel 0 would read as the row's end:
                // give it the (empty) effect pair, which decodes the same.
                if (bits == 0 && ch == 0) bits = engine::kCellHasEffect;
                // raw_flags overrides the computed flags but not the channel. The bytes pushed
                // below follow the final flags, so the cell's length agrees with its flag byte.
                if (e.raw_flags) bits = *e.raw_flags & uint8_t(~engine::kCellChannelBits);
                out.push_back(uint8_t((ch & engine::kCellChannelBits) | bits));
                if (bits & engine::kCellHasNoteInstrument) { out.push_back(e.note); out.push_back(e.instrument); }
                if (bits & engine::kCellHasVolume) out.push_back(e.volume);
                if (bits & engine::kCellHasEffect) { out.push_back(e.effect); out.push_back(e.param); }
            }
        }
        // The zero byte marks the end of the row, and is written for an empty row too.
        out.push_back(0);
    }
    return out;
}

// A name is a length byte and its characters without a terminator, so it is cut to 255 characters.
void append_name(std::vector<uint8_t>& out, const std::string& name) {
    const size_t len = std::min<size_t>(name.size(), 255);
    out.push_back(uint8_t(len));
    append(out, name.data(), len);
}

}  // namespace

// Zero rows still allocate one row of cells, while rows keeps the 0 that goes into the file.
Pattern::Pattern(uint32_t rows, uint32_t channels)
    : rows(rows),
      cells(std::max<uint32_t>(rows, 1), std::vector<std::optional<Event>>(channels)) {}

// Creates the event on first access and returns the same one afterwards. Merely touching a cell
// therefore makes pattern_bytes write it. A row or channel out of range throws std::out_of_range.
Event& Pattern::at(uint32_t row, uint32_t channel) {
    auto& cell = cells.at(row).at(channel);
    if (!cell) cell.emplace();
    return *cell;
}

// Patterns have 32 channels whatever spec.channels says, so cells can be set before the channel
// count is chosen.
Pattern& ModuleSpec::add_pattern(uint32_t rows) {
    return patterns.emplace_back(rows, 32);
}

Instrument& ModuleSpec::add_instrument() {
    return instruments.emplace_back();
}

// Builds the image front to back and fills in the header last, when the offsets and sizes are
// known. Giving either raw block replaces the whole layout step, and the one not given counts as
// empty.
std::vector<uint8_t> build_module(const ModuleSpec& spec) {
    const bool raw_block = spec.raw_sample_block8 || spec.raw_sample_block16;
    SampleBlock block;
    if (!raw_block) {
        block = lay_out_samples(spec);
        // Coding comes after the layout because the padding is copied from plain sample values.
        // Lengths do not change, so the placed addresses stay valid.
        if (spec.delta) {
            delta_code(block.part8);
            delta_code(block.part16);
        }
    }

    std::vector<uint8_t> out(sizeof(ModuleHeader), 0);
    const char magic[4] = {'V', 'E', 'K', 0};
    std::memcpy(out.data(), magic, 4);

    // Instrument records, then patterns, directly behind the header.
    std::vector<uint32_t> instrument_offsets;
    // Counts samples over all instruments, in the order in which lay_out_samples filled placed.
    size_t first_sample = 0;
    for (const Instrument& ins : spec.instruments) {
        // The offset is the file's length before the record is appended; patterns below are
        // handled the same way.
        instrument_offsets.push_back(uint32_t(out.size()));
        const std::vector<uint8_t> rec = instrument_bytes(ins, block.placed, first_sample, raw_block);
        out.insert(out.end(), rec.begin(), rec.end());
        first_sample += ins.samples.size();
    }
    std::vector<uint32_t> pattern_offsets;
    for (const Pattern& p : spec.patterns) {
        pattern_offsets.push_back(uint32_t(out.size()));
        const std::vector<uint8_t> bytes = pattern_bytes(p);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }

    // The sample block, most of the file, is copied once into a file of
    // its final size.
    static const std::vector<uint8_t> kNoBytes;
    // A reference, so that the large block is not copied an extra time; kNoBytes is static to give
    // it something lasting to refer to when only the 16-bit raw block is set.
    const std::vector<uint8_t>& part8 =
        raw_block ? (spec.raw_sample_block8 ? *spec.raw_sample_block8 : kNoBytes) : block.part8;
    const size_t bytes16 = raw_block ? (spec.raw_sample_block16 ? spec.raw_sample_block16->size() : 0)
                                     : 2 * block.part16.size();
    const bool has_names = !spec.song_name.empty() || !spec.sample_names.empty();
    size_t trailer = 0;
    if (has_names) {
        const auto name_bytes = [](const std::string& name) { return 1 + std::min<size_t>(name.size(), 255); };
        // Magic, song name with its length byte, and a 16-bit count; the loop adds the sample
        // names. The sum serves only the reserve below and has to follow what is appended later.
        trailer = sizeof(kNamesTrailerMagic) + name_bytes(spec.song_name) + 2;
        for (size_t i = 0; i < std::min<size_t>(spec.sample_names.size(), 0xFFFF); ++i)
            trailer += name_bytes(spec.sample_names[i]);
    }
    out.reserve(out.size() + part8.size() + bytes16 + trailer);

    const uint32_t sample_data_offset = uint32_t(out.size());
    out.insert(out.end(), part8.begin(), part8.end());
    uint32_t words16 = 0;
    if (raw_block) {
        if (spec.raw_sample_block16) {
            out.insert(out.end(), spec.raw_sample_block16->begin(), spec.raw_sample_block16->end());
            // The raw block is given in bytes while the header counts words.
            words16 = uint32_t(spec.raw_sample_block16->size() / 2);
        }
    } else {
        // Words are stored low byte first, whatever the byte order of the host.
        for (uint16_t w : block.part16) {
            out.push_back(uint8_t(w));
            out.push_back(uint8_t(w >> 8));
        }
        words16 = uint32_t(block.part16.size());
    }

    // The trailer lies behind the sample block and is not counted in any header size, which is how
    // read_names_trailer finds it.
    if (has_names) {
        append(out, kNamesTrailerMagic, sizeof(kNamesTrailerMagic));
        append_name(out, spec.song_name);
        const size_t count = std::min<size_t>(spec.sample_names.size(), 0xFFFF);
        out.push_back(uint8_t(count));
        out.push_back(uint8_t(count >> 8));
        for (size_t i = 0; i < count; ++i) append_name(out, spec.sample_names[i]);
    }

    // The span is taken only after the last append, because growing the vector could move its
    // storage and leave the span dangling.
    std::span<uint8_t> h(out.data(), sizeof(ModuleHeader));
    write_u32le(h, offsetof(ModuleHeader, song_length), uint32_t(spec.orders.size()));
    write_u32le(h, offsetof(ModuleHeader, restart_order), spec.restart_order);
    write_u32le(h, offsetof(ModuleHeader, channel_count), spec.channels);
    write_u32le(h, offsetof(ModuleHeader, instrument_count), uint32_t(spec.instruments.size()));
    write_u8(h, offsetof(ModuleHeader, initial_speed), spec.speed);
    write_u8(h, offsetof(ModuleHeader, initial_tempo), spec.tempo);
    // extra_flags can add bits but cannot clear those that the named options set.
    uint8_t flags = spec.extra_flags;
    if (spec.linear) flags |= engine::kFlagLinear;
    if (spec.no_sample_panning) flags |= engine::kFlagNoSamplePanning;
    if (spec.delta) flags |= engine::kFlagDelta;
    write_u8(h, offsetof(ModuleHeader, flags), flags);
    write_u32le(h, offsetof(ModuleHeader, sample_data_offset), sample_data_offset);
    write_u32le(h, offsetof(ModuleHeader, sample_bytes_8bit), uint32_t(part8.size()));
    write_u32le(h, offsetof(ModuleHeader, sample_words_16bit), words16);
    write_u32le(h, offsetof(ModuleHeader, period_min), uint32_t(spec.period_min));
    write_u32le(h, offsetof(ModuleHeader, period_max), uint32_t(spec.period_max));
    // Channels without a given panning get 128.
    for (size_t c = 0; c < 32; ++c)
        write_u8(h, offsetof(ModuleHeader, initial_panning) + c,
                 c < spec.initial_panning.size() ? spec.initial_panning[c] : 128);
    // The three tables below have fixed room, so the loops stop at 256 orders, 128 instruments and
    // 256 patterns. Slots without an entry keep the zero of the fresh header.
    for (size_t k = 0; k < 256 && k < spec.orders.size(); ++k)
        write_u8(h, offsetof(ModuleHeader, order_list) + k, spec.orders[k]);
    for (size_t i = 0; i < 128 && i < instrument_offsets.size(); ++i)
        write_u32le(h, offsetof(ModuleHeader, instrument_offsets) + 4 * i, instrument_offsets[i]);
    for (size_t i = 0; i < 256 && i < pattern_offsets.size(); ++i)
        write_u32le(h, offsetof(ModuleHeader, pattern_offsets) + 4 * i, pattern_offsets[i]);
    return out;
}

// Returns the names behind the sample block, or nothing if the file is too short, lacks the magic
// there or ends inside the trailer. Names already read are then dropped.
std::optional<Names> read_names_trailer(const std::vector<uint8_t>& file) {
    std::span<const uint8_t> b(file);
    if (!fits(b.size(), 0, sizeof(ModuleHeader))) return std::nullopt;
    // The end of the sample block, summed in 64 bits so that large header values cannot wrap:
    // offset 5000 with 300 bytes and 100 words gives 5500.
    uint64_t pos = uint64_t(read_u32le(b, offsetof(ModuleHeader, sample_data_offset))) +
                   read_u32le(b, offsetof(ModuleHeader, sample_bytes_8bit)) +
                   2 * uint64_t(read_u32le(b, offsetof(ModuleHeader, sample_words_16bit)));
    if (!fits(b.size(), pos, sizeof(kNamesTrailerMagic)) ||
        std::memcmp(&file[pos], kNamesTrailerMagic, sizeof(kNamesTrailerMagic)) != 0)
        return std::nullopt;
    pos += sizeof(kNamesTrailerMagic);
    // Reads one name at pos and moves pos behind it. Both the length byte and the characters are
    // checked against the file's size before they are read.
    auto read_name = [&](std::string& name) {
        if (!fits(b.size(), pos, 1)) return false;
        const size_t len = b[pos++];
        if (!fits(b.size(), pos, len)) return false;
        name.assign(reinterpret_cast<const char*>(&file[pos]), len);
        pos += len;
        return true;
    };
    Names names;
    // The order matters: reading the song name moves pos to the count, whose two bytes are checked
    // next.
    if (!read_name(names.song_name) || !fits(b.size(), pos, 2)) return std::nullopt;
    const size_t count = read_u16le(b, pos);
    pos += 2;
    // The count is a 16-bit value, so a damaged file can ask for at most 65535 empty strings here.
    names.sample_names.resize(count);
    for (std::string& name : names.sample_names)
        if (!read_name(name)) return std::nullopt;
    return names;
}

}  // namespace vek::format
