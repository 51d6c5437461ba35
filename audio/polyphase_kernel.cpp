// Built with floating-point contraction off: a product and its sum are
// rounded apart in every form, as the vector code does them.
#include "audio/polyphase_kernel.h"

#include <atomic>

#include "audio/polyphase_cursor.h"
#include "audio/polyphase_kernel_avx512.h"

#if defined(__x86_64__)
#define VEK_POLYPHASE_AVX2 1
#include <immintrin.h>
#endif

namespace vek::audio {

namespace {

constexpr size_t kLanes = PolyphaseFilter::kTapGroup;

// The sums of an output frame, in the order every form takes them: for
// each channel, eight lane sums start from the first group of eight taps'
// products, each further group's products are added to them in turn, and
// of the eight sums s the pairs are added, (s0 + s1) ... (s6 + s7), then
// those pairs' pairs, and last the two halves: ((s0 + s1) + (s2 + s3)) +
// ((s4 + s5) + (s6 + s7)). c is the row, x the first input frame; the
// lane sums of the two channels lie interleaved as the frames do (which
// lets the compiler put them in vectors).
inline void plain_frame(const float* c, const float* x, size_t taps, float* out) {
    constexpr size_t kSums = 2 * kLanes;
    float s[kSums];
    for (size_t j = 0; j < kSums; ++j) s[j] = c[j / 2] * x[j];
    for (size_t g = kLanes; g < taps; g += kLanes) {
        for (size_t j = 0; j < kSums; ++j) s[j] = s[j] + c[g + j / 2] * x[2 * g + j];
    }
    for (size_t ch = 0; ch < 2; ++ch) {
        const float* t = s + ch;
        out[ch] = ((t[0] + t[2]) + (t[4] + t[6])) + ((t[8] + t[10]) + (t[12] + t[14]));
    }
}

#if VEK_POLYPHASE_AVX2

#define VEK_AVX2 __attribute__((target("avx2")))

// One output frame's eight lane sums for both channels, interleaved:
// taps 0..3 of each group in low (L0 R0 L1 R1 L2 R2 L3 R3), 4..7 in high.
struct LaneSums {
    __m256 low, high;
};

// Four coefficients, each twice (for the left and the right sample of
// their frames), loaded once into a register for all the products they
// take part in: left to itself the compiler may fold the load into each
// multiplication instead, which loads the input frames apart.
VEK_AVX2 inline __m256 load_coefficients(const float* c) {
    const __m256 four = _mm256_castps128_ps256(_mm_load_ps(c));
    __m256 v = _mm256_permutevar8x32_ps(four, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
    asm("" : "+x"(v));
    return v;
}

// The lane sums of kFrames output frames of one row: their first input
// frames start at x, x + apart frames ... kGroups > 0 fixes the number of
// tap groups at compile time (the loop is then unrolled); 0 takes it from
// the filter. Each half of a group goes through all the frames before the
// next, so that one coefficient register serves them all.
template <size_t kGroups, size_t kFrames>
VEK_AVX2 inline void lane_sums(const float* c, const float* x, ptrdiff_t apart, size_t groups, LaneSums* sums) {
    if constexpr (kGroups > 0) groups = kGroups;
    const float* xf[kFrames];
    for (size_t f = 0; f < kFrames; ++f) xf[f] = x + 2 * ptrdiff_t(f) * apart;
    const __m256 c_low = load_coefficients(c);
    for (size_t f = 0; f < kFrames; ++f) sums[f].low = _mm256_mul_ps(c_low, _mm256_loadu_ps(xf[f]));
    const __m256 c_high = load_coefficients(c + 4);
    for (size_t f = 0; f < kFrames; ++f) sums[f].high = _mm256_mul_ps(c_high, _mm256_loadu_ps(xf[f] + 8));
    for (size_t g = 1; g < groups; ++g) {
        const size_t at = 2 * g * kLanes;
        const __m256 low = load_coefficients(c + g * kLanes);
        for (size_t f = 0; f < kFrames; ++f) {
            sums[f].low = _mm256_add_ps(sums[f].low, _mm256_mul_ps(low, _mm256_loadu_ps(xf[f] + at)));
        }
        const __m256 high = load_coefficients(c + g * kLanes + 4);
        for (size_t f = 0; f < kFrames; ++f) {
            sums[f].high = _mm256_add_ps(sums[f].high, _mm256_mul_ps(high, _mm256_loadu_ps(xf[f] + at + 8)));
        }
    }
}

// Of one frame's lane sums, the pairs (s0 + s1) ... (s6 + s7) of both
// channels: [p01 p45 | p23 p67], each pair left and right.
VEK_AVX2 inline __m256 pair_sums(LaneSums f) {
    return _mm256_add_ps(_mm256_shuffle_ps(f.low, f.high, 0x44), _mm256_shuffle_ps(f.low, f.high, 0xEE));
}

// Of two frames a and b, the pairs' pairs: [q0123 q4567 of a | the same of b].
VEK_AVX2 inline __m256 quarter_sums(LaneSums a, LaneSums b) {
    const __m256 pa = pair_sums(a), pb = pair_sums(b);
    return _mm256_add_ps(_mm256_permute2f128_ps(pa, pb, 0x20), _mm256_permute2f128_ps(pa, pb, 0x31));
}

// Four frames' sums as [L0 R0 L1 R1 | L2 R2 L3 R3].
VEK_AVX2 inline __m256 frame_sums(const LaneSums* f) {
    const __m256 front = quarter_sums(f[0], f[2]), rear = quarter_sums(f[1], f[3]);
    return _mm256_add_ps(_mm256_shuffle_ps(front, rear, 0x44), _mm256_shuffle_ps(front, rear, 0xEE));
}

// The first `count` (2 or 4) of four frames' sums, to o, o + apart ...
VEK_AVX2 inline void store_frames(float* o, size_t apart, __m256 sums, size_t count) {
    _mm_storel_pi(reinterpret_cast<__m64*>(o), _mm256_castps256_ps128(sums));
    _mm_storeh_pi(reinterpret_cast<__m64*>(o + apart), _mm256_castps256_ps128(sums));
    if (count < 4) return;
    _mm_storel_pi(reinterpret_cast<__m64*>(o + 2 * apart), _mm256_extractf128_ps(sums, 1));
    _mm_storeh_pi(reinterpret_cast<__m64*>(o + 3 * apart), _mm256_extractf128_ps(sums, 1));
}

// kPeriods (4 or 2) periods of up frames at a time, from frame k on while
// they last: frames k, k + up ... have the same row, and their inputs lie
// down frames apart, so each coefficient vector serves kPeriods frames.
template <size_t kGroups, size_t kPeriods>
VEK_AVX2 inline void run_periods(PolyphaseCursor& next, size_t up, ptrdiff_t down, size_t groups, size_t& k,
                                 size_t frames, float* out) {
    for (; frames - k >= kPeriods * up; k += kPeriods * up) {
        for (size_t r = 0; r < up; ++r) {
            LaneSums f[4];
            lane_sums<kGroups, kPeriods>(next.coefficients(), next.frames(), down, groups, f);
            if constexpr (kPeriods == 2) f[2] = f[0], f[3] = f[1];
            store_frames(out + 2 * (k + r), 2 * up, frame_sums(f), kPeriods);
            next.advance();
        }
        next.skip_periods(kPeriods - 1);  // the rows have come round once; the frames, kPeriods times
    }
}

template <size_t kGroups>
VEK_AVX2 void run_avx2(const PolyphaseFilter& filter, const float* input, PolyphasePosition& at, size_t frames,
                       float* out) {
    const size_t groups = kGroups > 0 ? kGroups : filter.taps() / kLanes;
    const size_t up = size_t(filter.ratio().up);
    const ptrdiff_t down = ptrdiff_t(filter.ratio().down);
    PolyphaseCursor next(filter, input, at, groups * kLanes);
    size_t k = 0;
    // Four periods at a time as the registers hold them; then two where
    // they still fit (a filter of many rows has few periods in a block, and
    // its rows come from farther caches: each row read is worth sharing).
    run_periods<kGroups, 4>(next, up, down, groups, k, frames, out);
    run_periods<kGroups, 2>(next, up, down, groups, k, frames, out);
    // The rest four frames in a row, then one by one.
    for (; k + 4 <= frames; k += 4) {
        LaneSums f[4];
        for (LaneSums& one : f) {
            lane_sums<kGroups, 1>(next.coefficients(), next.frames(), 0, groups, &one);
            next.advance();
        }
        _mm256_storeu_ps(out + 2 * k, frame_sums(f));
    }
    for (; k < frames; ++k) {
        LaneSums f[4];
        lane_sums<kGroups, 1>(next.coefficients(), next.frames(), 0, groups, f);
        next.advance();
        f[1] = f[2] = f[3] = f[0];
        _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * k), _mm256_castps256_ps128(frame_sums(f)));
    }
    at = next.position();
}

#endif

std::atomic<bool> avx512_allowed{true};
std::atomic<bool> avx2_allowed{true};

#if VEK_POLYPHASE_AVX2
bool use_avx2() {
    static const bool available = __builtin_cpu_supports("avx2") != 0;
    return available && avx2_allowed.load(std::memory_order_relaxed);
}
#endif

}  // namespace

