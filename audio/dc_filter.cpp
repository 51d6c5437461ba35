#include "audio/dc_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

#include "audio/sample_convert.h"

namespace vek::audio {

namespace {

// Two stereo frames: left, right, left, right.
using FramePair = float __attribute__((vector_size(16)));

// Eight frames of input as four pairs.
struct Group {
    FramePair x[4];
};

Group load_group(const float* p) {
    Group g;
    std::memcpy(g.x, p, sizeof g.x);
    return g;
}

// The card's samples as they are, unscaled: the scale goes into the gain.
Group load_group(const int16_t* p) {
    float x[16];
    for (size_t k = 0; k < 16; ++k) x[k] = float(p[k]);
    Group g;
    std::memcpy(g.x, x, sizeof g.x);
    return g;
}

void store(float* p, FramePair v) { std::memcpy(p, &v, sizeof v); }

// The second frame of a, then the first of b: one frame later than b.
FramePair frame_before(FramePair a, FramePair b) { return __builtin_shufflevector(a, b, 2, 3, 4, 5); }

FramePair second_frame_twice(FramePair a) { return __builtin_shufflevector(a, a, 2, 3, 2, 3); }

FramePair both_frames(float left, float right) { return FramePair{left, right, left, right}; }

// Frames between clearing the filter's memory of inaudible remainders,
// which would otherwise decay into the slow denormal range in a silence
// (decaying by at most pole^1024 per stretch, they stay far above it).
constexpr size_t kStretch = 1024;
constexpr float kTiny = 1e-20f;

}  // namespace

// The bilinear transform of s / (s + wc): exactly -3 dB at the cutoff, zero
// at DC, unity at half the rate.
void DcFilter::set_rate(double rate) {
    rate_ = rate;
    const double k = std::tan(std::numbers::pi * cutoff_hz_ / rate);
    pole_ = (1.0 - k) / (1.0 + k);
    gain_ = (1.0 + pole_) / 2.0;
    double power = 1.0;
    for (float& p : powers_) p = float(power *= pole_);
}

void DcFilter::process(float* interleaved, size_t frames, double rate) {
    if (frames == 0) return;
    if (rate != rate_) set_rate(rate);
    run(interleaved, interleaved, frames);
}

void DcFilter::process(const int16_t* card, float* out, size_t frames, double rate) {
    if (frames == 0) return;
    if (rate != rate_) set_rate(rate);
    run(card, out, frames);
}

// With u[n] = gain * (x[n] - x[n-1]), the filter is y[n] = u[n] + pole * y[n-1].
// For a group of eight frames after frame -1 that is
//   y[n] = v[n] + pole^(n+1) * y[-1],  v[n] = sum(pole^k * u[n-k], k = 0..n),
// where v depends on the group's input only: it is built by doubling (one
// frame back, two, four), two frames per vector, and only the last step
// waits for the group before. Card samples are taken unscaled (exact in
// float), with the scale in the gain; the kept input is in full-scale units.
// The frames after the last whole group go one at a time, in double.
template <typename Sample>
void DcFilter::run(const Sample* in, float* out, size_t frames) {
    constexpr float kUnit = std::is_same_v<Sample, int16_t> ? kInt16Scale : 1.0f;  // input per full scale
    const float gain = float(gain_) / kUnit;
    const float pole = powers_[0], pole_2 = powers_[1], pole_4 = powers_[3];
    const FramePair weight[4] = {FramePair{powers_[0], powers_[0], powers_[1], powers_[1]},
                                 FramePair{powers_[2], powers_[2], powers_[3], powers_[3]},
                                 FramePair{powers_[4], powers_[4], powers_[5], powers_[5]},
                                 FramePair{powers_[6], powers_[6], powers_[7], powers_[7]}};
    const FramePair zero{};
    size_t i = 0;
    if (frames >= 8) {
        FramePair last_x = both_frames(float(last_input_[0]) * kUnit, float(last_input_[1]) * kUnit);
        FramePair last_y = both_frames(float(last_output_[0]), float(last_output_[1]));
        while (i + 8 <= frames) {
            const size_t stretch_end = std::min(frames, i + kStretch);
            for (; i + 8 <= stretch_end; i += 8) {
                const Group g = load_group(in + 2 * i);
                const FramePair u0 = gain * (g.x[0] - frame_before(last_x, g.x[0]));
                const FramePair u1 = gain * (g.x[1] - frame_before(g.x[0], g.x[1]));
                const FramePair u2 = gain * (g.x[2] - frame_before(g.x[1], g.x[2]));
                const FramePair u3 = gain * (g.x[3] - frame_before(g.x[2], g.x[3]));
                // One frame back...
                const FramePair a0 = u0 + pole * frame_before(zero, u0);
                const FramePair a1 = u1 + pole * frame_before(u0, u1);
                const FramePair a2 = u2 + pole * frame_before(u1, u2);
                const FramePair a3 = u3 + pole * frame_before(u2, u3);
                // ...two frames back (one vector)...
                const FramePair b1 = a1 + pole_2 * a0;
                const FramePair b2 = a2 + pole_2 * a1;
                const FramePair b3 = a3 + pole_2 * a2;
                // ...four frames back (two vectors): v complete.
                const FramePair v2 = b2 + pole_4 * a0;
                const FramePair v3 = b3 + pole_4 * b1;
                const FramePair before = second_frame_twice(last_y);
                float* at = out + 2 * i;
                store(at, a0 + weight[0] * before);
                store(at + 4, b1 + weight[1] * before);
                store(at + 8, v2 + weight[2] * before);
                last_y = v3 + weight[3] * before;
                store(at + 12, last_y);
                last_x = g.x[3];
            }
            for (size_t c = 2; c < 4; ++c) {
                if (std::fabs(last_y[c]) < kTiny) last_y[c] = 0.0f;
            }
        }
        for (size_t c = 0; c < 2; ++c) {
            last_input_[c] = double(last_x[2 + c]) / kUnit;
            last_output_[c] = last_y[2 + c];
        }
    }
    for (; i < frames; ++i) {
        for (size_t c = 0; c < 2; ++c) {
            const double x = double(in[2 * i + c]) / kUnit;
            const double y = gain_ * (x - last_input_[c]) + pole_ * last_output_[c];
            last_input_[c] = x;
            last_output_[c] = y;
            out[2 * i + c] = float(y);
        }
    }
    for (double& y : last_output_) {
        if (std::fabs(y) < kTiny) y = 0.0;
    }
}

}  // namespace vek::audio
