/*
 * Interpolates by Lagrange weights over one frame index spanning both buffers. render() steps
 * through output times, value_at() picks a window of frames for each, and time_of() and frame()
 * hide which buffer and rate an index belongs to. The buffers are held by reference and must
 * outlive the object.
 */
#include "audio/rate_splice.h"

#include <algorithm>
#include <cmath>

#include "audio/sink.h"

namespace vek::audio {

namespace {

constexpr int64_t kPoints = 6;  // frames per interpolation: a quintic

}  // namespace

RateSplice::RateSplice(const std::vector<float>& before, double before_rate, const std::vector<float>& after,
                       double after_rate)
    : before_(before),
      before_rate_(before_rate),
      after_(after),
      after_rate_(after_rate),
      first_(-int64_t(before.size() / kChannels)),
      end_(int64_t(after.size() / kChannels)) {}

std::vector<float> RateSplice::render(double start_seconds, size_t frames, double rate) const {
    std::vector<float> out(frames * kChannels);
    for (size_t i = 0; i < frames; ++i) value_at(start_seconds + double(i) / rate, out.data() + i * kChannels);
    return out;
}

double RateSplice::time_of(int64_t j) const {
    return j < 0 ? double(j) / before_rate_ : double(j) / after_rate_;
}

// With 100 frames before, first_ is -100, so j = -100 reads index 0 and j = -1 index 99.
const float* RateSplice::frame(int64_t j) const {
    return j < 0 ? &before_[size_t(j - first_) * kChannels] : &after_[size_t(j) * kChannels];
}

void RateSplice::value_at(double seconds, float* out) const {
    out[0] = out[1] = 0.0f;
    if (first_ == end_) return;  // nothing on either side: silence
    if (seconds <= time_of(first_) || seconds >= time_of(end_ - 1)) {
        std::copy_n(frame(seconds <= time_of(first_) ? first_ : end_ - 1), kChannels, out);
        return;
    }
    // The last frame at or before the time, then the six around it.
    const int64_t at = seconds < 0.0 ? int64_t(std::floor(seconds * before_rate_))
                                     : int64_t(std::floor(seconds * after_rate_));
    // For at = 10 the window is frames 8 to 13; if end_ is 12, hi stops there and lo moves back to
    // 6.
    int64_t lo = std::max(first_, at - (kPoints / 2 - 1));
    const int64_t hi = std::min(end_, lo + kPoints);
    lo = std::max(first_, hi - kPoints);
    double sum[kChannels] = {};
    for (int64_t i = lo; i < hi; ++i) {
        // The weight is 1 at frame i's time and 0 at the other frames' times, uneven spacing
        // included.
        double weight = 1.0;
        for (int64_t m = lo; m < hi; ++m) {
            if (m != i) weight *= (seconds - time_of(m)) / (time_of(i) - time_of(m));
        }
        const float* f = frame(i);
        for (size_t c = 0; c < kChannels; ++c) sum[c] += weight * f[c];
    }
    for (size_t c = 0; c < kChannels; ++c) out[c] = float(sum[c]);
}

}  // namespace vek::audio
