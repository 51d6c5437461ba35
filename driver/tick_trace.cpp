/*
 * Formats each tick snapshot as table rows, a CSV line or a JSON object and sends it to the
 * stream. The first write puts out the heading, then every write goes to the writer for the chosen
 * format. CSV and JSON share channel_values, which pairs its numbers with kChannelFields by
 * position. The CSV heading names the channels of the first record alone, so later records must
 * carry the same channels in the same order.
 */
#include "driver/tick_trace.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace vek::driver {

namespace {

// printf into a std::string; every line of the trace is short.
std::string text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string text(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, which can exceed the buffer.
    // Capping it at 255 keeps the copy inside, and a negative result gives an empty string.
    return std::string(buffer, n < 0 ? 0 : std::min<size_t>(size_t(n), sizeof buffer - 1));
}

// The per-channel columns of CSV and JSON, in order.
constexpr const char* kChannelFields[] = {
    "note",         "instrument",   "volume",       "panning",      "period",
    "key_on",       "volenv_point", "volenv_tick",  "panenv_point", "panenv_tick",
    "gus_frequency", "gus_volume",  "gus_pan",
};

std::string channel_values(const ChannelSnapshot& c, const char* separator, bool json) {
    // The order must match kChannelFields entry for entry, or values land under the wrong names.
    // int64_t holds the signed period and the unsigned 32-bit points alike.
    const int64_t values[] = {c.note,         c.instrument,   c.volume,        c.panning,    c.period,
                              c.key_on,       c.volenv_point, c.volenv_tick,   c.panenv_point,
                              c.panenv_tick,  c.gus_frequency, c.gus_volume,   c.gus_pan};
    std::string s;
    for (size_t i = 0; i < std::size(values); ++i) {
        if (i) s += separator;
        if (json) s += text("\"%s\":", kChannelFields[i]);
        s += std::to_string(values[i]);
    }
    return s;
}

// "gvol" is the global volume; "cfreq cvol cpan" are the card's values.
constexpr const char* kTableGlobals = " index     time ord row tk spd tmp gvol sy";
// The column widths here and in kTableGlobals follow the format strings in write_table; change
// them together.
constexpr const char* kTableChannel = " ch note ins vol pan     period key venv   penv   cfreq cvol cpan";

}  // namespace

// Names match exactly, in lower case; anything else gives nullopt.
std::optional<TraceFormat> trace_format_from_name(std::string_view name) {
    if (name == "table") return TraceFormat::Table;
    if (name == "csv") return TraceFormat::Csv;
    if (name == "jsonl") return TraceFormat::Jsonl;
    return std::nullopt;
}

std::string note_name(uint8_t note) {
    static const char* const kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    if (note == 0) return "---";
    if (note == 97) return "off";
    if (note > 97) return text("%3u", note);
    // Note 49 gives 48 % 12 = 0 and 48 / 12 = 4, so "C-4"; the highest, 96, gives "B-7". The
    // octave is thus always one digit.
    return std::string(kNames[(note - 1) % 12]) + char('0' + (note - 1) / 12);
}

TickTraceWriter::TickTraceWriter(std::ostream& out, TraceFormat format) : out_(out), format_(format) {}

void TickTraceWriter::write(const TickSnapshot& tick) {
    if (!heading_written_) {
        write_heading(tick);
        heading_written_ = true;
    }
    switch (format_) {
        case TraceFormat::Table: write_table(tick); break;
        case TraceFormat::Csv: write_csv(tick); break;
        case TraceFormat::Jsonl: write_jsonl(tick); break;
    }
}

// JSON Lines gets no heading, since each of its records names its own fields.
void TickTraceWriter::write_heading(const TickSnapshot& tick) {
    if (format_ == TraceFormat::Table) {
        out_ << kTableGlobals << " |" << kTableChannel << '\n';
    } else if (format_ == TraceFormat::Csv) {
        out_ << "index,time,order,row,tick,speed,tempo,global_volume,sync";
        for (const ChannelSnapshot& c : tick.channels)
            for (const char* field : kChannelFields) out_ << ",ch" << c.channel << '_' << field;
        out_ << '\n';
    }
}

void TickTraceWriter::write_table(const TickSnapshot& t) {
    const std::string globals = text("%6" PRIu64 " %8" PRId64 " %3u %3u %2u %3u %3u %4u %02X", t.index, t.time,
                                     t.order, t.row, t.tick, t.speed, t.tempo, t.global_volume, t.sync_value);
    // The tick's figures stand only on its first row; further channels get blanks of the same
    // width, which keeps the bar aligned.
    const std::string blank(globals.size(), ' ');
    // Without channels the loop below writes nothing, so the tick gets its row here.
    if (t.channels.empty()) out_ << globals << " |\n";
    bool first = true;
    for (const ChannelSnapshot& c : t.channels) {
        // The envelope columns read point/tick. Sync, frequency and card volume are hex in the
        // table but decimal in CSV and JSON. The strings behind the c_str calls live until the
        // whole statement ends.
        out_ << (first ? globals : blank) << " |"
             << text(" %2u %-4s %3u %3u %3u %10" PRId32 " %-3s %-6s %-6s  %04X %04X %4u", c.channel,
                     note_name(c.note).c_str(), c.instrument, c.volume, c.panning, c.period,
                     c.key_on ? "on" : "off", text("%u/%u", c.volenv_point, c.volenv_tick).c_str(),
                     text("%u/%u", c.panenv_point, c.panenv_tick).c_str(), c.gus_frequency, c.gus_volume,
                     c.gus_pan)
             << '\n';
        first = false;
    }
}

void TickTraceWriter::write_csv(const TickSnapshot& t) {
    out_ << text("%" PRIu64 ",%" PRId64 ",%u,%u,%u,%u,%u,%u,%u", t.index, t.time, t.order, t.row, t.tick, t.speed,
                 t.tempo, t.global_volume, t.sync_value);
    // Each channel brings its own leading comma, so a tick without channels ends cleanly after the
    // sync value.
    for (const ChannelSnapshot& c : t.channels) out_ << ',' << channel_values(c, ",", false);
    out_ << '\n';
}

void TickTraceWriter::write_jsonl(const TickSnapshot& t) {
    out_ << text("{\"index\":%" PRIu64 ",\"time\":%" PRId64
                 ",\"order\":%u,\"row\":%u,\"tick\":%u,\"speed\":%u,\"tempo\":%u,\"global_volume\":%u,"
                 "\"sync\":%u,\"channels\":[",
                 t.index, t.time, t.order, t.row, t.tick, t.speed, t.tempo, t.global_volume, t.sync_value);
    bool first = true;
    for (const ChannelSnapshot& c : t.channels) {
        // The comma goes before every object but the first, as JSON allows none after the last.
        out_ << (first ? "" : ",") << "{\"channel\":" << c.channel << ',' << channel_values(c, ",", true) << '}';
        first = false;
    }
    out_ << "]}\n";
}

}  // namespace vek::driver
