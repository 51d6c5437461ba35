#include "audio/sample_convert.h"

#include <atomic>

#if defined(__x86_64__)
#define VEK_CONVERT_VECTORS 1
#include <immintrin.h>
#endif

namespace vek::audio {

#if VEK_CONVERT_VECTORS

namespace {

// The compiler does not vectorise the saturation itself (it keeps the
// comparisons exact for NaN), so it is spelt out: the vector maximum and
// minimum keep the bound for NaN just as the comparisons do, the conversion
// rounds to nearest in the default rounding mode, as nearbyint does, and
// the pack to 16 bits saturates.

// Samples done: a multiple of 8.
size_t float_to_int16_sse2(const float* in, int16_t* out, size_t samples) {
    const __m128 scale = _mm_set1_ps(kInt16Scale);
    const __m128 lowest = _mm_set1_ps(-32768.0f);
    const __m128 highest = _mm_set1_ps(32767.0f);
    size_t i = 0;
    for (; i + 8 <= samples; i += 8) {
        __m128 a = _mm_mul_ps(_mm_loadu_ps(in + i), scale);
        __m128 b = _mm_mul_ps(_mm_loadu_ps(in + i + 4), scale);
        a = _mm_min_ps(_mm_max_ps(a, lowest), highest);  // max(x, bound) is the bound for NaN
        b = _mm_min_ps(_mm_max_ps(b, lowest), highest);
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
    return i;
}

// The same sixteen samples at a time. The pack works within the halves of
// the vectors, so the quarters are put back in order after it.
__attribute__((target("avx2"))) size_t float_to_int16_avx2(const float* in, int16_t* out, size_t samples) {
    const __m256 scale = _mm256_set1_ps(kInt16Scale);
    const __m256 lowest = _mm256_set1_ps(-32768.0f);
    const __m256 highest = _mm256_set1_ps(32767.0f);
    size_t i = 0;
    for (; i + 16 <= samples; i += 16) {
        __m256 a = _mm256_mul_ps(_mm256_loadu_ps(in + i), scale);
        __m256 b = _mm256_mul_ps(_mm256_loadu_ps(in + i + 8), scale);
        a = _mm256_min_ps(_mm256_max_ps(a, lowest), highest);
        b = _mm256_min_ps(_mm256_max_ps(b, lowest), highest);
        const __m256i packed = _mm256_packs_epi32(_mm256_cvtps_epi32(a), _mm256_cvtps_epi32(b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    return i;
}

// The same thirty-two samples at a time; the narrowing to 16 bits keeps the
// order of the samples (and saturates, though the bounds already hold).
__attribute__((target("avx512f"))) size_t float_to_int16_avx512(const float* in, int16_t* out, size_t samples) {
    const __m512 scale = _mm512_set1_ps(kInt16Scale);
    const __m512 lowest = _mm512_set1_ps(-32768.0f);
    const __m512 highest = _mm512_set1_ps(32767.0f);
    size_t i = 0;
    for (; i + 32 <= samples; i += 32) {
        __m512 a = _mm512_mul_ps(_mm512_loadu_ps(in + i), scale);
        __m512 b = _mm512_mul_ps(_mm512_loadu_ps(in + i + 16), scale);
        a = _mm512_min_ps(_mm512_max_ps(a, lowest), highest);
        b = _mm512_min_ps(_mm512_max_ps(b, lowest), highest);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm512_cvtsepi32_epi16(_mm512_cvtps_epi32(a)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 16), _mm512_cvtsepi32_epi16(_mm512_cvtps_epi32(b)));
    }
    return i;
}

bool has_avx2() {
    static const bool available = __builtin_cpu_supports("avx2") != 0;
    return available;
}

std::atomic<bool> avx512_allowed{true};

bool use_avx512() {
    static const bool available = __builtin_cpu_supports("avx512f") != 0;
    return available && avx512_allowed.load(std::memory_order_relaxed);
}

}  // namespace

#endif

void float_to_int16(const float* in, int16_t* out, size_t samples) {
    size_t i = 0;
#if VEK_CONVERT_VECTORS
    if (use_avx512()) i = float_to_int16_avx512(in, out, samples);
    if (has_avx2()) i += float_to_int16_avx2(in + i, out + i, samples - i);
    i += float_to_int16_sse2(in + i, out + i, samples - i);
#endif
    for (; i < samples; ++i) out[i] = float_to_int16(in[i]);
}

void allow_float_to_int16_avx512(bool allowed) {
#if VEK_CONVERT_VECTORS
    avx512_allowed.store(allowed, std::memory_order_relaxed);
#else
    (void)allowed;
#endif
}

}  // namespace vek::audio
