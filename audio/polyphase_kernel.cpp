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

// One step to the next output frame.
inline void advance(const PolyphaseFilter& filter, PolyphasePosition& at, uint64_t up) {
    at.newest += filter.step_after(size_t(at.row));
    if (++at.row == up) at.row = 0;
}

// Groups of eight taps go alternately to two accumulators of eight lanes,
// which are then added lane by lane; the eight sums s are added in pairs,
// (s0 + s1), (s2 + s3) ..., and those as ((p0 + p2) + (p1 + p3)), the order
// in which the vector form's horizontal adds take them.
// (Two groups a step, written out, so that the compiler of the browser
// build keeps the sums in its narrower vector registers.)
inline float plain_dot(const float* c, const float* x, size_t taps) {
    float even[kLanes] = {}, odd[kLanes] = {};
    const size_t groups = taps / kLanes;
    size_t g = 0;
    for (; g + 2 <= groups; g += 2) {
        for (size_t j = 0; j < kLanes; ++j) even[j] = even[j] + c[g * kLanes + j] * x[g * kLanes + j];
        for (size_t j = 0; j < kLanes; ++j) odd[j] = odd[j] + c[(g + 1) * kLanes + j] * x[(g + 1) * kLanes + j];
    }
    if (g < groups) {
        for (size_t j = 0; j < kLanes; ++j) even[j] = even[j] + c[g * kLanes + j] * x[g * kLanes + j];
    }
    float s[kLanes], p[4];
    for (size_t j = 0; j < kLanes; ++j) s[j] = even[j] + odd[j];
    for (size_t j = 0; j < 4; ++j) p[j] = s[2 * j] + s[2 * j + 1];
    return (p[0] + p[2]) + (p[1] + p[3]);
}

#if VEK_POLYPHASE_AVX2

#define VEK_AVX2 __attribute__((target("avx2")))

// Both channels' sums at once, stored as one interleaved frame.
VEK_AVX2 inline void store_sums(__m256 l0, __m256 l1, __m256 r0, __m256 r1, float* out) {
    const __m256 pairs = _mm256_hadd_ps(_mm256_add_ps(l0, l1), _mm256_add_ps(r0, r1));
    const __m128 halves = _mm_add_ps(_mm256_castps256_ps128(pairs), _mm256_extractf128_ps(pairs, 1));
    _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_hadd_ps(halves, halves));
}

// kGroups > 0 fixes the number of tap groups at compile time (the loop is
// then unrolled); 0 takes it from the filter.
template <size_t kGroups>
VEK_AVX2 void run_avx2(const PolyphaseFilter& filter, const float* left, const float* right, PolyphasePosition& at,
                       size_t frames, float* out) {
    const size_t groups = kGroups > 0 ? kGroups : filter.taps() / kLanes;
    const size_t taps = groups * kLanes;
    const uint64_t up = filter.ratio().up;
    PolyphasePosition next = at;
    for (size_t k = 0; k < frames; ++k) {
        const float* c = filter.row(size_t(next.row));
        const int64_t first = next.newest - int64_t(taps) + 1;
        const float* l = left + first;
        const float* r = right + first;
        __m256 l0 = _mm256_setzero_ps(), l1 = l0, r0 = l0, r1 = l0;
        size_t g = 0;
        for (; g + 2 <= groups; g += 2) {
            const __m256 c0 = _mm256_loadu_ps(c + g * kLanes);
            const __m256 c1 = _mm256_loadu_ps(c + (g + 1) * kLanes);
            l0 = _mm256_add_ps(l0, _mm256_mul_ps(c0, _mm256_loadu_ps(l + g * kLanes)));
            r0 = _mm256_add_ps(r0, _mm256_mul_ps(c0, _mm256_loadu_ps(r + g * kLanes)));
            l1 = _mm256_add_ps(l1, _mm256_mul_ps(c1, _mm256_loadu_ps(l + (g + 1) * kLanes)));
            r1 = _mm256_add_ps(r1, _mm256_mul_ps(c1, _mm256_loadu_ps(r + (g + 1) * kLanes)));
        }
        if (g < groups) {
            const __m256 c0 = _mm256_loadu_ps(c + g * kLanes);
            l0 = _mm256_add_ps(l0, _mm256_mul_ps(c0, _mm256_loadu_ps(l + g * kLanes)));
            r0 = _mm256_add_ps(r0, _mm256_mul_ps(c0, _mm256_loadu_ps(r + g * kLanes)));
        }
        store_sums(l0, l1, r0, r1, out + 2 * k);
        advance(filter, next, up);
    }
    at = next;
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
    const uint64_t up = filter.ratio().up;
    PolyphasePosition next = at;
    for (size_t k = 0; k < frames; ++k) {
        const float* c = filter.row(size_t(next.row));
        const int64_t first = next.newest - int64_t(taps) + 1;
        out[2 * k] = plain_dot(c, left + first, taps);
        out[2 * k + 1] = plain_dot(c, right + first, taps);
        advance(filter, next, up);
    }
    at = next;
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
