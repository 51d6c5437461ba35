/*
 * Draws a one-line progress bar by returning to the start of the line with '\r' and writing over
 * it. update() asks due() first, then pads its line to the widest one drawn so far, and finish()
 * blanks that same width. The destructor calls finish(), so leaving the scope by an exception
 * clears the bar too.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace vek::cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr uint32_t kBarCells = 30;

}  // namespace

std::string progress_bar(double done, double total, uint32_t cells) {
    const double fraction = total > 0 ? std::clamp(done / total, 0.0, 1.0) : 0.0;
    // Rounded down so that the bar does not look full early: 0.99 of 30 cells is 29.7, drawn as
    // 29.
    const uint32_t full = uint32_t(std::floor(fraction * cells));
    std::string bar = "[" + std::string(full, '#') + std::string(cells - full, '.') + "]";
    char percent[8];
    std::snprintf(percent, sizeof percent, " %3u%%", unsigned(std::floor(fraction * 100.0)));
    return bar + percent;
}

bool stderr_is_terminal(const std::ostream& err) {
    return err.rdbuf() == std::cerr.rdbuf() && ::isatty(STDERR_FILENO) == 1;
}

std::string clock_text(double seconds) {
    // The negated test turns NaN into 0 as well as negative values.
    if (!(seconds > 0)) seconds = 0;
    // Rounding to tenths before splitting lets the carry reach the minutes: 59.96 gives 600
    // tenths, shown as 1:00.0 and not 0:60.0.
    const uint64_t tenths = uint64_t(std::llround(seconds * 10.0));
    const uint64_t s = tenths / 10, hours = s / 3600, minutes = (s / 60) % 60;
    char text[32];
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%llu", (unsigned long long)hours,
                      (unsigned long long)minutes, (unsigned long long)(s % 60), (unsigned long long)(tenths % 10));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu.%llu", (unsigned long long)minutes,
                      (unsigned long long)(s % 60), (unsigned long long)(tenths % 10));
    }
    return text;
}

Progress::Progress(std::ostream& err, bool enabled, std::string label)
    : err_(err), enabled_(enabled), label_(std::move(label)) {}

Progress::~Progress() { finish(); }

bool Progress::due() const {
    return enabled_ && (!drawn_ || std::chrono::steady_clock::now() - last_ >= kRedrawInterval);
}

void Progress::update(double done, double total, const std::string& text) {
    if (!due()) return;
    last_ = std::chrono::steady_clock::now();
    std::string line = label_ + " " + progress_bar(done, total, kBarCells);
    if (!text.empty()) line += "  " + text;
    // Blank out whatever a longer earlier line left behind.
    const size_t width = line.size();
    if (width < width_) line += std::string(width_ - width, ' ');
    width_ = std::max(width_, width);
    err_ << '\r' << line << std::flush;
    drawn_ = true;
}

void Progress::finish() {
    if (!enabled_ || !drawn_) return;
    err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
    // A second call, such as the destructor's after an explicit one, then writes nothing.
    drawn_ = false;
}

}  // namespace vek::cli
