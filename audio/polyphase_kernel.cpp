// Built with floating-point contraction off: a product and its sum are
// rounded apart in every form, as the vector code does them.
#include "audio/polyphase_kernel.h"

#include <atomic>

#if defined(__x86_64__)
#define VEK_POLYPHASE_AVX2 1
#include <immintrin.h>
#endif

namespace vek::audio {

namespace {

constexpr size_t kLanes = PolyphaseFilter::kTapGroup;

// Where the next output frame stands, as pointers: its row of the filter
// and its first input frame (the oldest its taps meet) on the left, the
// right channel at a fixed distance from it; stepped on frame by frame
// without a multiplication.
class Cursor {
  public:
    Cursor(const PolyphaseFilter& filter, const float* left, const float* right, const PolyphasePosition& at,
           size_t taps)
        : rows_(filter.row(0)),
          steps_(filter.steps()),
          up_(size_t(filter.ratio().up)),
          down_(ptrdiff_t(filter.ratio().down)),
          taps_(taps),
          row_(size_t(at.row)),
          coefficients_(filter.row(row_)),
          origin_(left),
          left_(left + (at.newest - int64_t(taps) + 1)),
          right_offset_(right - left) {}

    const float* coefficients() const { return coefficients_; }
    const float* left() const { return left_; }
    const float* right() const { return left_ + right_offset_; }
    ptrdiff_t right_offset() const { return right_offset_; }
    void advance() {
        left_ += steps_[row_];
        coefficients_ += taps_;
        if (++row_ == up_) row_ = 0, coefficients_ = rows_;
    }
    // Past n whole periods of up frames (each moves down input frames on).
    void skip_periods(size_t n) { left_ += ptrdiff_t(n) * down_; }
    PolyphasePosition position() const { return {row_, (left_ - origin_) + int64_t(taps_) - 1}; }

