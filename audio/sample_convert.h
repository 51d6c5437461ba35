// Conversions between the card's signed 16-bit samples and the float samples
// of the output chain (full scale is 32768, so 16-bit values map exactly).
// The array forms run over every sample of a render, in vector code.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace vek::audio {

inline constexpr float kInt16Scale = 32768.0f;

inline float int16_to_float(int16_t sample) { return float(sample) * (1.0f / kInt16Scale); }

// Rounds to the nearest step and saturates, as a 16-bit output stage would.
inline int16_t float_to_int16(float sample) {
    const float scaled = std::nearbyint(sample * kInt16Scale);
    if (!(scaled > -32768.0f)) return -32768;  // also catches NaN
    if (scaled > 32767.0f) return 32767;
    return int16_t(scaled);
}

inline void int16_to_float(const int16_t* in, float* out, size_t samples) {
    for (size_t i = 0; i < samples; ++i) out[i] = int16_to_float(in[i]);
}

// The same as float_to_int16 on each sample.
void float_to_int16(const float* in, int16_t* out, size_t samples);

// Whether the AVX-512 loop of the above is used where the processor has it
// (it is by default); the tests turn it off to check the AVX2 loop as well.
void allow_float_to_int16_avx512(bool allowed);

}  // namespace vek::audio
