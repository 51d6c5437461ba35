#include "audio/rate_splice.h"

#include <cmath>

#include "audio/sink.h"

namespace vek::audio {

namespace {

void lerp(const float* a, const float* b, double t, float* out) {
    for (size_t c = 0; c < kChannels; ++c) out[c] = float(a[c] + (b[c] - a[c]) * t);
}

}  // namespace

RateSplice::RateSplice(const std::vector<float>& before, double before_rate, const std::vector<float>& after,
                       double after_rate)
    : before_(before), before_rate_(before_rate), after_(after), after_rate_(after_rate) {}

std::vector<float> RateSplice::render(double start_seconds, size_t frames, double rate) const {
    std::vector<float> out(frames * kChannels);
    for (size_t i = 0; i < frames; ++i) value_at(start_seconds + double(i) / rate, out.data() + i * kChannels);
    return out;
}

void RateSplice::value_at(double seconds, float* frame) const {
    const size_t before_frames = before_.size() / kChannels;
    const size_t after_frames = after_.size() / kChannels;
    static constexpr float kSilence[kChannels] = {};
    const float* first_after = after_frames ? after_.data() : before_frames ? &before_[before_.size() - kChannels]
                                                                            : kSilence;
    if (seconds >= 0.0 || before_frames == 0) {
        if (after_frames == 0 || seconds < 0.0) return lerp(first_after, first_after, 0.0, frame);
        const double position = seconds * after_rate_;
        const size_t i = size_t(position);
        if (i + 1 >= after_frames) return lerp(&after_[(after_frames - 1) * kChannels], first_after, 0.0, frame);
        return lerp(&after_[i * kChannels], &after_[(i + 1) * kChannels], position - double(i), frame);
    }
    // Frame h of 'before' lies at (h - before_frames) / before_rate seconds.
    const double position = double(before_frames) + seconds * before_rate_;
    if (position <= 0.0) return lerp(before_.data(), before_.data(), 0.0, frame);
    const size_t i = size_t(position);
    const float* next = i + 1 < before_frames ? &before_[(i + 1) * kChannels] : first_after;
    lerp(&before_[i * kChannels], next, position - double(i), frame);
}

}  // namespace vek::audio
