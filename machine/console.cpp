/*
 * Passes characters to a host writer or, when there is none, gathers them in a string that keeps
 * control characters as they came. The screen is not stored: it is worked out afresh from that
 * string on each request, by replaying every character.
 */
#include "machine/console.h"

#include <vector>

namespace vek::machine {

Console::Console() = default;
Console::Console(std::unique_ptr<LineWriter> host) : host_(std::move(host)) {}

// A cursor still hidden is shown again before the last flush, so the host's terminal is not left
// without one.
Console::~Console() {
    if (!host_) return;
    if (!cursor_visible_) host_->set_cursor_visible(true);
    host_->flush();
}

void Console::put(char c) {
    if (host_) host_->put(c);
    else captured_ += c;
}

void Console::set_cursor_visible(bool visible) {
    cursor_visible_ = visible;
    if (host_) host_->set_cursor_visible(visible);
}

void Console::flush() {
    if (host_) host_->flush();
}

std::string Console::screen() const { return screen_text(captured_); }

std::string screen_text(std::string_view characters) {
    std::vector<std::string> lines(1);
    size_t row = 0, column = 0;
    for (char c : characters) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            if (++row == lines.size()) lines.emplace_back();
        } else if (c == '\b') {
            if (column) --column;
        } else {
            std::string& line = lines[row];
            // LF keeps the column, so a row can be shorter than the cursor's position: "ab\ncd"
            // pads the second row with two blanks before "cd".
            if (line.size() <= column) line.resize(column + 1, ' ');
            line[column++] = c;
        }
    }
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

}  // namespace vek::machine
