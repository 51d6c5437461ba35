// The card's volume and pan laws, in integer arithmetic.
//
// Volume: a 12-bit logarithmic value V, exponent e = V >> 8 and mantissa
// m = V & 0xFF, scales a sample I as ((I * (256 + m)) >> 9) >> (15 - e), with
// arithmetic shifts: 6 dB per exponent step, linear within an octave. The two
// shifts are one shift by 24 - e, since both round down.
//
// Pan: each side subtracts an attenuation from V before the volume law;
// position p attenuates the left side by T[p] and the right by T[15 - p]. A
// negative result, or the last entry (off), leaves that side at V = 0.
#pragma once

#include <array>
#include <cstdint>

namespace vek::card {

// A side's scale factor: out = (I * mul) >> shift.
struct Gain {
    int32_t mul = 256;
    int32_t shift = 24;
    friend bool operator==(const Gain&, const Gain&) = default;
};

inline constexpr int32_t kVolumeMax = 0xFFF;

constexpr Gain gain_of_volume(int32_t v) {
    if (v < 0) v = 0;
    if (v > kVolumeMax) v = kVolumeMax;
    return Gain{256 + (v & 0xFF), 24 - (v >> 8)};
}

constexpr int32_t apply_gain(int32_t sample, Gain g) { return (sample * g.mul) >> g.shift; }

// Pan attenuation by position, in units of V; kPanOff marks the muted end.
inline constexpr int32_t kPanOff = -1;
inline constexpr std::array<int32_t, 16> kPanAttenuation = {
    0, 32, 64, 96, 128, 144, 192, 224, 256, 336, 400, 480, 608, 736, 1024, kPanOff};

constexpr int32_t side_volume(int32_t v, uint32_t attenuation_index) {
    const int32_t t = kPanAttenuation[attenuation_index & 15];
    if (t == kPanOff) return 0;
    const int32_t side = v - t;
    return side < 0 ? 0 : side;
}

// A side's attenuation as the vector loops take it: a side panned off
// subtracts more than any volume.
constexpr int32_t pan_side_attenuation(uint32_t attenuation_index) {
    const int32_t t = kPanAttenuation[attenuation_index & 15];
    return t == kPanOff ? 0x10000 : t;
}

struct StereoGain {
    Gain left, right;
};

constexpr StereoGain stereo_gain(int32_t v, uint8_t pan) {
    return StereoGain{gain_of_volume(side_volume(v, pan & 15u)),
                      gain_of_volume(side_volume(v, 15u - (pan & 15u)))};
}

}  // namespace vek::card
