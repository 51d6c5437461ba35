/*
 * Turns a checked VEK file image into a ModuleInfo and prints such a ModuleInfo as aligned text or
 * as JSON. describe_vek runs check_module first and stops at an error, because the steps after it
 * follow the file's own offsets and event sizes without bounds tests. It then fills the header
 * fields, the played patterns, the instruments with their samples, and a sorted map of card
 * memory. info_text and info_json read nothing but the ModuleInfo, so they also print one whose
 * format is "XM". Both convert sample addresses through card_byte, and the Json writer keeps the
 * comma state that makes chained calls come out well formed.
 */
#include "format/vek_info.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <set>
#include <type_traits>

#include "engine/state_block.h"
#include "engine/vek_vocabulary.h"
#include "format/binary_io.h"
#include "format/module_builder.h"
#include "format/vek_check.h"

namespace vek::format {

namespace {

using engine::InstrumentRecord;
using engine::ModuleHeader;
using engine::SampleRecord;

using engine::kModeBidirectional;
using engine::kModeLoop;

// Card byte offset of an address in a sample's form.
uint32_t card_byte(uint32_t address, bool sixteen_bit) {
    // The address of a 16-bit sample is not a byte offset until wide_byte_address has converted
    // it; an 8-bit address already is one.
    return sixteen_bit ? engine::wide_byte_address(address) : address;
}

// Stops at the first zero byte or at size, so a field filled to its last byte without a terminator
// is still read only within its bounds.
std::string record_name(const uint8_t* bytes, size_t size) {
    size_t n = 0;
    while (n < size && bytes[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

// The record stores how long each point lasts, while InfoEnvelope wants the tick at which each
// point is reached, so the durations are summed on the way. Points lasting 10, 20 and 5 ticks are
// reported at ticks 0, 10 and 30; the duration of the last one shows nowhere.
InfoEnvelope envelope_of(const engine::EnvelopePoint* points, uint8_t last, uint8_t sustain, uint8_t loop_start,
                         uint8_t loop_end, uint16_t neutral) {
    InfoEnvelope e;
    uint32_t tick = 0;
    // The last index is inclusive, so last = 0 still gives one point. The bound of 12 keeps the
    // walk inside the point array whatever last holds.
    for (size_t i = 0; i <= last && i < 12; ++i) {
        e.points.push_back({tick, points[i].value});
        tick += points[i].ticks;
    }
    // A single point at the neutral value (64 for volume, 32 for panning, as passed by
    // describe_vek) changes nothing and is reported as off. A single point at another value still
    // counts as enabled.
    e.enabled = !(last == 0 && points[0].value == neutral);
    // An index beyond the last point can never be reached, so it becomes -1, which envelope_text
    // takes as no sustain point. With last = 5, a stored 5 stays 5 and a stored 6 gives -1.
    auto index = [&](uint8_t i) { return i <= last ? int(i) : -1; };
    e.sustain = index(sustain);
    // The player takes a loop only from a point below the last one.
    if (loop_end < last && loop_start <= last) {
        e.loop_start = loop_start;
        e.loop_end = loop_end;
    }
    return e;
}

// Counts events by stepping over them: the flag byte gives the size of the whole event, and a zero
// byte in flag position ends the row. There is no bounds test, so call it only for a pattern that
// check_module has walked.
uint32_t count_events(std::span<const uint8_t> f, uint32_t offset, uint32_t rows) {
    // The rows begin after the 4-byte row count that describe_vek reads at the same offset.
    size_t at = offset + 4;
    uint32_t events = 0;
    // A pattern with a row count of 0 still holds one row, which the checker has walked too.
    for (uint32_t r = 0; r < std::max<uint32_t>(rows, 1); ++r) {
        while (f[at] != 0) {
            const uint8_t flag = f[at];
            at += engine::cell_size(flag);
            ++events;
        }
        // Steps over the zero byte that closes the row; without it each later row would look
        // empty.
        ++at;
    }
    return events;
}

}  // namespace

InfoResult describe_vek(std::span<const uint8_t> file) {
    InfoResult result;
    const CheckReport check = check_module(file);
    if (!check.ok()) {
        // Only the first problem is worded and the rest are counted, so three errors give the
        // first one and "(and 2 more)". The return leaves before result.info is assigned.
        result.error = "the file fails the VEK check: " + check.errors.front();
        if (check.errors.size() > 1) result.error += " (and " + std::to_string(check.errors.size() - 1) + " more)";
        return result;
    }
    ModuleHeader h;
    // Copied rather than accessed through a cast pointer, since the bytes of a file need not be
    // aligned for the struct. The check has already made sure that the whole header is there.
    std::memcpy(&h, file.data(), sizeof h);

    ModuleInfo info;
    info.format = "VEK";
    info.channels = h.channel_count;
    info.song_length = h.song_length;
    info.restart = h.restart_order;
    info.speed = h.initial_speed;
    info.tempo = h.initial_tempo;
    info.flags = h.flags;
    info.linear = h.flags & engine::kFlagLinear;
    info.delta = h.flags & engine::kFlagDelta;
    info.period_min = h.period_min;
    info.period_max = h.period_max;
    // All 32 entries are kept, even when the song uses fewer channels.
    info.initial_panning.assign(h.initial_panning, h.initial_panning + 32);
    // Only the first song_length orders are taken. The pattern walk below relies on this, because
    // the checker vouches for no pattern that is named only by a later entry.
    info.orders.assign(h.order_list, h.order_list + h.song_length);
    info.sample_bytes_8bit = h.sample_bytes_8bit;
    info.sample_words_16bit = h.sample_words_16bit;
    // Each word counts as two bytes, and the sum is rounded down to whole 16-byte units. For
    // example, 100 bytes and 5 words make 110 bytes, of which 96 reach the card.
    info.card_bytes = (h.sample_bytes_8bit + 2 * h.sample_words_16bit) & ~15u;

    // The checker has walked the played patterns; the others are never read.
    for (uint8_t p : std::set<uint8_t>(info.orders.begin(), info.orders.end())) {
        // The set yields each pattern once and in ascending order, however often it is played:
        // orders 3, 1, 3 list pattern 1 and then pattern 3.
        const uint32_t offset = h.pattern_offsets[p];
        const uint32_t rows = read_u32le(file, offset);
        info.patterns.push_back({p, rows, count_events(file, offset, rows)});
    }

    const std::optional<Names> names = read_names_trailer(std::vector<uint8_t>(file.begin(), file.end()));
    if (names) info.song_name = names->song_name;
    // Counts samples through all instruments and is not reset between them, because the trailer's
    // sample names form one flat list. If instrument 1 has two samples, the first sample of
    // instrument 2 takes name 2.
    size_t sample_index = 0;
    for (uint32_t n = 1; n <= h.instrument_count; ++n) {
        InstrumentRecord r;
        // Instruments are numbered from 1 but their offset table starts at 0, hence n - 1.
        std::memcpy(&r, file.data() + h.instrument_offsets[n - 1], sizeof r);
        InfoInstrument ins;
        ins.number = n;
        // The instrument name is taken from the unused_d2 bytes of the record itself, not from the
        // names trailer.
        ins.name = record_name(r.unused_d2, sizeof r.unused_d2);
        ins.fadeout = r.fadeout;
        ins.vibrato = {r.autovib_type, r.autovib_sweep, r.autovib_rate, r.autovib_depth};
        ins.volume_envelope = envelope_of(r.volenv, r.volenv_last, r.volenv_sustain, r.volenv_loop_start,
                                          r.volenv_loop_end, 64);
        ins.panning_envelope = envelope_of(r.panenv, r.panenv_last, r.panenv_sustain, r.panenv_loop_start,
                                           r.panenv_loop_end, 32);
        std::copy(std::begin(r.note_to_sample), std::end(r.note_to_sample), ins.note_to_sample.begin());
        for (uint32_t s = 0; s < r.sample_count; ++s, ++sample_index) {
            SampleRecord rec;
            // The sample records follow the instrument record directly, one after another.
            std::memcpy(&rec, file.data() + h.instrument_offsets[n - 1] + sizeof r + sizeof rec * s, sizeof rec);
            InfoSample smp;
            smp.number = s;
            if (names && sample_index < names->sample_names.size()) smp.name = names->sample_names[sample_index];
            const uint32_t start = engine::u24(rec.start), loop = engine::u24(rec.loop_start),
                           end = engine::u24(rec.end);
            smp.sixteen_bit = rec.voice_mode & engine::kModeSixteenBit;
            // The bidirectional bit counts only together with the loop bit; alone it still gives
            // "none".
            smp.loop = !(rec.voice_mode & kModeLoop)               ? "none"
                       : (rec.voice_mode & kModeBidirectional) ? "ping-pong"
                                                               : "forward";
            // A ping-pong loop turns round on its last point; other samples
            // end one point past their last one.
            const bool turns = (rec.voice_mode & kModeLoop) && (rec.voice_mode & kModeBidirectional);
            // From start 100 to end 150 there are 50 points, or 51 in a ping-pong loop, which also
            // plays the point at 150. An end below the start gives 0, where the unsigned
            // subtraction would wrap to a huge length.
            smp.points = end >= start ? end - start + (turns ? 1 : 0) : 0;
            smp.loop_start = loop >= start ? loop - start : 0;
            smp.loop_end = smp.points;
            smp.volume = rec.volume;
            smp.panning = rec.panning;
            smp.relative_pitch = rec.relative_pitch;
            // A start and end both at address 0 mark a sample without a place on the card. It gets
            // no entry in the memory map, and its card field is null in the JSON.
            smp.on_card = !(start == 0 && end == 0);
            smp.card_start = start;
            smp.card_loop_start = loop;
            smp.card_end = end;
            if (smp.on_card) {
                const uint32_t size = smp.sixteen_bit ? 2 : 1;
                std::string what = "instrument " + std::to_string(n) + " sample " + std::to_string(s);
                if (!smp.name.empty()) what += " \"" + smp.name + "\"";
                what += smp.sixteen_bit ? " (16-bit)" : " (8-bit)";
                // The region is half open and takes in the whole point at the end address, for
                // every loop kind. An 8-bit sample from 100 to 150 gives 100 to 151.
                info.card_map.push_back(
                    {card_byte(start, smp.sixteen_bit), card_byte(end, smp.sixteen_bit) + size, std::move(what)});
            }
            ins.samples.push_back(std::move(smp));
        }
        info.instruments.push_back(std::move(ins));
    }
    // Regions were added in instrument and sample order; the stable sort keeps that order among
    // samples that begin at the same byte.
    std::stable_sort(info.card_map.begin(), info.card_map.end(),
                     [](const InfoMemoryRegion& a, const InfoMemoryRegion& b) { return a.begin < b.begin; });
    info.notes = check.warnings;
    result.info = std::move(info);
    return result;
}

}  // namespace vek::format

// ---- text and JSON ------------------------------------------------------------

namespace vek::format {

namespace {

// Names come from old files in the codepage of their time: bytes from 0x80
// up are shown as the Latin-1 characters of the same number, so the output
// is always valid UTF-8.
void append_latin1(std::string& out, unsigned char c) {
    if (c < 0x80) {
        out += char(c);
    } else {
        // Two bytes suffice for every value up to 0xFF: 0xE9 becomes 0xC3 0xA9.
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string utf8(const std::string& s) {
    std::string out;
    for (unsigned char c : s) append_latin1(out, c);
    return out;
}

// Fills the digits from the right, padding with zeros and dropping what does not fit: 0x1A2 with 5
// digits gives 0x001A2, and 0x12345 with 4 digits gives 0x2345.
std::string hex(uint32_t v, int digits) {
    static const char d[] = "0123456789ABCDEF";
    std::string s(size_t(digits), '0');
    for (int i = digits - 1; i >= 0; --i, v >>= 4) s[size_t(i)] = d[v & 15];
    return "0x" + s;
}

// For text meant for a terminal: control characters (C0, DEL and the C1 range
// that Latin-1 would turn them into) become U+FFFD, so a name can neither
// move the cursor nor start an escape sequence. JSON escapes them instead.
std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        // The replacement is already UTF-8, so it is appended directly. Line feeds are replaced
        // too, which keeps a name from breaking the line layout.
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) out += "\xEF\xBF\xBD";
        else append_latin1(out, c);
    }
    return out;
}

std::string quoted(const std::string& s) { return "\"" + printable(s) + "\""; }

// Writes tick:value pairs, such as "0:64 10:32, sustain at point 1". Negative indexes mean none
// and are left out.
std::string envelope_text(const InfoEnvelope& e) {
    if (!e.enabled) return "off";
    std::string s;
    for (const InfoEnvelope::Point& p : e.points) s += (s.empty() ? "" : " ") + std::to_string(p.tick) + ":" + std::to_string(p.value);
    if (e.sustain >= 0) s += ", sustain at point " + std::to_string(e.sustain);
    if (e.loop_start >= 0) s += ", loop points " + std::to_string(e.loop_start) + "-" + std::to_string(e.loop_end);
    return s;
}

// Builds JSON by appending, with one flag instead of a stack for the commas. Opening a, 1, b, 2 as
// fields of an object gives {"a":1,"b":2}. Nesting is not checked: the caller must close each
// bracket with its partner, in the right order.
class Json {
  public:
    std::string str() const { return out_; }
    Json& key(const char* k) {
        comma();
        // The key is written without escaping, so it must be a plain literal. Setting fresh_
        // afterwards keeps a comma from landing between the key and its value.
        out_ += "\"" + std::string(k) + "\":";
        fresh_ = true;
        return *this;
    }
    Json& value(const std::string& s) {
        comma();
        out_ += json_string(s);
        return *this;
    }
    // Callers with other integer types must cast to int64_t, since an int converts equally well to
    // int64_t and bool and the call would be ambiguous. A string literal would pick the bool
    // overload, so text has to arrive as a std::string.
    Json& value(int64_t v) { return raw(std::to_string(v)); }
    Json& value(bool v) { return raw(v ? "true" : "false"); }
    Json& null() { return raw("null"); }
    Json& open(char bracket) {
        comma();
        out_ += bracket;
        fresh_ = true;
        return *this;
    }
    Json& close(char bracket) {
        out_ += bracket;
        // Something now stands before whatever follows, even after an empty array, so the next
        // sibling gets its comma.
        fresh_ = false;
        return *this;
    }
    // Picks the overload by the exact type of v: strings and bools keep theirs, and everything
    // else is cast to int64_t.
    template <typename T>
    Json& field(const char* k, const T& v) {
        key(k);
        if constexpr (std::is_same_v<T, std::string>) return value(v);
        else if constexpr (std::is_same_v<T, bool>) return value(v);
        else return value(int64_t(v));
    }

  private:
    std::string out_;
    // True when the next item needs no comma: at the very start, after an opening bracket and
    // after a key.
    bool fresh_ = true;
    Json& raw(const std::string& s) {
        comma();
        out_ += s;
        return *this;
    }
    void comma() {
        if (!fresh_) out_ += ',';
        fresh_ = false;
    }
};

// Unlike the text form, this writes the points of a disabled envelope too, and writes the indexes
// even when they are negative.
void envelope_json(Json& j, const char* name, const InfoEnvelope& e) {
    j.key(name).open('{').field("enabled", e.enabled).key("points").open('[');
    for (const InfoEnvelope::Point& p : e.points) j.open('{').field("tick", p.tick).field("value", p.value).close('}');
    j.close(']').field("sustain", e.sustain).field("loop_start", e.loop_start).field("loop_end", e.loop_end).close('}');
}

}  // namespace

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (char c : utf8(s)) {
        if (c == '"' || c == '\\') out += '\\', out += c;
        else if (uint8_t(c) < 0x20) out += "\\u00" + hex(uint8_t(c), 2).substr(2);
        else out += c;
    }
    return out + '"';
}

std::string info_text(const ModuleInfo& m) {
    std::string t;
    auto line = [&](const std::string& label, const std::string& text) {
        std::string l = label;
        // Pads the label to 13 columns so that the texts line up; a label of 13 characters or more
        // still gets one space.
        l.resize(std::max<size_t>(l.size() + 1, 13), ' ');
        t += l + text + "\n";
    };
    line("format", m.format + (m.format == "XM" ? " version " + hex(m.version, 4) : ""));
    // The names on a line of their own are shown as they are: quoting them
    // would double a title that has quotes of its own.
    line("song", m.song_name.empty() ? std::string("(no name)") : printable(m.song_name));
    if (!m.tracker.empty()) line("tracker", printable(m.tracker));
    line("channels", std::to_string(m.channels));
    line("speed", std::to_string(m.speed) + " ticks per row, tempo " + std::to_string(m.tempo));
    std::string mode = m.linear ? "linear" : "period";
    // Only period_min is tested before both are read, so whoever fills a ModuleInfo must set the
    // two together; info_json relies on the same.
    if (m.period_min) mode += ", periods " + std::to_string(*m.period_min) + " to " + std::to_string(*m.period_max);
    line("frequencies", mode);
    std::string orders;
    for (uint8_t o : m.orders) orders += " " + std::to_string(o);
    line("orders", std::to_string(m.song_length) + ", restart at " + std::to_string(m.restart) + ":" + orders);
    if (m.format == "VEK")
        line("sample data", std::to_string(m.sample_bytes_8bit) + " bytes 8-bit, " + std::to_string(m.sample_words_16bit) +
                                " words 16-bit" + (m.delta ? ", delta-coded" : "") + "; " +
                                std::to_string(m.card_bytes) + " bytes reach the card");
    else if (!m.card_map.empty())
        line("sample data", std::to_string(m.sample_bytes_8bit) + " bytes 8-bit, " +
                                std::to_string(m.sample_words_16bit) + " words 16-bit when converted; " +
                                std::to_string(m.card_bytes) + " bytes reach the card");

    t += "patterns\n";
    for (const InfoPattern& p : m.patterns)
        t += "  " + std::to_string(p.number) + ": " + std::to_string(p.rows) + " rows, " + std::to_string(p.events) +
             " events\n";
    t += "instruments\n";
    for (const InfoInstrument& i : m.instruments) {
        t += "  " + std::to_string(i.number) + " " + quoted(i.name) + ": " + std::to_string(i.samples.size()) +
             (i.samples.size() == 1 ? " sample" : " samples") + ", fade-out " + std::to_string(i.fadeout) + "\n";
        // Without samples, the envelopes and the auto-vibrato are left out of the text; the JSON
        // still has them.
        if (i.samples.empty()) continue;
        t += "    volume envelope   " + envelope_text(i.volume_envelope) + "\n";
        t += "    panning envelope  " + envelope_text(i.panning_envelope) + "\n";
        t += "    auto-vibrato      type " + std::to_string(i.vibrato.type) + ", sweep " +
             std::to_string(i.vibrato.sweep) + ", depth " + std::to_string(i.vibrato.depth) + ", rate " +
             std::to_string(i.vibrato.rate) + "\n";
        for (const InfoSample& s : i.samples) {
            t += "    sample " + std::to_string(s.number) + " " + quoted(s.name) + ": " + std::to_string(s.points) +
                 " points " + (s.sixteen_bit ? "16-bit" : "8-bit");
            if (s.loop != "none")
                t += ", " + s.loop + " loop " + std::to_string(s.loop_start) + " to " + std::to_string(s.loop_end);
            t += ", volume " + std::to_string(s.volume) + ", panning " + std::to_string(s.panning) +
                 ", relative pitch " + std::to_string(s.relative_pitch);
            // relative_note stands for finetune as well, so both must be set or neither.
            // describe_vek sets neither.
            if (s.relative_note)
                t += " (note " + std::to_string(*s.relative_note) + ", finetune " + std::to_string(*s.finetune) + ")";
            if (s.on_card)
                t += ", card bytes " + hex(card_byte(s.card_start, s.sixteen_bit), 5) + " loop " +
                     hex(card_byte(s.card_loop_start, s.sixteen_bit), 5) + " end " +
                     hex(card_byte(s.card_end, s.sixteen_bit), 5);
            t += "\n";
        }
    }
    if (!m.card_map.empty()) {
        t += "card memory map (byte offsets)\n";
        // The half-open end is shown as the last byte inside the region, so 100 to 151 prints as
        // 0x00064-0x00096.
        for (const InfoMemoryRegion& r : m.card_map)
            t += "  " + hex(r.begin, 5) + "-" + hex(r.end - 1, 5) + "  " + printable(r.what) + "\n";
    }
    if (!m.notes.empty()) {
        t += "notes\n";
        for (const std::string& n : m.notes) t += "  " + printable(n) + "\n";
    }
    return t;
}

// Writes the same data for programs: the numbers stay raw, names keep their control characters in
// escaped form, and optional values drop their keys when absent.
std::string info_json(const ModuleInfo& m) {
    Json j;
    j.open('{').field("format", m.format).field("song_name", m.song_name);
    if (m.format == "XM") j.field("tracker", m.tracker).field("version", m.version);
    j.field("channels", m.channels).field("song_length", m.song_length).field("restart", m.restart);
    j.field("speed", m.speed).field("tempo", m.tempo).field("linear", m.linear).field("flags", m.flags);
    if (m.period_min) j.field("period_min", *m.period_min).field("period_max", *m.period_max);
    if (!m.initial_panning.empty()) {
        j.key("initial_panning").open('[');
        for (uint8_t p : m.initial_panning) j.value(int64_t(p));
        j.close(']');
    }
    j.key("orders").open('[');
    for (uint8_t o : m.orders) j.value(int64_t(o));
    j.close(']');
    j.key("patterns").open('[');
    for (const InfoPattern& p : m.patterns)
        j.open('{').field("number", p.number).field("rows", p.rows).field("events", p.events).close('}');
    j.close(']');
    j.key("instruments").open('[');
    for (const InfoInstrument& i : m.instruments) {
        j.open('{').field("number", i.number).field("name", i.name).field("fadeout", i.fadeout);
        j.key("auto_vibrato").open('{').field("type", i.vibrato.type).field("sweep", i.vibrato.sweep);
        j.field("depth", i.vibrato.depth).field("rate", i.vibrato.rate).close('}');
        envelope_json(j, "volume_envelope", i.volume_envelope);
        envelope_json(j, "panning_envelope", i.panning_envelope);
        j.key("note_to_sample").open('[');
        for (uint8_t s : i.note_to_sample) j.value(int64_t(s));
        j.close(']');
        j.key("samples").open('[');
        for (const InfoSample& s : i.samples) {
            j.open('{').field("number", s.number).field("name", s.name).field("points", s.points);
            j.field("sixteen_bit", s.sixteen_bit).field("loop", s.loop).field("loop_start", s.loop_start);
            j.field("loop_end", s.loop_end).field("volume", s.volume).field("panning", s.panning);
            j.field("relative_pitch", s.relative_pitch);
            if (s.relative_note) j.field("relative_note", *s.relative_note).field("finetune", *s.finetune);
            // The key is written before the choice, so each sample has a "card" entry, either an
            // object or null. The object gives the addresses as stored and also as byte offsets.
            j.key("card");
            if (s.on_card)
                j.open('{')
                    .field("start", s.card_start)
                    .field("loop_start", s.card_loop_start)
                    .field("end", s.card_end)
                    .field("start_byte", card_byte(s.card_start, s.sixteen_bit))
                    .field("loop_start_byte", card_byte(s.card_loop_start, s.sixteen_bit))
                    .field("end_byte", card_byte(s.card_end, s.sixteen_bit))
                    .close('}');
            else
                j.null();
            j.close('}');
        }
        j.close(']').close('}');
    }
    j.close(']');
    j.field("delta", m.delta).field("sample_bytes_8bit", m.sample_bytes_8bit);
    j.field("sample_words_16bit", m.sample_words_16bit).field("card_bytes", m.card_bytes);
    j.key("card_map").open('[');
    for (const InfoMemoryRegion& r : m.card_map)
        j.open('{').field("begin", r.begin).field("end", r.end).field("what", r.what).close('}');
    j.close(']');
    j.key("notes").open('[');
    for (const std::string& n : m.notes) j.value(n);
    j.close(']');
    j.close('}');
    return j.str() + "\n";
}

}  // namespace vek::format
