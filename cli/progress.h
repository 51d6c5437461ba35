// A progress bar on standard error for long work, drawn in place on one
// line and redrawn a few times a second. It draws nothing unless it was
// made enabled, which the tool does only when standard error is a
// terminal, so logs and pipes get no control characters.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace vek::cli {

class Progress {
  public:
    Progress(std::ostream& err, bool enabled, std::string label);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Shows done of total (any unit) with the text after the bar, unless
    // the last drawing is too recent to draw again.
    void update(double done, double total, const std::string& text = {});
    // True when update would draw now: a caller whose text costs work to
    // make asks first and skips it in between redraws.
    bool due() const;
    // Takes the bar off the line.
    void finish();

    bool enabled() const { return enabled_; }

  private:
    std::ostream& err_;
    bool enabled_;
    std::string label_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
    size_t width_ = 0;
};

// The bar itself: "[#####.....]  42%" in `cells` cells, done clamped to 0..total.
std::string progress_bar(double done, double total, uint32_t cells);

// True when the stream is the process's standard error on a terminal.
bool stderr_is_terminal(const std::ostream& err);

// m:ss.t (or h:mm:ss.t from an hour on) for a number of seconds.
std::string clock_text(double seconds);

}  // namespace vek::cli
