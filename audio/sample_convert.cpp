#include "audio/sample_convert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vek::audio {

// The compiler does not vectorise the saturation itself (its comparisons
// are kept exact for NaN), so on x86 it is spelt out: the vector minimum
// and maximum keep the bound for NaN just as the comparisons above, the
// conversion rounds to nearest in the default rounding mode, as nearbyint
// does, and the pack to 16 bits saturates.
void float_to_int16(const float* in, int16_t* out, size_t samples) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(kInt16Scale);
    const __m128 lowest = _mm_set1_ps(-32768.0f);
    const __m128 highest = _mm_set1_ps(32767.0f);
    for (; i + 8 <= samples; i += 8) {
        __m128 a = _mm_mul_ps(_mm_loadu_ps(in + i), scale);
        __m128 b = _mm_mul_ps(_mm_loadu_ps(in + i + 4), scale);
        a = _mm_min_ps(_mm_max_ps(a, lowest), highest);  // max(x, bound) is the bound for NaN
        b = _mm_min_ps(_mm_max_ps(b, lowest), highest);
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
#endif
    for (; i < samples; ++i) out[i] = float_to_int16(in[i]);
}

}  // namespace vek::audio
