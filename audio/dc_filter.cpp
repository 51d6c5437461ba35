#include "audio/dc_filter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

#include "audio/sample_convert.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define VEK_DC_FILTER_AVX2 1
#endif

namespace vek::audio {

namespace {

// With u[n] = gain * (x[n] - x[n-1]), the filter is y[n] = u[n] + pole * y[n-1].
// For a group of eight frames after frame -1 that is
//   y[n] = v[n] + pole^(n+1) * y[-1],  v[n] = sum(pole^k * u[n-k], k = 0..n),
// where v depends on the group's input only: it is built by doubling (one
// frame back, two, four), two frames per vector, and only the last step
// waits for the group before. Card samples are taken unscaled (exact in
// float), with the scale in the gain.

struct Coefficients {
    float gain;
    const float* powers;  // powers[2k] = pole^(k+1)
};

// The filter's memory in float, for the vector code.
struct Memory {
    float x[2];  // the last frame in, in the input's units
    float y[2];  // the last frame out
};

// Frames between clearing the filter's memory of inaudible remainders,
// which would otherwise decay into the slow denormal range in a silence
// (decaying by at most pole^1024 per stretch, they stay far above it).
constexpr size_t kStretch = 1024;
constexpr float kTiny = 1e-20f;

float audible(float y) { return std::fabs(y) < kTiny ? 0.0f : y; }

// Two stereo frames: left, right, left, right.
using FramePair = float __attribute__((vector_size(16)));

struct Group {
    FramePair x[4];  // eight frames of input
};

Group load_group(const float* p) {
    Group g;
    std::memcpy(g.x, p, sizeof g.x);
    return g;
}

Group load_group(const int16_t* p) {
    float x[16];
    for (size_t k = 0; k < 16; ++k) x[k] = float(p[k]);
    Group g;
    std::memcpy(g.x, x, sizeof g.x);
    return g;
}

void store(float* p, FramePair v) { std::memcpy(p, &v, sizeof v); }

// The second frame of a, then the first of b: b's frames one frame back.
FramePair frame_before(FramePair a, FramePair b) { return __builtin_shufflevector(a, b, 2, 3, 4, 5); }

FramePair second_frame_twice(FramePair a) { return __builtin_shufflevector(a, a, 2, 3, 2, 3); }

FramePair both_frames(const float* frame) { return FramePair{frame[0], frame[1], frame[0], frame[1]}; }

FramePair pair_weight(const float* powers, size_t k) {
    return FramePair{powers[4 * k], powers[4 * k], powers[4 * k + 2], powers[4 * k + 2]};
}

// Whole groups of eight frames; returns the frames done.
template <typename Sample>
size_t filter_groups(const Sample* in, float* out, size_t frames, const Coefficients& c, Memory& memory) {
    const float gain = c.gain, pole = c.powers[0], pole_2 = c.powers[2], pole_4 = c.powers[6];
    const FramePair weight[4] = {pair_weight(c.powers, 0), pair_weight(c.powers, 1), pair_weight(c.powers, 2),
                                 pair_weight(c.powers, 3)};
    const FramePair zero{};
    FramePair last_x = both_frames(memory.x);
    FramePair last_y = both_frames(memory.y);
    size_t i = 0;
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
        for (size_t ch = 2; ch < 4; ++ch) last_y[ch] = audible(last_y[ch]);
    }
    memory = Memory{{last_x[2], last_x[3]}, {last_y[2], last_y[3]}};
    return i;
}

// A stretch is filtered in its two halves at once, a group of eight frames
// of each: a vector holds two frames of the first half in its lower part
// and the two frames half a stretch later in its upper part, and every
// step above stays within the parts. The second half starts from silence
// (y[-1] = 0) and is then set right: a frame n frames into it gains
// pole^(n+1) times the first half's last output.
//
// The code is plain vector arithmetic, compiled twice: with AVX2 where the
// processor has it, and for the host's baseline (or none, as in the browser
// build). Both round every step alike, so the output does not depend on the
// processor. The helpers are always inlined, so that each copy gets them in
// its own instructions (and no 256-bit vector crosses a call).
#define VEK_INLINE inline __attribute__((always_inline))
// GCC warns that a 256-bit vector passed without AVX is passed unlike with
// it; these are never called across files, and never called at all once
// inlined.
#pragma GCC diagnostic ignored "-Wpsabi"

using Halves = float __attribute__((vector_size(32)));
using Samples4 = int16_t __attribute__((vector_size(8)));
using Samples8 = int16_t __attribute__((vector_size(16)));

VEK_INLINE Halves join(FramePair first, FramePair second) {
    return __builtin_shufflevector(first, second, 0, 1, 2, 3, 4, 5, 6, 7);
}

VEK_INLINE Halves load_halves(const float* first, const float* second) {
    FramePair a, b;
    std::memcpy(&a, first, sizeof a);
    std::memcpy(&b, second, sizeof b);
    return join(a, b);
}

VEK_INLINE Halves load_halves(const int16_t* first, const int16_t* second) {
    Samples4 a, b;
    std::memcpy(&a, first, sizeof a);
    std::memcpy(&b, second, sizeof b);
    return __builtin_convertvector(Samples8(__builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7)), Halves);
}

