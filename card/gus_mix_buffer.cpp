/*
 * Turns a block's 32-bit left and right sums into interleaved 16-bit output, zeroing them on the
 * way because the next block's voices add to what is there. finish hands the range from the widest
 * usable vector loop down to the scalar one, each taking whole groups and the next starting at the
 * frame where it stopped. drop only zeroes.
 */
#include "card/gus_mix_buffer.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Set where functions can carry their own target attribute, so the wider loops are built without
// raising the instruction set of the rest.
#define VEK_GUS_AVX2 1
#endif

#include "card/gus_choices.h"
#include "card/gus_fetch.h"

namespace vek::card {

namespace {

#ifdef VEK_GUS_AVX2
// Eight frames at a time: within each 128-bit half the unpacks interleave
// the sides and one signed pack saturates them, which is saturate16 lane by
// lane, and leaves the frames in order.
__attribute__((target("avx2"))) uint32_t finish_avx2(int32_t* left, int32_t* right, uint32_t frames,
                                                      int32_t held_left, int32_t held_right, int16_t* out) {
    const __m256i add_left = _mm256_set1_epi32(held_left);
    const __m256i add_right = _mm256_set1_epi32(held_right);
    const __m256i zero = _mm256_setzero_si256();
    uint32_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        __m256i* l = reinterpret_cast<__m256i*>(left + i);
        __m256i* r = reinterpret_cast<__m256i*>(right + i);
        const __m256i sl = _mm256_add_epi32(_mm256_loadu_si256(l), add_left);
        const __m256i sr = _mm256_add_epi32(_mm256_loadu_si256(r), add_right);
        // Each half becomes L0 R0 L1 R1 L2 R2 L3 R3; a sum of 40000 comes out as 32767.
        const __m256i packed = _mm256_packs_epi32(_mm256_unpacklo_epi32(sl, sr), _mm256_unpackhi_epi32(sl, sr));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), packed);
        _mm256_storeu_si256(l, zero);
        _mm256_storeu_si256(r, zero);
    }
    return i;
}

// The same sixteen frames at a time: the unpacks and the pack work within
// each 128-bit quarter, which holds four frames in order.
__attribute__((target("avx512f,avx512bw"))) uint32_t finish_avx512(int32_t* left, int32_t* right, uint32_t frames,
                                                                    int32_t held_left, int32_t held_right,
                                                                    int16_t* out) {
    const __m512i add_left = _mm512_set1_epi32(held_left);
    const __m512i add_right = _mm512_set1_epi32(held_right);
    const __m512i zero = _mm512_setzero_si512();
    uint32_t i = 0;
    // With 40 frames this stops at i = 32 and leaves 8 to the caller.
    for (; i + 16 <= frames; i += 16) {
        const __m512i sl = _mm512_add_epi32(_mm512_loadu_si512(left + i), add_left);
        const __m512i sr = _mm512_add_epi32(_mm512_loadu_si512(right + i), add_right);
        const __m512i packed = _mm512_packs_epi32(_mm512_unpacklo_epi32(sl, sr), _mm512_unpackhi_epi32(sl, sr));
        _mm512_storeu_si512(out + 2 * i, packed);
        _mm512_storeu_si512(left + i, zero);
        _mm512_storeu_si512(right + i, zero);
    }
    return i;
}
#endif

}  // namespace

void MixBuffer::finish(uint32_t from, uint32_t to, int32_t held_left, int32_t held_right, int16_t* out,
                       bool vector) {
    // The sums are offset by 'from' but 'out' is not: frame 'from' goes to out[0] and out[1].
    // 'from' must not exceed 'to', or the unsigned count wraps.
    int32_t* l = left.data() + from;
    int32_t* r = right.data() + from;
    const uint32_t frames = to - from;
    uint32_t i = 0;
#ifdef VEK_GUS_AVX2
    if (vector && vector_fetch_available()) {
        // For 30 frames the 512-bit loop does 16, the 256-bit loop 8, the 128-bit loop 4 and the
        // scalar loop 2. Without the 512-bit loop, i stays 0 and the 256-bit loop does 24.
        if (best_vector_path() == VectorPath::kAvx512) i = finish_avx512(l, r, frames, held_left, held_right, out);
        i += finish_avx2(l + i, r + i, frames - i, held_left, held_right, out + 2 * i);
    }
#else
    (void)vector;
#endif
#ifdef __SSE2__
    // Four frames at a time, the same way in 128 bits.
    const __m128i add_left = _mm_set1_epi32(held_left);
    const __m128i add_right = _mm_set1_epi32(held_right);
    for (; i + 4 <= frames; i += 4) {
        __m128i* lp = reinterpret_cast<__m128i*>(l + i);
        __m128i* rp = reinterpret_cast<__m128i*>(r + i);
        const __m128i sl = _mm_add_epi32(_mm_loadu_si128(lp), add_left);
        const __m128i sr = _mm_add_epi32(_mm_loadu_si128(rp), add_right);
        const __m128i packed = _mm_packs_epi32(_mm_unpacklo_epi32(sl, sr), _mm_unpackhi_epi32(sl, sr));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), packed);
        _mm_storeu_si128(lp, _mm_setzero_si128());
        _mm_storeu_si128(rp, _mm_setzero_si128());
    }
#endif
    // Sum plus held offset must fit in 32 bits, as saturation comes after the addition.
    for (; i < frames; ++i) {
        out[2 * i] = saturate16(l[i] + held_left);
        out[2 * i + 1] = saturate16(r[i] + held_right);
        l[i] = r[i] = 0;
    }
}

// An empty range changes nothing; 'to' may be at most kBlockFrames.
void MixBuffer::drop(uint32_t from, uint32_t to) {
    std::fill(left.begin() + from, left.begin() + to, 0);
    std::fill(right.begin() + from, right.begin() + to, 0);
}

}  // namespace vek::card
