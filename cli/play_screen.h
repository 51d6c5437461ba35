// The screen of `vek play`: what is playing and where, drawn as lines that
// fit the terminal's width and height, so that redrawing in place never
// wraps or scrolls. Building the lines is apart from writing them, so the
// layout can be tested at any size.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace vek::cli {

struct ChannelLine {
    uint32_t number = 1;     // from 1
    std::string instrument;  // name, or its number when it has none; empty when none plays
    std::string note;        // "C-4", "---"
    double level = 0;        // 0..1 of the meter's range
    bool muted = false;
};

struct ScreenModel {
    std::string file;
    std::string title;
    uint32_t song_index = 0, song_count = 1;  // from 0
    double seconds = 0;
    double total_seconds = 0;  // one pass (with the loops asked for); < 0 when not known
    uint32_t order = 0, song_length = 0, pattern = 0, row = 0, pattern_rows = 0;
    uint32_t speed = 0, tempo = 0;
    uint8_t sync = 0;
    uint32_t volume_percent = 100;
    bool paused = false;
    uint32_t channel_group = 0;  // the ten channels the digit keys mute: 10 * group + 1 ..
    std::vector<ChannelLine> channels;
    bool show_pattern = false;
    std::vector<std::string> pattern_lines;  // the rows around the current one
    uint32_t pattern_current = 0;            // index of the current row in pattern_lines
    bool show_help = false;
    std::vector<std::string> help;
    std::string message;  // a short note, such as the song ending or a refused file
};

// "m:ss.s / m:ss.s", the total left out when it is not known.
std::string position_text(double seconds, double total_seconds);

// The screen's lines, each at most `width` columns wide, at most `height`
// lines (the channels scroll to keep the group the digit keys address in
// view). With utf8 the level bars are block characters, else ASCII.
std::vector<std::string> screen_lines(const ScreenModel& model, uint32_t width, uint32_t height, bool utf8);

// Columns a UTF-8 text takes (one per character).
size_t display_width(std::string_view text);
// The text cut to at most `width` columns, at a character boundary.
std::string fit_width(std::string_view text, size_t width);

// Draws the screen in place on a terminal: each draw overwrites the last
// one from its first line, clears what the last one had below, and leaves
// the cursor on the last line, so nothing scrolls.
class ScreenWriter {
  public:
    explicit ScreenWriter(std::ostream& out) : out_(out) {}
    void draw(const std::vector<std::string>& lines);
    // Leaves the screen as it is and moves below it.
    void finish();

  private:
    std::ostream& out_;
    size_t drawn_lines_ = 0;
};

}  // namespace vek::cli