VEK_INLINE Halves load(const float* p) {
    Halves v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

VEK_INLINE void store(float* p, Halves v) { std::memcpy(p, &v, sizeof v); }

VEK_INLINE void store_halves(float* first, float* second, Halves v) {
    const FramePair low = __builtin_shufflevector(v, v, 0, 1, 2, 3), high = __builtin_shufflevector(v, v, 4, 5, 6, 7);
    std::memcpy(first, &low, sizeof low);
    std::memcpy(second, &high, sizeof high);
}

VEK_INLINE Halves halves_frame_before(Halves a, Halves b) {
    return __builtin_shufflevector(a, b, 2, 3, 8, 9, 6, 7, 12, 13);
}

VEK_INLINE Halves halves_second_frame_twice(Halves a) { return __builtin_shufflevector(a, a, 2, 3, 2, 3, 6, 7, 6, 7); }

VEK_INLINE Halves halves_weight(const float* powers, size_t k) {
    const float odd = powers[4 * k], even = powers[4 * k + 2];
    return Halves{odd, odd, even, even, odd, odd, even, even};
}

// Stretches of two halves of 8..kLongestHalf frames, while at least 16
// frames are left; returns the frames done.
template <typename Sample>
VEK_INLINE size_t filter_stretches(const Sample* in, float* out, size_t frames, const Coefficients& c, Memory& memory) {
    const float gain = c.gain, pole = c.powers[0], pole_2 = c.powers[2], pole_4 = c.powers[6];
    const Halves weight[4] = {halves_weight(c.powers, 0), halves_weight(c.powers, 1), halves_weight(c.powers, 2),
                              halves_weight(c.powers, 3)};
    const Halves zero{};
    size_t done = 0;
    while (frames - done >= 16) {
        const size_t half = std::min(DcFilter::kLongestHalf, (frames - done) / 16 * 8);
        const Sample* first = in + 2 * done;
        const Sample* second = first + 2 * half;
        float* first_out = out + 2 * done;
        float* second_out = first_out + 2 * half;
        // The second half's frame before is the first half's last input.
        const float* x = memory.x;
        const float x_mid[2] = {float(second[-2]), float(second[-1])};
        Halves last_x{x[0], x[1], x[0], x[1], x_mid[0], x_mid[1], x_mid[0], x_mid[1]};
        Halves last_y{memory.y[0], memory.y[1], memory.y[0], memory.y[1], 0, 0, 0, 0};
        for (size_t i = 0; i < half; i += 8) {
            Halves xs[4];
            for (size_t k = 0; k < 4; ++k) xs[k] = load_halves(first + 2 * i + 4 * k, second + 2 * i + 4 * k);
            const Halves u0 = gain * (xs[0] - halves_frame_before(last_x, xs[0]));
            const Halves u1 = gain * (xs[1] - halves_frame_before(xs[0], xs[1]));
            const Halves u2 = gain * (xs[2] - halves_frame_before(xs[1], xs[2]));
            const Halves u3 = gain * (xs[3] - halves_frame_before(xs[2], xs[3]));
            const Halves a0 = u0 + pole * halves_frame_before(zero, u0);
            const Halves a1 = u1 + pole * halves_frame_before(u0, u1);
            const Halves a2 = u2 + pole * halves_frame_before(u1, u2);
            const Halves a3 = u3 + pole * halves_frame_before(u2, u3);
            const Halves b1 = a1 + pole_2 * a0;
            const Halves b2 = a2 + pole_2 * a1;
            const Halves b3 = a3 + pole_2 * a2;
            const Halves v2 = b2 + pole_4 * a0;
            const Halves v3 = b3 + pole_4 * b1;
            const Halves before = halves_second_frame_twice(last_y);
            store_halves(first_out + 2 * i, second_out + 2 * i, a0 + weight[0] * before);
            store_halves(first_out + 2 * i + 4, second_out + 2 * i + 4, b1 + weight[1] * before);
            store_halves(first_out + 2 * i + 8, second_out + 2 * i + 8, v2 + weight[2] * before);
            last_y = v3 + weight[3] * before;
            store_halves(first_out + 2 * i + 12, second_out + 2 * i + 12, last_y);
            last_x = xs[3];
        }
        // The second half, set right by the first half's last output.
        const float carry[2] = {last_y[2], last_y[3]};
        const Halves carries{carry[0], carry[1], carry[0], carry[1], carry[0], carry[1], carry[0], carry[1]};
        for (size_t s = 0; s < 2 * half; s += 8) store(second_out + s, load(second_out + s) + load(c.powers + s) * carries);
        const float* power_half = c.powers + 2 * (half - 1);  // pole^half
        memory = Memory{{last_x[6], last_x[7]},
                        {audible(last_y[6] + power_half[0] * carry[0]), audible(last_y[7] + power_half[0] * carry[1])}};
        done += 2 * half;
    }
    return done;
}

template <typename Sample>
size_t filter_stretches_baseline(const Sample* in, float* out, size_t frames, const Coefficients& c, Memory& memory) {
    return filter_stretches(in, out, frames, c, memory);
}

#if VEK_DC_FILTER_AVX2
template <typename Sample>
__attribute__((target("avx2"))) size_t filter_stretches_avx2(const Sample* in, float* out, size_t frames,
                                                             const Coefficients& c, Memory& memory) {
    return filter_stretches(in, out, frames, c, memory);
}
#endif

std::atomic<bool> avx2_allowed{true};

#if VEK_DC_FILTER_AVX2
bool use_avx2() {
    static const bool available = __builtin_cpu_supports("avx2") != 0;
    return available && avx2_allowed.load(std::memory_order_relaxed);
}
#endif

template <typename Sample>
size_t filter_stretches_on_host(const Sample* in, float* out, size_t frames, const Coefficients& c, Memory& memory) {
#if VEK_DC_FILTER_AVX2
    if (use_avx2()) return filter_stretches_avx2(in, out, frames, c, memory);
#endif
    return filter_stretches_baseline(in, out, frames, c, memory);
}

}  // namespace

