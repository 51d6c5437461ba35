#include "machine/gus_fetch.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VEK_GUS_AVX2 1
#endif

namespace vek::machine::gus {

#ifdef VEK_GUS_AVX2

namespace {

constexpr uint32_t kLanes = 8;

// Steps short enough that the points of eight frames lie within 16 bytes
// of card memory: they come from one load and a byte shuffle instead of a
// gather. 8-bit: 15 bytes for at most 7 steps below 2 samples; 16-bit: 8
// words for at most 7 steps of at most 438/512 sample.
constexpr uint32_t kShuffleStep8 = 1024;
constexpr uint32_t kShuffleStep16 = 439;

// The points of eight frames: 'a' holds their addresses (words for 16-bit
// data), 'lowest' the smallest of them. Gives the first and second point
// of each frame in 32-bit lanes; false when they cannot be read this way.
template <bool kWide, bool kShuffle>
__attribute__((target("avx2"))) inline bool points(const uint8_t* dram, __m256i a, uint32_t lowest, __m256i& s0,
                                                   __m256i& s1) {
    if constexpr (kShuffle) {
        const __m256i rel = _mm256_sub_epi32(a, _mm256_set1_epi32(int32_t(lowest)));
        const __m128i rel16 = _mm_packus_epi32(_mm256_castsi256_si128(rel), _mm256_extracti128_si256(rel, 1));
        if constexpr (kWide) {
            // Eight words from the lowest on, all in one bank.
            if ((lowest & 0x1FFFF) > 0x1FFF8) return false;
            const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dram + wide_byte_address(lowest)));
            // Byte pairs (2r, 2r + 1) and (2r + 2, 2r + 3) of word r.
            const __m128i first = _mm_add_epi16(_mm_mullo_epi16(rel16, _mm_set1_epi16(0x0202)), _mm_set1_epi16(0x0100));
            const __m128i second = _mm_add_epi16(first, _mm_set1_epi16(0x0202));
            s0 = _mm256_cvtepi16_epi32(_mm_shuffle_epi8(window, first));
            s1 = _mm256_cvtepi16_epi32(_mm_shuffle_epi8(window, second));
        } else {
            const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dram + lowest));
            const __m128i index = _mm_packus_epi16(rel16, _mm_add_epi16(rel16, _mm_set1_epi16(1)));
            const __m128i bytes = _mm_shuffle_epi8(window, index);
            s0 = _mm256_cvtepi8_epi32(bytes);
            s1 = _mm256_cvtepi8_epi32(_mm_srli_si128(bytes, 8));
        }
        return true;
    } else if constexpr (kWide) {
        const __m256i in_bank = _mm256_set1_epi32(0x1FFFF);
        const __m256i word = _mm256_and_si256(a, in_bank);
        // A pair across the end of a bank takes the scalar path.
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(word, in_bank)) != 0) return false;
        const __m256i byte =
            _mm256_or_si256(_mm256_and_si256(a, _mm256_set1_epi32(0xC0000)), _mm256_slli_epi32(word, 1));
        const __m256i w = _mm256_i32gather_epi32(reinterpret_cast<const int*>(dram), byte, 1);
        s0 = _mm256_srai_epi32(_mm256_slli_epi32(w, 16), 16);
        s1 = _mm256_srai_epi32(w, 16);
        return true;
    } else {
        const __m256i w = _mm256_i32gather_epi32(reinterpret_cast<const int*>(dram), a, 1);
        s0 = _mm256_srai_epi32(_mm256_slli_epi32(w, 24), 24);
        s1 = _mm256_srai_epi32(_mm256_slli_epi32(w, 16), 24);
        return true;
    }
}

// Eight frames at a time: the points of each frame's pair, the
// interpolation of gus_choices.h in 32-bit lanes, packed to 16 bits.
template <bool kWide, bool kShuffle>
__attribute__((target("avx2"))) uint32_t fetch_run_avx2(int16_t* out, uint32_t count, const uint8_t* dram,
                                                         uint32_t position, int32_t delta) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i p = _mm256_add_epi32(_mm256_set1_epi32(int32_t(position)),
                                 _mm256_mullo_epi32(lane, _mm256_set1_epi32(delta)));
    const __m256i advance = _mm256_set1_epi32(delta * int32_t(kLanes));
    const __m256i fraction_mask = _mm256_set1_epi32(0x1FF);
    // The lowest position of the group: the first going up, the last going down.
    const int32_t to_lowest = delta < 0 ? 7 * delta : 0;
    uint32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        const __m256i a = _mm256_srli_epi32(p, kFractionBits);
        const __m256i f = _mm256_and_si256(p, fraction_mask);
        const uint32_t first = position + uint32_t(int32_t(i) * delta);
        const uint32_t lowest = uint32_t(int32_t(first) + to_lowest) >> kFractionBits;
        __m256i s0, s1;
        if (!points<kWide, kShuffle>(dram, a, lowest, s0, s1)) break;
        __m256i s;
        if constexpr (kWide) {
            s = _mm256_add_epi32(s0, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(s1, s0), f), 9));
        } else {
            s = _mm256_add_epi32(_mm256_slli_epi32(s0, 8),
                                 _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(s1, s0), f), 1));
        }
        const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
        p = _mm256_add_epi32(p, advance);
    }
    return i;
}

}  // namespace

bool vector_fetch_available() {
    static const bool has_avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has_avx2;
}

uint32_t fetch_run_vector(bool wide, int16_t* out, uint32_t count, const uint8_t* dram, uint32_t position,
                          int32_t delta) {
    const uint32_t step = uint32_t(delta < 0 ? -delta : delta);
    if (wide) {
        return step < kShuffleStep16 ? fetch_run_avx2<true, true>(out, count, dram, position, delta)
                                     : fetch_run_avx2<true, false>(out, count, dram, position, delta);
    }
    return step < kShuffleStep8 ? fetch_run_avx2<false, true>(out, count, dram, position, delta)
                                : fetch_run_avx2<false, false>(out, count, dram, position, delta);
}

#else

bool vector_fetch_available() { return false; }

uint32_t fetch_run_vector(bool, int16_t*, uint32_t, const uint8_t*, uint32_t, int32_t) { return 0; }

#endif

}  // namespace vek::machine::gus
