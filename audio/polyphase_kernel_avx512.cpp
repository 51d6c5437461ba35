// The polyphase loop with AVX-512: one vector holds an output frame's eight
// lane sums of both channels, as the interleaved input lies (L0 R0 L1 R1
// ... L7 R7), so each group of eight taps is one load, one multiplication
// and one addition per frame, where AVX2 takes two of each. The lanes add
// the same products in the same order as the other forms, and the sums of
// the lanes are paired alike, so the bits are the same.
//
// Built with floating-point contraction off, as the other forms.
#include "audio/polyphase_kernel_avx512.h"

#include <algorithm>

#include "audio/polyphase_cursor.h"

#if defined(__x86_64__)
#define VEK_POLYPHASE_AVX512 1
#include <immintrin.h>
#endif

namespace vek::audio {

#if VEK_POLYPHASE_AVX512

namespace {

#define VEK_AVX512 __attribute__((target("avx512f")))

constexpr size_t kLanes = PolyphaseFilter::kTapGroup;

// A group's eight coefficients, each twice (for the left and the right
// sample of their frames), kept in a register for all the products it
// takes part in: left to itself the compiler may load it again for each.
VEK_AVX512 inline __m512 load_coefficients(const float* c) {
    const __m512 eight = _mm512_castps256_ps512(_mm256_load_ps(c));
    __m512 v = _mm512_permutexvar_ps(_mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7), eight);
    asm("" : "+v"(v));
    return v;
}

// The lane sums of kFrames output frames of one row: their first input
// frames start at x, x + apart frames ... kGroups > 0 fixes the number of
// tap groups at compile time (the loop is then unrolled); 0 takes it from
// the filter.
template <size_t kGroups, size_t kFrames>
VEK_AVX512 inline void lane_sums(const float* c, const float* x, ptrdiff_t apart, size_t groups, __m512* sums) {
    if constexpr (kGroups > 0) groups = kGroups;
    const float* xf[kFrames];
    for (size_t f = 0; f < kFrames; ++f) xf[f] = x + 2 * ptrdiff_t(f) * apart;
    const __m512 c0 = load_coefficients(c);
    for (size_t f = 0; f < kFrames; ++f) sums[f] = _mm512_mul_ps(c0, _mm512_loadu_ps(xf[f]));
    for (size_t g = 1; g < groups; ++g) {
        const __m512 cg = load_coefficients(c + g * kLanes);
        for (size_t f = 0; f < kFrames; ++f) {
            sums[f] = _mm512_add_ps(sums[f], _mm512_mul_ps(cg, _mm512_loadu_ps(xf[f] + 2 * g * kLanes)));
        }
    }
}

// The even and the odd stereo pairs of a and b (as 64-bit lanes), added:
// neighbouring pairs summed, a's sums before b's.
VEK_AVX512 inline __m512d add_neighbours(__m512d a, __m512d b) {
    const __m512i even = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14);
    const __m512i odd = _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15);
    return _mm512_castps_pd(_mm512_add_ps(_mm512_castpd_ps(_mm512_permutex2var_pd(a, even, b)),
                                          _mm512_castpd_ps(_mm512_permutex2var_pd(a, odd, b))));
}

// Four frames' sums as [L0 R0 L1 R1 L2 R2 L3 R3]: the pairs (s0 + s1) ...
// (s6 + s7), their pairs, and the two halves, as in the plain form.
VEK_AVX512 inline __m256 frame_sums(const __m512* f) {
    const __m512d pairs01 = add_neighbours(_mm512_castps_pd(f[0]), _mm512_castps_pd(f[1]));
    const __m512d pairs23 = add_neighbours(_mm512_castps_pd(f[2]), _mm512_castps_pd(f[3]));
    const __m512d quarters = add_neighbours(pairs01, pairs23);  // [q0 q1] of frames 0 to 3
    const __m512d halves = add_neighbours(quarters, quarters);
    return _mm512_castps512_ps256(_mm512_castpd_ps(halves));
}

