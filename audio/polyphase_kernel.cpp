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
        : rows_(filter.row(0)), steps_(filter.steps()), up_(size_t(filter.ratio().up)), taps_(taps),
          row_(size_t(at.row)), coefficients_(filter.row(row_)), origin_(left),
          left_(left + (at.newest - int64_t(taps) + 1)), right_offset_(right - left) {}

    const float* coefficients() const { return coefficients_; }
    const float* left() const { return left_; }
    const float* right() const { return left_ + right_offset_; }
    void advance() {
        left_ += steps_[row_];
        coefficients_ += taps_;
        if (++row_ == up_) row_ = 0, coefficients_ = rows_;
    }
    PolyphasePosition position() const { return {row_, (left_ - origin_) + int64_t(taps_) - 1}; }

  private:
    const float* rows_;
    const uint32_t* steps_;
    size_t up_, taps_, row_;
    const float* coefficients_;
    const float* origin_;
    const float* left_;
    ptrdiff_t right_offset_;
};

// The sum of an output frame, in the order both forms take it: groups of
// eight taps go alternately to two accumulators of eight lanes (each
// starting from its first group's products, not from zero), which are added
// lane by lane; of the eight sums s the pairs are added, (s0 + s1) ...
// (s6 + s7), then those pairs' pairs, and last the two halves:
// ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7)), the order the vector
// form's horizontal adds take. There are always two groups or more (the
// filter is never shorter than RateFilterPrototype::kWidth taps).
// (Two groups a step, written out, so that the compiler of the browser
// build keeps the sums in its narrower vector registers.)
inline float plain_dot(const float* c, const float* x, size_t taps) {
    float even[kLanes], odd[kLanes];
    for (size_t j = 0; j < kLanes; ++j) even[j] = c[j] * x[j];
    for (size_t j = 0; j < kLanes; ++j) odd[j] = c[kLanes + j] * x[kLanes + j];
    const size_t groups = taps / kLanes;
    size_t g = 2;
    for (; g + 2 <= groups; g += 2) {
        for (size_t j = 0; j < kLanes; ++j) even[j] = even[j] + c[g * kLanes + j] * x[g * kLanes + j];
        for (size_t j = 0; j < kLanes; ++j) odd[j] = odd[j] + c[(g + 1) * kLanes + j] * x[(g + 1) * kLanes + j];
    }
    if (g < groups) {
        for (size_t j = 0; j < kLanes; ++j) even[j] = even[j] + c[g * kLanes + j] * x[g * kLanes + j];
    }
    float s[kLanes];
    for (size_t j = 0; j < kLanes; ++j) s[j] = even[j] + odd[j];
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

#if VEK_POLYPHASE_AVX2

#define VEK_AVX2 __attribute__((target("avx2")))

// One output frame's eight lane sums for each channel.
struct LaneSums {
    __m256 left, right;
};

// kGroups > 0 fixes the number of tap groups at compile time (the loop is
// then unrolled); 0 takes it from the filter.
// A coefficient vector loaded once into a register for both channels'
// products: left to itself the compiler may fold its load into each of the
// two multiplications instead, which loads the input frames apart.
VEK_AVX2 inline __m256 load_coefficients(const float* c) {
    __m256 v = _mm256_load_ps(c);
    asm("" : "+x"(v));
    return v;
}

template <size_t kGroups>
VEK_AVX2 inline LaneSums lane_sums(const float* c, const float* l, const float* r, size_t groups) {
    if constexpr (kGroups > 0) groups = kGroups;
    const __m256 c0 = load_coefficients(c), c1 = load_coefficients(c + kLanes);
    __m256 l0 = _mm256_mul_ps(c0, _mm256_loadu_ps(l)), r0 = _mm256_mul_ps(c0, _mm256_loadu_ps(r));
    __m256 l1 = _mm256_mul_ps(c1, _mm256_loadu_ps(l + kLanes)), r1 = _mm256_mul_ps(c1, _mm256_loadu_ps(r + kLanes));
    size_t g = 2;
    for (; g + 2 <= groups; g += 2) {
        const __m256 ce = load_coefficients(c + g * kLanes), co = load_coefficients(c + (g + 1) * kLanes);
        l0 = _mm256_add_ps(l0, _mm256_mul_ps(ce, _mm256_loadu_ps(l + g * kLanes)));
        r0 = _mm256_add_ps(r0, _mm256_mul_ps(ce, _mm256_loadu_ps(r + g * kLanes)));
        l1 = _mm256_add_ps(l1, _mm256_mul_ps(co, _mm256_loadu_ps(l + (g + 1) * kLanes)));
        r1 = _mm256_add_ps(r1, _mm256_mul_ps(co, _mm256_loadu_ps(r + (g + 1) * kLanes)));
    }
    if (g < groups) {
        const __m256 ce = load_coefficients(c + g * kLanes);
        l0 = _mm256_add_ps(l0, _mm256_mul_ps(ce, _mm256_loadu_ps(l + g * kLanes)));
        r0 = _mm256_add_ps(r0, _mm256_mul_ps(ce, _mm256_loadu_ps(r + g * kLanes)));
    }
    return {_mm256_add_ps(l0, l1), _mm256_add_ps(r0, r1)};
}

// hadd(a, b) of two frames' sums: for each frame and channel the pairs'
// pairs, ((s0 + s1) + (s2 + s3)) in the low half, ((s4 + s5) + (s6 + s7))
// in the high one, as [L_a R_a L_b R_b | L_a R_a L_b R_b].
VEK_AVX2 inline __m256 quarter_sums(LaneSums a, LaneSums b) {
    return _mm256_hadd_ps(_mm256_hadd_ps(a.left, a.right), _mm256_hadd_ps(b.left, b.right));
}

// The sums of the output frame at the cursor, which moves on to the next one.
template <size_t kGroups>
VEK_AVX2 inline LaneSums frame_sums(Cursor& at, size_t groups) {
    const LaneSums sums = lane_sums<kGroups>(at.coefficients(), at.left(), at.right(), groups);
    at.advance();
    return sums;
}

template <size_t kGroups>
VEK_AVX2 void run_avx2(const PolyphaseFilter& filter, const float* left, const float* right, PolyphasePosition& at,
                       size_t frames, float* out) {
    const size_t groups = kGroups > 0 ? kGroups : filter.taps() / kLanes;
    Cursor next(filter, left, right, at, groups * kLanes);
    size_t k = 0;
    // Four frames at a time: their eight channel sums end in one vector.
    for (; k + 4 <= frames; k += 4) {
        const LaneSums f0 = frame_sums<kGroups>(next, groups);
        const LaneSums f1 = frame_sums<kGroups>(next, groups);
        const LaneSums f2 = frame_sums<kGroups>(next, groups);
        const LaneSums f3 = frame_sums<kGroups>(next, groups);
        const __m256 front = quarter_sums(f0, f1), rear = quarter_sums(f2, f3);
        const __m256 lows = _mm256_permute2f128_ps(front, rear, 0x20), highs = _mm256_permute2f128_ps(front, rear, 0x31);
        _mm256_storeu_ps(out + 2 * k, _mm256_add_ps(lows, highs));
    }
    for (; k < frames; ++k) {
        const LaneSums f = frame_sums<kGroups>(next, groups);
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

void polyphase_run_plain(const PolyphaseFilter& filter, const float* left, const float* right,
                         PolyphasePosition& at, size_t frames, float* out) {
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
        if (filter.taps() == kUpwardTaps) run_avx2<kUpwardTaps / kLanes>(filter, left, right, at, frames, out);
        else run_avx2<0>(filter, left, right, at, frames, out);
        return;
    }
#endif
    polyphase_run_plain(filter, left, right, at, frames, out);
}

void allow_polyphase_avx2(bool allowed) { avx2_allowed.store(allowed, std::memory_order_relaxed); }

}  // namespace vek::audio
