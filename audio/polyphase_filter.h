// The low-pass filter of a rate conversion by an exact ratio of whole
// numbers: up by `up`, down by `down`. Conceptually the input is raised to
// up x its rate (zeros between the frames), filtered, and every down-th
// frame kept; the filter is stored as its up phases, each the taps that
// meet real input frames for one output position, so that an output frame
// is one dot product of `taps` coefficients with `taps` consecutive input
// frames. Output frames k and k + up have the same phase.
//
// The filter is the one of RateFilterPrototype, sampled at the raised rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "audio/rate_filter_prototype.h"

namespace vek::audio {

// Output rate / input rate as a fraction in lowest terms.
struct ExactRatio {
    uint64_t up = 1;
    uint64_t down = 1;
    bool operator==(const ExactRatio&) const = default;
};

// The ratio of the rates where the input rate is a whole number of hertz
// divided by a small whole number (the card's 617400 / voices is) and the
// output rate is whole; none otherwise.
std::optional<ExactRatio> exact_ratio(double input_rate, double output_rate);

class PolyphaseFilter {
  public:
    // Taps per phase are a whole number of these (the vector width).
    static constexpr size_t kTapGroup = 8;
    // The largest table of coefficients set up; a ratio that needs more is
    // left to a general converter.
    static constexpr size_t kMostCoefficients = size_t(1) << 20;
    // Taps per phase of every upward conversion (the lower rate is the
    // input's, so the filter's length in input frames is the same for all):
    // the inner loop has a form unrolled for it.
    static constexpr size_t kUpwardTaps = RateFilterPrototype::kWidth;
    static_assert(kUpwardTaps % kTapGroup == 0);

    // The filter for a ratio, designed on first use and shared after
    // (the same ratio comes back song after song); none when its table
    // would be larger than kMostCoefficients.
    static std::shared_ptr<const PolyphaseFilter> for_ratio(ExactRatio ratio);

    // Designs the filter (use for_ratio(), which keeps it).
    explicit PolyphaseFilter(ExactRatio ratio);
    PolyphaseFilter(const PolyphaseFilter&) = delete;
    PolyphaseFilter& operator=(const PolyphaseFilter&) = delete;
    // Taps per phase the design needs for a ratio.
    static size_t taps_for(ExactRatio ratio);

    ExactRatio ratio() const { return ratio_; }
    size_t taps() const { return taps_; }
    // The coefficients for output frame k, in row k % up, to be multiplied
    // with `taps` consecutive input frames, oldest first, of which the newest
    // (the last) is input frame floor((k * down + center) / up). The rows
    // are stored in the order the output frames take them, so a conversion
    // reads the table straight through.
    const float* row(size_t r) const { return rows_ + r * taps_; }
    // How far the newest input frame moves from an output frame in row r
    // to the next output frame: steps()[r], for all up rows.
    const uint32_t* steps() const { return steps_.data(); }
    // The filter's delay in steps of the raised rate: output frame k lies
    // at input time k * down / up exactly.
    uint64_t center() const { return center_; }

  private:
    ExactRatio ratio_;
    size_t taps_;
    uint64_t center_;
    std::vector<float> coefficients_;  // up rows of taps, and room to align them
    float* rows_;                      // the first row, on a cache line: no load of a row spans two
    std::vector<uint32_t> steps_;      // up
};

}  // namespace vek::audio
