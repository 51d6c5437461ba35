// The console of the virtual PC: what the program writes with direct
// console output, character by character, line ends untranslated.
//
// Either captured (every character kept, and the screen it would show) or
// passed to a LineWriter for the host's standard output.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "machine/line_writer.h"

namespace vek::machine {

class Console {
  public:
    // A capturing console.
    Console();
    // A console on the host: the writer draws what the program writes.
    explicit Console(std::unique_ptr<LineWriter> host);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void put(char c);
    // The video BIOS's cursor shape: shown or hidden.
    void set_cursor_visible(bool visible);
    bool cursor_visible() const { return cursor_visible_; }
    // Draws whatever the host writer still holds back.
    void flush();

    bool capturing() const { return !host_; }
    // Every character written (capturing console only).
    const std::string& captured() const { return captured_; }
    // The captured text as a screen shows it: CR returns to the start of the
    // line and overwrites, LF moves down a line.
    std::string screen() const;

  private:
    std::unique_ptr<LineWriter> host_;
    std::string captured_;
    bool cursor_visible_ = true;
};

// How a text console shows these characters: lines joined by '\n'. CR
// returns to column 0, LF moves down keeping the column (as the DOS console
// does), BS moves back one column; anything else is written at the cursor,
// overwriting.
std::string screen_text(std::string_view characters);

}  // namespace vek::machine
