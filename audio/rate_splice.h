// The signal around a change of the input rate, seen as one: the last
// frames before the change (at the old rate, the last one 1 / old rate
// before the change) and the first frames after it (at the new rate, the
// first one at the change). Values between the frames come from the
// polynomial through the six nearest frames, whatever their spacing, and
// beyond both ends the end frames are held. It lets the conversion at the
// old rate run on a little past the change, and the one at the new rate
// start a little before it, so the two can be crossfaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::audio {

class RateSplice {
  public:
    // Interleaved stereo frames; either side may be empty (silence if both are).
    RateSplice(const std::vector<float>& before, double before_rate, const std::vector<float>& after,
               double after_rate);

    // Frames at the given rate, the first one at start_seconds from the change.
    std::vector<float> render(double start_seconds, size_t frames, double rate) const;

  private:
    // Frame j of the joined signal: j < 0 before the change, j >= 0 after.
    double time_of(int64_t j) const;
    const float* frame(int64_t j) const;
    void value_at(double seconds, float* out) const;

    const std::vector<float>& before_;
    double before_rate_;
    const std::vector<float>& after_;
    double after_rate_;
    int64_t first_ = 0;  // -(frames before)
    int64_t end_ = 0;    // frames after
};

}  // namespace vek::audio