// The bilinear transform of s / (s + wc): exactly -3 dB at the cutoff, zero
// at DC, unity at half the rate.
void DcFilter::set_rate(double rate) {
    rate_ = rate;
    const double k = std::tan(std::numbers::pi * cutoff_hz_ / rate);
    pole_ = (1.0 - k) / (1.0 + k);
    gain_ = (1.0 + pole_) / 2.0;
    double power = 1.0;
    for (size_t n = 0; n < kLongestHalf; ++n) {
        power *= pole_;
        powers_[2 * n] = powers_[2 * n + 1] = float(power);
    }
}

void DcFilter::allow_avx2(bool allowed) { avx2_allowed.store(allowed, std::memory_order_relaxed); }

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

// The kept input is in full-scale units, card samples in their own. Frames
// after the last whole group go one at a time, in double.
template <typename Sample>
void DcFilter::run(const Sample* in, float* out, size_t frames) {
    constexpr float kUnit = std::is_same_v<Sample, int16_t> ? kInt16Scale : 1.0f;  // input per full scale
    size_t i = 0;
    if (frames >= 8) {
        const Coefficients c{float(gain_) / kUnit, powers_.data()};
        Memory memory{{float(last_input_[0]) * kUnit, float(last_input_[1]) * kUnit},
                      {float(last_output_[0]), float(last_output_[1])}};
        i = filter_stretches_on_host(in, out, frames, c, memory);
        i += filter_groups(in + 2 * i, out + 2 * i, frames - i, c, memory);
        for (size_t ch = 0; ch < 2; ++ch) {
            last_input_[ch] = double(memory.x[ch]) / kUnit;
            last_output_[ch] = memory.y[ch];
        }
    }
    for (; i < frames; ++i) {
        for (size_t ch = 0; ch < 2; ++ch) {
            const double x = double(in[2 * i + ch]) / kUnit;
            const double y = gain_ * (x - last_input_[ch]) + pole_ * last_output_[ch];
            last_input_[ch] = x;
            last_output_[ch] = y;
            out[2 * i + ch] = float(y);
        }
    }
    for (double& y : last_output_) {
        if (std::fabs(y) < kTiny) y = 0.0;
    }
}

}  // namespace vek::audio
