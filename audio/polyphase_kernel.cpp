// Built with floating-point contraction off: a product and its sum are
// rounded apart in every form, as the vector code does them.
#include "audio/polyphase_kernel.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#define VEK_POLYPHASE_VECTORS 1
#endif

namespace vek::audio {

namespace {

constexpr size_t kLanes = PolyphaseFilter::kTapGroup;

// Where the next output frame stands, as pointers: its row of the filter
// and its first input frame (the oldest its taps meet) in the interleaved
// input; stepped on frame by frame without a multiplication.
class Cursor {
  public:
    Cursor(const PolyphaseFilter& filter, const float* input, const PolyphasePosition& at, size_t taps)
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
        coefficients_ += PolyphaseFilter::kChannelsPerTap * taps_;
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

// The sum of an output frame's channel ch, in the order every form takes
// it: eight lane sums start from the first group of eight taps' products,
// each further group's products are added to them in turn, and of the
// eight sums s the pairs are added, (s0 + s1) ... (s6 + s7), then those
// pairs' pairs, and last the two halves: ((s0 + s1) + (s2 + s3)) +
// ((s4 + s5) + (s6 + s7)). c is the row (each coefficient twice), x the
// first input frame, both interleaved alike.
inline float plain_dot(const float* c, const float* x, size_t ch, size_t taps) {
    float s[kLanes];
    for (size_t j = 0; j < kLanes; ++j) s[j] = c[2 * j + ch] * x[2 * j + ch];
    for (size_t g = kLanes; g < taps; g += kLanes) {
        for (size_t j = 0; j < kLanes; ++j) s[j] = s[j] + c[2 * (g + j) + ch] * x[2 * (g + j) + ch];
    }
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

#if VEK_POLYPHASE_VECTORS

// The vector form is plain vector arithmetic on one frame's eight lane sums
// of both channels, as the interleaved input lies (L0 R0 L1 R1 ... L7 R7):
// each group of eight taps is one multiplication and one addition of such
// vectors per frame, which AVX-512 does in one instruction and AVX2 in two.
// It is compiled for each (see run_avx512 and run_avx2); the helpers are
// always inlined, so that each copy gets them in its own instructions.
#define VEK_INLINE inline __attribute__((always_inline))
// GCC warns that a 512-bit vector passed without AVX-512 is passed unlike
// with it; these are never called across files, and never called at all
// once inlined.
#pragma GCC diagnostic ignored "-Wpsabi"

using FrameLanes = float __attribute__((vector_size(64)));  // 16 floats
using FourFrames = float __attribute__((vector_size(32)));  // [L0 R0 L1 R1 L2 R2 L3 R3]

VEK_INLINE FrameLanes load(const float* p) {
    FrameLanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The lane sums of kFrames output frames of one row: their first input
// frames start at x, x + apart frames ... kGroups > 0 fixes the number of
// tap groups at compile time (the loop is then unrolled); 0 takes it from
// the filter.
template <size_t kGroups, size_t kFrames>
VEK_INLINE void lane_sums(const float* c, const float* x, ptrdiff_t apart, size_t groups, FrameLanes* sums) {
    if constexpr (kGroups > 0) groups = kGroups;
    const float* xf[kFrames];
    for (size_t f = 0; f < kFrames; ++f) xf[f] = x + 2 * ptrdiff_t(f) * apart;
    const FrameLanes c0 = load(c);
    for (size_t f = 0; f < kFrames; ++f) sums[f] = c0 * load(xf[f]);
    for (size_t g = 1; g < groups; ++g) {
        const FrameLanes cg = load(c + 2 * g * kLanes);
        for (size_t f = 0; f < kFrames; ++f) sums[f] = sums[f] + cg * load(xf[f] + 2 * g * kLanes);
    }
}

// Of one frame's lane sums, the pairs (s0 + s1) ... (s6 + s7) of both
// channels: [p01 p45 | p23 p67], each pair left and right.
VEK_INLINE FourFrames pair_sums(FrameLanes f) {
    const FourFrames low = __builtin_shufflevector(f, f, 0, 1, 2, 3, 4, 5, 6, 7);
    const FourFrames high = __builtin_shufflevector(f, f, 8, 9, 10, 11, 12, 13, 14, 15);
    return __builtin_shufflevector(low, high, 0, 1, 8, 9, 4, 5, 12, 13) +
           __builtin_shufflevector(low, high, 2, 3, 10, 11, 6, 7, 14, 15);
}

// Of two frames a and b, the pairs' pairs: [q0123 q4567 of a | the same of b].
VEK_INLINE FourFrames quarter_sums(FrameLanes a, FrameLanes b) {
    const FourFrames pa = pair_sums(a), pb = pair_sums(b);
    return __builtin_shufflevector(pa, pb, 0, 1, 2, 3, 8, 9, 10, 11) +
           __builtin_shufflevector(pa, pb, 4, 5, 6, 7, 12, 13, 14, 15);
}

// Four frames' sums as [L0 R0 L1 R1 L2 R2 L3 R3]: the two halves of each.
VEK_INLINE FourFrames frame_sums(const FrameLanes* f) {
    const FourFrames front = quarter_sums(f[0], f[2]), rear = quarter_sums(f[1], f[3]);
    return __builtin_shufflevector(front, rear, 0, 1, 8, 9, 4, 5, 12, 13) +
           __builtin_shufflevector(front, rear, 2, 3, 10, 11, 6, 7, 14, 15);
}

// Frame i of four frames' sums.
VEK_INLINE void store_frame(float* out, FourFrames sums, size_t i) {
    const float frame[2] = {sums[2 * i], sums[2 * i + 1]};
    std::memcpy(out, frame, sizeof frame);
}

// kPeriods periods of up frames at a time: frames k, k + up ... have the
// same row, and their inputs lie down frames apart, so each coefficient
// vector serves kPeriods frames (as many as the registers hold); the rest
// four frames in a row, then one by one.
template <size_t kGroups, size_t kPeriods>
VEK_INLINE void run_vectors(const PolyphaseFilter& filter, const float* input, PolyphasePosition& at, size_t frames,
                            float* out) {
    static_assert(kPeriods % 4 == 0);
    const size_t groups = kGroups > 0 ? kGroups : filter.taps() / kLanes;
    const size_t up = size_t(filter.ratio().up);
    const ptrdiff_t down = ptrdiff_t(filter.ratio().down);
    Cursor next(filter, input, at, groups * kLanes);
    size_t k = 0;
    for (; frames - k >= kPeriods * up; k += kPeriods * up) {
        for (size_t r = 0; r < up; ++r) {
            FrameLanes f[kPeriods];
            lane_sums<kGroups, kPeriods>(next.coefficients(), next.frames(), down, groups, f);
            for (size_t q = 0; q < kPeriods; q += 4) {
                const FourFrames sums = frame_sums(f + q);
                for (size_t i = 0; i < 4; ++i) store_frame(out + 2 * (k + r + (q + i) * up), sums, i);
            }
            next.advance();
        }
        next.skip_periods(kPeriods - 1);  // the rows have come round once; the frames, kPeriods times
    }
    for (; k + 4 <= frames; k += 4) {
        FrameLanes f[4];
        for (FrameLanes& one : f) {
            lane_sums<kGroups, 1>(next.coefficients(), next.frames(), 0, groups, &one);
            next.advance();
        }
        const FourFrames sums = frame_sums(f);
        std::memcpy(out + 2 * k, &sums, sizeof sums);
    }
    for (; k < frames; ++k) {
        FrameLanes f[4];
        lane_sums<kGroups, 1>(next.coefficients(), next.frames(), 0, groups, f);
        next.advance();
        f[1] = f[2] = f[3] = f[0];
        store_frame(out + 2 * k, frame_sums(f), 0);
    }
    at = next.position();
}

// The filters of upward conversions, all of one length, have their own
// loop, unrolled for it.
template <size_t kPeriods>
VEK_INLINE void run_any_length(const PolyphaseFilter& filter, const float* input, PolyphasePosition& at, size_t frames,
                               float* out) {
    constexpr size_t kUpwardTaps = PolyphaseFilter::kUpwardTaps;
    if (filter.taps() == kUpwardTaps)
        run_vectors<kUpwardTaps / kLanes, kPeriods>(filter, input, at, frames, out);
    else
        run_vectors<0, kPeriods>(filter, input, at, frames, out);
}

// Eight frames' sums fit the registers: eight periods at a time.
__attribute__((target("avx512f"))) void run_avx512(const PolyphaseFilter& filter, const float* input,
                                                   PolyphasePosition& at, size_t frames, float* out) {
    run_any_length<8>(filter, input, at, frames, out);
}

// Half the registers: four periods at a time.
__attribute__((target("avx2"))) void run_avx2(const PolyphaseFilter& filter, const float* input, PolyphasePosition& at,
                                              size_t frames, float* out) {
    run_any_length<4>(filter, input, at, frames, out);
}

std::atomic<bool> avx512_allowed{true};
std::atomic<bool> avx2_allowed{true};

bool use_avx512() {
    static const bool available = __builtin_cpu_supports("avx512f") != 0;
    return available && avx512_allowed.load(std::memory_order_relaxed);
}

bool use_avx2() {
    static const bool available = __builtin_cpu_supports("avx2") != 0;
    return available && avx2_allowed.load(std::memory_order_relaxed);
}

#endif

}  // namespace

void polyphase_run_plain(const PolyphaseFilter& filter, const float* input, PolyphasePosition& at, size_t frames,
                         float* out) {
    const size_t taps = filter.taps();
    Cursor next(filter, input, at, taps);
    for (size_t k = 0; k < frames; ++k) {
        out[2 * k] = plain_dot(next.coefficients(), next.frames(), 0, taps);
        out[2 * k + 1] = plain_dot(next.coefficients(), next.frames(), 1, taps);
        next.advance();
    }
    at = next.position();
}

void polyphase_run(const PolyphaseFilter& filter, const float* input, PolyphasePosition& at, size_t frames,
                   float* out) {
#if VEK_POLYPHASE_VECTORS
    if (use_avx512()) return run_avx512(filter, input, at, frames, out);
    if (use_avx2()) return run_avx2(filter, input, at, frames, out);
#endif
    polyphase_run_plain(filter, input, at, frames, out);
}

#if VEK_POLYPHASE_VECTORS
void allow_polyphase_avx512(bool allowed) { avx512_allowed.store(allowed, std::memory_order_relaxed); }
void allow_polyphase_avx2(bool allowed) { avx2_allowed.store(allowed, std::memory_order_relaxed); }
#else
void allow_polyphase_avx512(bool) {}
void allow_polyphase_avx2(bool) {}
#endif

}  // namespace vek::audio
