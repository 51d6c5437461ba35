#include "machine/gus_fetch.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VEK_GUS_AVX2 1
#endif

namespace vek::machine::gus {

#ifdef VEK_GUS_AVX2

namespace {

constexpr uint32_t kLanes = 8;

// Eight frames at a time: one 32-bit gather per frame's pair of points, the
// interpolation of gus_choices.h in 32-bit lanes, packed to 16 bits.
template <bool kWide>
__attribute__((target("avx2"))) uint32_t fetch_run_avx2(int16_t* out, uint32_t count, const uint8_t* dram,
                                                         uint32_t position, int32_t delta) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i p = _mm256_add_epi32(_mm256_set1_epi32(int32_t(position)),
                                 _mm256_mullo_epi32(lane, _mm256_set1_epi32(delta)));
    const __m256i advance = _mm256_set1_epi32(delta * int32_t(kLanes));
    const __m256i fraction_mask = _mm256_set1_epi32(0x1FF);
    const __m256i in_bank = _mm256_set1_epi32(0x1FFFF);
    const __m256i bank = _mm256_set1_epi32(0xC0000);
    uint32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        const __m256i a = _mm256_srli_epi32(p, kFractionBits);
        const __m256i f = _mm256_and_si256(p, fraction_mask);
        __m256i s;
        if constexpr (kWide) {
            const __m256i word = _mm256_and_si256(a, in_bank);
            // A pair across the end of a bank takes the scalar path.
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(word, in_bank)) != 0) break;
            const __m256i byte = _mm256_or_si256(_mm256_and_si256(a, bank), _mm256_slli_epi32(word, 1));
            const __m256i w = _mm256_i32gather_epi32(reinterpret_cast<const int*>(dram), byte, 1);
            const __m256i s0 = _mm256_srai_epi32(_mm256_slli_epi32(w, 16), 16);
            const __m256i s1 = _mm256_srai_epi32(w, 16);
            const __m256i t = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(s1, s0), f), 9);
            s = _mm256_add_epi32(s0, t);
        } else {
            const __m256i w = _mm256_i32gather_epi32(reinterpret_cast<const int*>(dram), a, 1);
            const __m256i b0 = _mm256_srai_epi32(_mm256_slli_epi32(w, 24), 24);
            const __m256i b1 = _mm256_srai_epi32(_mm256_slli_epi32(w, 16), 24);
            const __m256i t = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(b1, b0), f), 1);
            s = _mm256_add_epi32(_mm256_slli_epi32(b0, 8), t);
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
    return wide ? fetch_run_avx2<true>(out, count, dram, position, delta)
                : fetch_run_avx2<false>(out, count, dram, position, delta);
}

#else

bool vector_fetch_available() { return false; }

uint32_t fetch_run_vector(bool, int16_t*, uint32_t, const uint8_t*, uint32_t, int32_t) { return 0; }

#endif

}  // namespace vek::machine::gus
