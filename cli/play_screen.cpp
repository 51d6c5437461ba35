/*
 * Lays out the play screen as plain lines of limited width and writes them over the last ones.
 * screen_lines stacks a title line, wrapped status fields, an optional message, a body and a key
 * hint, where the body is the help, the pattern rows or the channels, in that order of preference.
 * ScreenWriter only remembers how many lines it drew last and uses that to move back up, so a line
 * that wrapped on the terminal would make it start too low.
 */
#include "cli/play_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "cli/progress.h"

namespace vek::cli {

namespace {

constexpr size_t kInstrumentColumns = 14;
constexpr size_t kLongestBar = 32;
constexpr uint32_t kChannelsPerGroup = 10;

// UTF-8 bytes of the form 10xxxxxx go on with a character, so they take no column.
bool continuation_byte(char c) { return (uint8_t(c) & 0xC0) == 0x80; }

std::string number(uint32_t n) { return std::to_string(n); }

std::string hex2(uint8_t v) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", unsigned(v));
    return text;
}

// Words laid into lines of at most `width` columns, two blanks apart; a
// word wider than a line is cut.
std::vector<std::string> wrap(const std::vector<std::string>& words, size_t width) {
    std::vector<std::string> lines;
    std::string line;
    for (const std::string& w : words) {
        const std::string word = fit_width(w, width);
        if (line.empty()) {
            line = word;
        } else if (display_width(line) + 2 + display_width(word) <= width) {
            line += "  " + word;
        } else {
            lines.push_back(line);
            line = word;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string padded(std::string_view text, size_t width) {
    std::string s = fit_width(text, width);
    s.append(width - display_width(s), ' ');
    return s;
}

std::string bar(double level, size_t cells, bool utf8) {
    static constexpr std::string_view kEighths[9] = {" ", "\u258F", "\u258E", "\u258D", "\u258C",
                                                     "\u258B", "\u258A", "\u2589", "\u2588"};
    const double filled = std::clamp(level, 0.0, 1.0) * double(cells);
    std::string s;
    for (size_t i = 0; i < cells; ++i) {
        // Each cell shows its own share of the filled length: level 0.5 over 5 cells fills 2.5,
        // which gives two full cells, a half one and two blank, or ### in ASCII, where a half
        // counts as full.
        const double part = std::clamp(filled - double(i), 0.0, 1.0);
        if (utf8) s += kEighths[size_t(std::lround(part * 8))];
        else s += part >= 0.5 ? '#' : (i == 0 || part > 0 ? '.' : ' ');
    }
    return s;
}

std::string channel_line(const ChannelLine& c, size_t width, bool utf8) {
    char head[8];
    std::snprintf(head, sizeof head, "%2u ", c.number);
    std::string line = head;
    if (c.muted) return fit_width(line + "(muted)", width);
    line += padded(c.instrument, kInstrumentColumns) + " " + padded(c.note.empty() ? "---" : c.note, 3) + " ";
    // For channel numbers below 100 the text so far takes 22 columns, so a width of 40 leaves 18
    // for the bar, and a width of 22 or less has none.
    if (display_width(line) >= width) return fit_width(line, width);
    return line + bar(c.level, std::min(kLongestBar, width - display_width(line)), utf8);
}

}  // namespace

size_t display_width(std::string_view text) {
    size_t n = 0;
    for (char c : text) n += continuation_byte(c) ? 0 : 1;
    return n;
}

std::string fit_width(std::string_view text, size_t width) {
    size_t columns = 0, end = 0;
    for (; end < text.size(); ++end) {
        // The width is tested only at the start of a character, so the last one kept keeps all its
        // bytes.
        if (continuation_byte(text[end])) continue;
        if (columns == width) break;
        ++columns;
    }
    return std::string(text.substr(0, end));
}

std::string position_text(double seconds, double total_seconds) {
    return total_seconds < 0 ? clock_text(seconds) : clock_text(seconds) + " / " + clock_text(total_seconds);
}

std::vector<std::string> screen_lines(const ScreenModel& m, uint32_t width, uint32_t height, bool utf8) {
    width = std::max<uint32_t>(width, 10);
    height = std::max<uint32_t>(height, 3);
    std::vector<std::string> lines;

    std::string head = m.song_count > 1 ? number(m.song_index + 1) + "/" + number(m.song_count) + "  " : "";
    head += m.file;
    if (!m.title.empty()) head += "  " + m.title;  // as it is: a title may have quotes of its own
    lines.push_back(fit_width(head, width));

    std::vector<std::string> fields = {
        position_text(m.seconds, m.total_seconds) + (m.paused ? "  paused" : ""),
        "order " + number(m.order) + "/" + number(m.song_length),
        "pattern " + number(m.pattern),
        "row " + number(m.row) + "/" + number(m.pattern_rows),
        "speed " + number(m.speed) + " tempo " + number(m.tempo),
        "sync " + hex2(m.sync),
        "volume " + number(m.volume_percent) + "%",
    };
    for (const std::string& l : wrap(fields, width)) lines.push_back(l);
    if (!m.message.empty()) lines.push_back(fit_width(m.message, width));

    const std::string hint = "h: keys";
    // Rows left for the body, the hint line kept.
    const size_t room = height > lines.size() + 1 ? height - lines.size() - 1 : 0;
    std::vector<std::string> body;
    if (m.show_help) {
        for (const std::string& h : m.help) body.push_back(fit_width(h, width));
    } else if (m.show_pattern) {
        for (size_t i = 0; i < m.pattern_lines.size(); ++i)
            body.push_back(fit_width((i == m.pattern_current ? "> " : "  ") + m.pattern_lines[i], width));
        // Keep the current row in the middle of what fits.
        if (body.size() > room && room > 0) {
            // With 64 rows and room for 20, current row 40 gives a first row of 30. Near the ends
            // the window stops: row 60 gives 44, not 50, and row 5 gives 0.
            const size_t first = std::min(body.size() - room, size_t(m.pattern_current) > room / 2
                                                                  ? size_t(m.pattern_current) - room / 2
                                                                  : size_t(0));
            body = std::vector<std::string>(body.begin() + std::ptrdiff_t(first),
                                            body.begin() + std::ptrdiff_t(first + room));
        }
    } else {
        const size_t n = m.channels.size();
        size_t first = 0, shown = std::min(n, room);
        if (shown < n && shown > 1) {
            --shown;  // a line tells which channels are in view
            const size_t group_first = std::min<size_t>(size_t(m.channel_group) * kChannelsPerGroup, n - 1);
            // 32 channels in room for 20 show 19 and the range line. Group 3 starts at index 30,
            // but first is held to 13, so the view stays full and ends with channel 32.
            first = std::min(group_first, n - shown);
        }
        for (size_t i = first; i < first + shown; ++i) body.push_back(channel_line(m.channels[i], width, utf8));
        if (shown < n && shown > 0)
            body.push_back(fit_width("channels " + number(uint32_t(first + 1)) + "-" + number(uint32_t(first + shown)) +
                                         " of " + number(uint32_t(n)) + " ([ ] move)",
                                     width));
    }
    // The help may be longer than the room, and with room for one channel the range line does not
    // fit either.
    if (body.size() > room) body.resize(room);
    lines.insert(lines.end(), body.begin(), body.end());
    lines.push_back(fit_width(hint + "  digits: channels " + number(m.channel_group * kChannelsPerGroup + 1) + "-" +
                                  number(m.channel_group * kChannelsPerGroup + kChannelsPerGroup),
                              width));
    // On a low terminal the lines above the body can fill the height by themselves; the hint is
    // then what goes first.
    if (lines.size() > height) lines.resize(height);
    return lines;
}

void ScreenWriter::draw(const std::vector<std::string>& lines) {
    std::string out = "\r";
    // The cursor rests on the last drawn line, so after 5 lines it goes up 4. With one line the
    // sequence is left out, since terminals take a count of 0 as 1.
    if (drawn_lines_ > 1) out += "\x1b[" + std::to_string(drawn_lines_ - 1) + "A";
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += "\r\n";
        out += lines[i] + "\x1b[K";
    }
    out += "\x1b[J";  // what the last draw had below
    out_ << out << std::flush;
    drawn_lines_ = lines.size();
}

void ScreenWriter::finish() {
    if (drawn_lines_ > 0) out_ << "\r\n" << std::flush;
    // With the count at zero, a second finish writes nothing and a later draw starts where the
    // cursor is.
    drawn_lines_ = 0;
}

}  // namespace vek::cli
