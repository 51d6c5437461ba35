#include "machine/line_writer.h"

#include <unistd.h>

#include <chrono>

#include "machine/host_terminal.h"

namespace vek::machine {

namespace {
constexpr const char* kHideCursor = "\x1b[?25l";
constexpr const char* kShowCursor = "\x1b[?25h";
}  // namespace

LineWriter::LineWriter(Output output, bool terminal, WallClock clock, CursorNote on_cursor)
    : output_(std::move(output)), terminal_(terminal), clock_(std::move(clock)), on_cursor_(std::move(on_cursor)) {}

LineWriter::~LineWriter() { flush(); }

void LineWriter::put(char c) {
    if (c == '\n') {
        // The line is done: the host gets it exactly, then the line end. The
        // DOS console keeps the column on LF; the next line is drawn padded.
        show(true);
        output_("\n");
        line_.assign(column_, ' ');  // drawn when text follows
        shown_.clear();
        return;
    }
    if (c == '\r') {
        show(false);  // the line is complete before the cursor returns
        column_ = 0;
        return;
    }
    if (c == '\b') {
        if (column_) --column_;
        return;
    }
    if (line_.size() <= column_) line_.resize(column_ + 1, ' ');
    line_[column_++] = c;
    // Mid-line the rest of the line is still the old text: a redraw waits
    // until the cursor is at the end (or returns), so no torn line shows.
    if (column_ == line_.size() || line_.compare(0, shown_.size(), shown_) == 0) show(false);
}

void LineWriter::show(bool force) {
    if (line_ == shown_) return;
    if (line_.size() > shown_.size() && line_.compare(0, shown_.size(), shown_) == 0) {
        // Only new text at the end: write it at once, the host cursor is there.
        output_(std::string_view(line_).substr(shown_.size()));
        shown_ = line_;
        return;
    }
    int64_t now = clock_();
    if (!force && now - last_redraw_ < kRedrawInterval) return;
    last_redraw_ = now;
    redraw();
}

void LineWriter::redraw() {
    // A line never gets shorter (CR overwrites, it does not erase), so the
    // new text covers all of the old.
    output_("\r" + line_);
    shown_ = line_;
}

void LineWriter::flush() { show(true); }

void LineWriter::set_cursor_visible(bool visible) {
    if (!terminal_) return;
    show(true);
    output_(visible ? kShowCursor : kHideCursor);
    if (on_cursor_) on_cursor_(visible);
}

std::unique_ptr<LineWriter> stdout_line_writer() {
    bool terminal = ::isatty(STDOUT_FILENO);
    if (terminal) host_terminal::install_handlers(false);
    auto output = [](std::string_view text) {
        while (!text.empty()) {
            ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
            if (n <= 0) return;  // output gone (a closed pipe): nothing to be done
            text.remove_prefix(size_t(n));
        }
    };
    auto clock = [] {
        return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count());
    };
    auto on_cursor = [](bool visible) { host_terminal::note_cursor_hidden(STDOUT_FILENO, !visible); };
    return std::make_unique<LineWriter>(output, terminal, clock, on_cursor);
}

}  // namespace vek::machine