void polyphase_run_plain(const PolyphaseFilter& filter, const float* input, PolyphasePosition& at, size_t frames,
                         float* out) {
    const size_t taps = filter.taps();
    PolyphaseCursor next(filter, input, at, taps);
    for (size_t k = 0; k < frames; ++k) {
        plain_frame(next.coefficients(), next.frames(), taps, out + 2 * k);
        next.advance();
    }
    at = next.position();
}

void polyphase_run(const PolyphaseFilter& filter, const float* input, PolyphasePosition& at, size_t frames,
                   float* out) {
    if (polyphase_avx512_available() && avx512_allowed.load(std::memory_order_relaxed)) {
        polyphase_run_avx512(filter, input, at, frames, out);
        return;
    }
#if VEK_POLYPHASE_AVX2
    if (use_avx2()) {
        // The filters of upward conversions, all of one length, have their own loop.
        constexpr size_t kUpwardTaps = PolyphaseFilter::kUpwardTaps;
        if (filter.taps() == kUpwardTaps)
            run_avx2<kUpwardTaps / kLanes>(filter, input, at, frames, out);
        else
            run_avx2<0>(filter, input, at, frames, out);
        return;
    }
#endif
    polyphase_run_plain(filter, input, at, frames, out);
}

void allow_polyphase_avx512(bool allowed) { avx512_allowed.store(allowed, std::memory_order_relaxed); }
void allow_polyphase_avx2(bool allowed) { avx2_allowed.store(allowed, std::memory_order_relaxed); }

}  // namespace vek::audio