// The first `count` (2 or 4) of four frames' sums, to o, o + apart ...
VEK_AVX512 inline void store_frames(float* o, size_t apart, __m256 sums, size_t count) {
    _mm_storel_pi(reinterpret_cast<__m64*>(o), _mm256_castps256_ps128(sums));
    _mm_storeh_pi(reinterpret_cast<__m64*>(o + apart), _mm256_castps256_ps128(sums));
    if (count < 4) return;
    _mm_storel_pi(reinterpret_cast<__m64*>(o + 2 * apart), _mm256_extractf128_ps(sums, 1));
    _mm_storeh_pi(reinterpret_cast<__m64*>(o + 3 * apart), _mm256_extractf128_ps(sums, 1));
}

// kPeriods periods of up frames at a time, from frame k on while they
// last: frames k, k + up ... have the same row, and their inputs lie down
// frames apart, so each coefficient vector serves kPeriods frames.
template <size_t kGroups, size_t kPeriods>
VEK_AVX512 inline void run_periods(PolyphaseCursor& next, size_t up, ptrdiff_t down, size_t groups, size_t& k,
                                   size_t frames, float* out) {
    for (; frames - k >= kPeriods * up; k += kPeriods * up) {
        for (size_t r = 0; r < up; ++r) {
            __m512 f[kPeriods < 4 ? 4 : kPeriods];
            lane_sums<kGroups, kPeriods>(next.coefficients(), next.frames(), down, groups, f);
            if constexpr (kPeriods == 2) f[2] = f[0], f[3] = f[1];
            for (size_t q = 0; q < kPeriods; q += 4) {
                store_frames(out + 2 * (k + r + q * up), 2 * up, frame_sums(f + q), std::min<size_t>(kPeriods, 4));
            }
            next.advance();
        }
        next.skip_periods(kPeriods - 1);  // the rows have come round once; the frames, kPeriods times
    }
}

template <size_t kGroups>
VEK_AVX512 void run_avx512(const PolyphaseFilter& filter, const float* input, PolyphasePosition& at, size_t frames,
                           float* out) {
    const size_t groups = kGroups > 0 ? kGroups : filter.taps() / kLanes;
    const size_t up = size_t(filter.ratio().up);
    const ptrdiff_t down = ptrdiff_t(filter.ratio().down);
    PolyphaseCursor next(filter, input, at, groups * kLanes);
    size_t k = 0;
    // Eight periods at a time as the registers hold them; then as many as
    // still fit (a filter of many rows has few periods in a block, and
    // its rows come from farther caches: each row read is worth sharing).
    run_periods<kGroups, 8>(next, up, down, groups, k, frames, out);
    run_periods<kGroups, 4>(next, up, down, groups, k, frames, out);
    run_periods<kGroups, 2>(next, up, down, groups, k, frames, out);
    // The rest four frames in a row, then one by one.
    for (; k + 4 <= frames; k += 4) {
        __m512 f[4];
        for (__m512& one : f) {
            lane_sums<kGroups, 1>(next.coefficients(), next.frames(), 0, groups, &one);
            next.advance();
        }
        _mm256_storeu_ps(out + 2 * k, frame_sums(f));
    }
    for (; k < frames; ++k) {
        __m512 f[4];
        lane_sums<kGroups, 1>(next.coefficients(), next.frames(), 0, groups, f);
        next.advance();
        f[1] = f[2] = f[3] = f[0];
        _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * k), _mm256_castps256_ps128(frame_sums(f)));
    }
    at = next.position();
}

}  // namespace

bool polyphase_avx512_available() {
    static const bool available = __builtin_cpu_supports("avx512f") != 0;
    return available;
}

void polyphase_run_avx512(const PolyphaseFilter& filter, const float* input, PolyphasePosition& at, size_t frames,
                          float* out) {
    // The filters of upward conversions, all of one length, have their own loop.
    constexpr size_t kUpwardTaps = PolyphaseFilter::kUpwardTaps;
    if (filter.taps() == kUpwardTaps)
        run_avx512<kUpwardTaps / kLanes>(filter, input, at, frames, out);
    else
        run_avx512<0>(filter, input, at, frames, out);
}

#else

bool polyphase_avx512_available() { return false; }

void polyphase_run_avx512(const PolyphaseFilter&, const float*, PolyphasePosition&, size_t, float*) {}

#endif

}  // namespace vek::audio
