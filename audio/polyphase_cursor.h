// Where the next output frame of a polyphase conversion stands, as
// pointers, for the forms of the inner loop: its row of the filter and its
// first input frame (the oldest its taps meet) in the interleaved input;
// stepped on frame by frame without a multiplication.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/polyphase_filter.h"
#include "audio/polyphase_kernel.h"

namespace vek::audio {

class PolyphaseCursor {
  public:
    PolyphaseCursor(const PolyphaseFilter& filter, const float* input, const PolyphasePosition& at, size_t taps)
        : rows_(filter.row(0)),
          steps_(filter.steps()),
          up_(size_t(filter.ratio().up)),
          down_(ptrdiff_t(filter.ratio().down)),
          taps_(taps),
          row_(size_t(at.row)),
          coefficients_(filter.row(row_)),
          origin_(input),
          frames_(input + 2 * (at.newest - int64_t(taps) + 1)) {}

    const float* coefficients() const { return coefficients_; }
    // The output frame's first input frame, left then right.
    const float* frames() const { return frames_; }
    void advance() {
        frames_ += 2 * ptrdiff_t(steps_[row_]);
        coefficients_ += taps_;
        if (++row_ == up_) row_ = 0, coefficients_ = rows_;
    }
    // Past n whole periods of up frames (each moves down input frames on).
    void skip_periods(size_t n) { frames_ += 2 * ptrdiff_t(n) * down_; }
    PolyphasePosition position() const { return {row_, (frames_ - origin_) / 2 + int64_t(taps_) - 1}; }

  private:
    const float* rows_;
    const uint32_t* steps_;
    size_t up_;
    ptrdiff_t down_;
    size_t taps_, row_;
    const float* coefficients_;
    const float* origin_;
    const float* frames_;
};

}  // namespace vek::audio
