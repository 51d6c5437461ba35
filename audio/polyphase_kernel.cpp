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
inline void advance(PolyphasePosition& at, uint64_t up, uint64_t phase_step, int64_t newest_step) {
    at.phase += phase_step;
    at.newest += newest_step;
    if (at.phase >= up) {
        at.phase -= up;
        ++at.newest;
    }
}

// Groups of eight taps go alternately to two accumulators of eight lanes;
// then the accumulators are added lane by lane, lane j to lane j + 4, and
// the four lanes as (0 + 2) + (1 + 3).
inline float plain_dot(const float* c, const float* x, size_t taps) {
    float sums[2][kLanes] = {};
    for (size_t g = 0; g < taps / kLanes; ++g) {
        float* acc = sums[g & 1];
        for (size_t j = 0; j < kLanes; ++j) acc[j] = acc[j] + c[g * kLanes + j] * x[g * kLanes + j];
    }
    float s[kLanes], q[4];
    for (size_t j = 0; j < kLanes; ++j) s[j] = sums[0][j] + sums[1][j];
    for (size_t j = 0; j < 4; ++j) q[j] = s[j] + s[j + 4];
    return (q[0] + q[2]) + (q[1] + q[3]);
}

#if VEK_POLYPHASE_AVX2

#define VEK_AVX2 __attribute__((target("avx2")))

VEK_AVX2 inline float reduce(__m256 a, __m256 b) {
    const __m256 s = _mm256_add_ps(a, b);
    __m128 q = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
    q = _mm_add_ps(q, _mm_movehl_ps(q, q));
    q = _mm_add_ss(q, _mm_shuffle_ps(q, q, 1));
    return _mm_cvtss_f32(q);
}

VEK_AVX2 void run_avx2(const PolyphaseFilter& filter, const float* left, const float* right, PolyphasePosition& at,
                       size_t frames, float* out) {
    const size_t taps = filter.taps();
    const size_t groups = taps / kLanes;
    const uint64_t up = filter.ratio().up, down = filter.ratio().down;
    const uint64_t phase_step = down % up;
    const int64_t newest_step = int64_t(down / up);
    for (size_t k = 0; k < frames; ++k) {
        const float* c = filter.phase(size_t(at.phase));
        const int64_t first = at.newest - int64_t(taps) + 1;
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
        out[2 * k] = reduce(l0, l1);
        out[2 * k + 1] = reduce(r0, r1);
        advance(at, up, phase_step, newest_step);
    }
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
    const uint64_t up = filter.ratio().up, down = filter.ratio().down;
    const uint64_t phase_step = down % up;
    const int64_t newest_step = int64_t(down / up);
    for (size_t k = 0; k < frames; ++k) {
        const float* c = filter.phase(size_t(at.phase));
        const int64_t first = at.newest - int64_t(taps) + 1;
        out[2 * k] = plain_dot(c, left + first, taps);
        out[2 * k + 1] = plain_dot(c, right + first, taps);
        advance(at, up, phase_step, newest_step);
    }
}

void polyphase_run(const PolyphaseFilter& filter, const float* left, const float* right, PolyphasePosition& at,
                   size_t frames, float* out) {
#if VEK_POLYPHASE_AVX2
    if (use_avx2()) {
        run_avx2(filter, left, right, at, frames, out);
        return;
    }
#endif
    polyphase_run_plain(filter, left, right, at, frames, out);
}

void allow_polyphase_avx2(bool allowed) { avx2_allowed.store(allowed, std::memory_order_relaxed); }

}  // namespace vek::audio