  private:
    const float* rows_;
    const uint32_t* steps_;
    size_t up_;
    ptrdiff_t down_;
    size_t taps_, row_;
    const float* coefficients_;
    const float* origin_;
    const float* left_;
    ptrdiff_t right_offset_;
};

// The sum of an output frame, in the order both forms take it: one
// accumulator of eight lanes starts from the first group of eight taps'
// products, each further group's products are added to it in turn, and of
// its eight sums s the pairs are added, (s0 + s1) ... (s6 + s7), then those
// pairs' pairs, and last the two halves: ((s0 + s1) + (s2 + s3)) +
// ((s4 + s5) + (s6 + s7)), the order the vector form's horizontal adds take.
inline float plain_dot(const float* c, const float* x, size_t taps) {
    float s[kLanes];
    for (size_t j = 0; j < kLanes; ++j) s[j] = c[j] * x[j];
    for (size_t g = kLanes; g < taps; g += kLanes) {
        for (size_t j = 0; j < kLanes; ++j) s[j] = s[j] + c[g + j] * x[g + j];
    }
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

#if VEK_POLYPHASE_AVX2

#define VEK_AVX2 __attribute__((target("avx2")))

// One output frame's eight lane sums for each channel.
struct LaneSums {
    __m256 left, right;
};

// A coefficient vector loaded once into a register for all the products it
// takes part in: left to itself the compiler may fold its load into each
// multiplication instead, which loads the input frames apart.
VEK_AVX2 inline __m256 load_coefficients(const float* c) {
    __m256 v = _mm256_load_ps(c);
    asm("" : "+x"(v));
    return v;
}

// The lane sums of kFrames output frames of one row: their left inputs
// start at l, l + apart ..., their right ones `right` floats after each.
// kGroups > 0 fixes the number of tap groups at compile time (the loop is
// then unrolled); 0 takes it from the filter.
template <size_t kGroups, size_t kFrames>
VEK_AVX2 inline void lane_sums(const float* c, const float* l, ptrdiff_t right, ptrdiff_t apart, size_t groups,
                               LaneSums* sums) {
    if constexpr (kGroups > 0) groups = kGroups;
    const float* xl[kFrames];
    const float* xr[kFrames];
    for (size_t f = 0; f < kFrames; ++f) xl[f] = l + ptrdiff_t(f) * apart, xr[f] = xl[f] + right;
    const __m256 c0 = load_coefficients(c);
    for (size_t f = 0; f < kFrames; ++f) {
        sums[f] = {_mm256_mul_ps(c0, _mm256_loadu_ps(xl[f])), _mm256_mul_ps(c0, _mm256_loadu_ps(xr[f]))};
    }
    for (size_t g = 1; g < groups; ++g) {
        const __m256 cg = load_coefficients(c + g * kLanes);
        for (size_t f = 0; f < kFrames; ++f) {
            sums[f].left = _mm256_add_ps(sums[f].left, _mm256_mul_ps(cg, _mm256_loadu_ps(xl[f] + g * kLanes)));
            sums[f].right = _mm256_add_ps(sums[f].right, _mm256_mul_ps(cg, _mm256_loadu_ps(xr[f] + g * kLanes)));
        }
    }
}

// hadd(a, b) of two frames' sums: for each frame and channel the pairs'
// pairs, ((s0 + s1) + (s2 + s3)) in the low half, ((s4 + s5) + (s6 + s7))
// in the high one, as [L_a R_a L_b R_b | L_a R_a L_b R_b].
VEK_AVX2 inline __m256 quarter_sums(LaneSums a, LaneSums b) {
    return _mm256_hadd_ps(_mm256_hadd_ps(a.left, a.right), _mm256_hadd_ps(b.left, b.right));
}

// Four frames' sums as [L0 R0 L1 R1 | L2 R2 L3 R3].
VEK_AVX2 inline __m256 frame_sums(const LaneSums* f) {
    const __m256 front = quarter_sums(f[0], f[1]), rear = quarter_sums(f[2], f[3]);
    return _mm256_add_ps(_mm256_permute2f128_ps(front, rear, 0x20), _mm256_permute2f128_ps(front, rear, 0x31));
}

template <size_t kGroups>
VEK_AVX2 void run_avx2(const PolyphaseFilter& filter, const float* left, const float* right, PolyphasePosition& at,
                       size_t frames, float* out) {
    const size_t groups = kGroups > 0 ? kGroups : filter.taps() / kLanes;
    const size_t up = size_t(filter.ratio().up);
    const ptrdiff_t down = ptrdiff_t(filter.ratio().down);
    Cursor next(filter, left, right, at, groups * kLanes);
    size_t k = 0;
    // Four periods of up frames at a time: frames k, k + up, k + 2 up and
    // k + 3 up have the same row, and their inputs lie down frames apart,
    // so each coefficient vector serves four frames.
    for (; frames - k >= 4 * up; k += 4 * up) {
        for (size_t r = 0; r < up; ++r) {
            LaneSums f[4];
            lane_sums<kGroups, 4>(next.coefficients(), next.left(), next.right_offset(), down, groups, f);
            const __m256 sums = frame_sums(f);
            float* o = out + 2 * (k + r);
            _mm_storel_pi(reinterpret_cast<__m64*>(o), _mm256_castps256_ps128(sums));
            _mm_storeh_pi(reinterpret_cast<__m64*>(o + 2 * up), _mm256_castps256_ps128(sums));
            _mm_storel_pi(reinterpret_cast<__m64*>(o + 4 * up), _mm256_extractf128_ps(sums, 1));
            _mm_storeh_pi(reinterpret_cast<__m64*>(o + 6 * up), _mm256_extractf128_ps(sums, 1));
            next.advance();
        }
        next.skip_periods(3);  // the rows have come round once; the frames, four times
    }
    // The rest four frames in a row, then one by one.
    for (; k + 4 <= frames; k += 4) {
        LaneSums f[4];
        for (LaneSums& one : f) {
            lane_sums<kGroups, 1>(next.coefficients(), next.left(), next.right_offset(), 0, groups, &one);
            next.advance();
        }
        _mm256_storeu_ps(out + 2 * k, frame_sums(f));
    }
    for (; k < frames; ++k) {
        LaneSums f;
        lane_sums<kGroups, 1>(next.coefficients(), next.left(), next.right_offset(), 0, groups, &f);
        next.advance();
        const __m256 q = quarter_sums(f, f);
        const __m128 sum = _mm_add_ps(_mm256_castps256_ps128(q), _mm256_extractf128_ps(q, 1));
        _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * k), sum);
    }
    at = next.position();
}

#endif

std::atomic<bool> avx2_allowed{true};

#if VEK_POLYPHASE_AVX2
bool use_avx2() {
    static const bool available = __builtin_cpu_supports("avx2") != 0;
    return available && avx2_allowed.load(std::memory_order_relaxed);
}
#endif

}  // namespace

void polyphase_run_plain(const PolyphaseFilter& filter, const float* left, const float* right, PolyphasePosition& at,
                         size_t frames, float* out) {
    const size_t taps = filter.taps();
    Cursor next(filter, left, right, at, taps);
    for (size_t k = 0; k < frames; ++k) {
        out[2 * k] = plain_dot(next.coefficients(), next.left(), taps);
        out[2 * k + 1] = plain_dot(next.coefficients(), next.right(), taps);
        next.advance();
    }
    at = next.position();
}

void polyphase_run(const PolyphaseFilter& filter, const float* left, const float* right, PolyphasePosition& at,
                   size_t frames, float* out) {
#if VEK_POLYPHASE_AVX2
    if (use_avx2()) {
        // The filters of upward conversions, all of one length, have their own loop.
        constexpr size_t kUpwardTaps = PolyphaseFilter::kUpwardTaps;
        if (filter.taps() == kUpwardTaps)
            run_avx2<kUpwardTaps / kLanes>(filter, left, right, at, frames, out);
        else
            run_avx2<0>(filter, left, right, at, frames, out);
        return;
    }
#endif
    polyphase_run_plain(filter, left, right, at, frames, out);
}

void allow_polyphase_avx2(bool allowed) { avx2_allowed.store(allowed, std::memory_order_relaxed); }

}  // namespace vek::audio
