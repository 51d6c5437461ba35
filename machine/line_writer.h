// Draws the program's console output on the host's standard output without
// flooding it: the program may rewrite a line (CR, then the same line
// again) thousands of times a second, but the host only sees a line again
// when its content changed, and such redraws at most every kRedrawInterval
// of wall time. New text added at the end of a line, and every line end,
// goes out at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vek::machine {

class LineWriter {
  public:
    using Output = std::function<void(std::string_view)>;
    using WallClock = std::function<int64_t()>;  // monotonic milliseconds

    static constexpr int64_t kRedrawInterval = 40;  // ms

    using CursorNote = std::function<void(bool visible)>;

    // terminal: the output is a terminal (the cursor is shown and hidden by
    // escapes); on_cursor hears of every cursor change that went out.
    LineWriter(Output output, bool terminal, WallClock clock, CursorNote on_cursor = {});
    ~LineWriter();

    void put(char c);
    void set_cursor_visible(bool visible);
    // Draws a held-back change now.
    void flush();
    bool terminal() const { return terminal_; }

  private:
    void show(bool force);
    void redraw();

    Output output_;
    bool terminal_;
    WallClock clock_;
    CursorNote on_cursor_;
    std::string line_;      // the program's current line
    size_t column_ = 0;     // the program's cursor column in it
    std::string shown_;     // what the host shows of the current line
    int64_t last_redraw_ = INT64_MIN / 2;
};

// A writer on the process's standard output; marks the host terminal's
// cursor state so that every exit path can restore it.
std::unique_ptr<LineWriter> stdout_line_writer();

}  // namespace vek::machine
