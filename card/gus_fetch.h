// Reading a voice's samples from card memory: the two points around a
// position, interpolated, for 8-bit and 16-bit data; and the vector loop
// that reads, scales and mixes a run of frames in one pass.
//
// Card memory carries guard bytes past its end that repeat its first bytes,
// so the point after the last address reads address 0 without a wrap and a
// read of up to 128 bytes at any address stays inside the buffer.
#pragma once

#include <cstdint>
#include <cstring>

#include "card/gus_choices.h"
#include "card/gus_registers.h"
#include "card/gus_volume.h"

namespace vek::card {

inline constexpr uint32_t kDramGuardBytes = 128;

// Byte address of a 16-bit sample: bank bits 19..18 kept, bits 16..0 doubled.
constexpr uint32_t wide_byte_address(uint32_t word_address) {
    return (word_address & 0xC0000) | ((word_address & 0x1FFFF) << 1);
}

// The interpolated sample at a 20.9 position.
template <bool kWide>
inline int32_t fetch_sample(const uint8_t* dram, uint32_t position) {
    const uint32_t a = position >> kFractionBits;  // 20 bits: positions are 29
    const uint32_t fraction = position & 0x1FF;
    if constexpr (kWide) {
        const uint32_t byte = wide_byte_address(a);
        int16_t pair[2];
        if ((a & 0x1FFFF) != 0x1FFFF) [[likely]] {
            std::memcpy(pair, dram + byte, 4);  // both points, little-endian like the host
        } else {  // the next word wraps to the start of the bank
            std::memcpy(&pair[0], dram + byte, 2);
            std::memcpy(&pair[1], dram + wide_byte_address((a + 1) & kDramMask), 2);
        }
        return interpolate(pair[0], pair[1], fraction);
    } else {
        return interpolate8(int8_t(dram[a]), int8_t(dram[a + 1]), fraction);
    }
}

// The host's ways of mixing runs of frames in vectors: 256-bit loops of
// eight frames, 512-bit loops of sixteen. Every way gives the sums, peaks
// and levels of the plain per-frame code.
enum class VectorPath : uint8_t { kAvx2, kAvx512 };
// Whether the host has the instructions a way needs.
bool vector_path_available(VectorPath path);
// The fastest way the host has (asked once; only meaningful where
// vector_fetch_available()).
VectorPath best_vector_path();
// Whether the host has any of them; a caller asks once and calls the
// loops below only then.
inline bool vector_fetch_available() { return vector_path_available(VectorPath::kAvx2); }

// Mixes a voice over 'count' frames from 'position', moving by 'delta' (the
// step, negative going down) with no limit in between: adds each frame's
// interpolated sample scaled by the gains to left[i] and right[i], and
// raises 'peak' to the largest magnitude of those samples. Returns how many
// frames it made from the start: all of them, or where the points of some
// frames cannot be read this way, a multiple of the vector width before
// them; the caller makes the rest.
uint32_t mix_run_vector(VectorPath path, bool wide, int32_t* left, int32_t* right, uint32_t count, const uint8_t* dram,
                        uint32_t position, int32_t delta, const StereoGain& gain, int32_t& peak);
// The loop mix_run_vector runs for a data width and a step's magnitude,
// through a path or the best one: asked once for a voice's frames, it is
// called with the arguments of mix_run_vector for each run.
using MixRunLoop = uint32_t (*)(int32_t* left, int32_t* right, uint32_t count, const uint8_t* dram,
                                uint32_t position, int32_t delta, const StereoGain& gain, int32_t& peak);
MixRunLoop mix_run_loop(VectorPath path, bool wide, uint32_t step);
MixRunLoop mix_run_loop(bool wide, uint32_t step);

// A volume ramp over a run of frames: frame i has the volume 'volume' +
// 'increment' times the updates before it, (into_period + i) >>
// period_bits (the ramp updates after every frame whose count from the
// start of its period reaches the end of the period).
struct VectorRamp {
    int32_t volume;
    int32_t increment;  // negative going down
    uint32_t period_bits;
    uint32_t into_period;  // below 1 << period_bits
    uint8_t pan;
};

// The same over a volume ramp: frame i is scaled by its volume through the
// pan law of the ramp's pan, and 'level' is raised to the largest magnitude
// of the contributions. No ramp update within the frames may reach the
// ramp's limit; 'delta' 0 holds the position. Returns a multiple of the
// vector width.
uint32_t mix_ramp_run_vector(VectorPath path, bool wide, int32_t* left, int32_t* right, uint32_t count,
                             const uint8_t* dram, uint32_t position, int32_t delta, const VectorRamp& ramp,
                             uint32_t& level);
// Its loop, as mix_run_loop; called with the ramp's fields in order.
using RampRunLoop = uint32_t (*)(int32_t* left, int32_t* right, uint32_t count, const uint8_t* dram,
                                 uint32_t position, int32_t delta, int32_t volume, int32_t increment,
                                 uint32_t period_bits, uint32_t into_period, uint8_t pan, uint32_t& level);
RampRunLoop ramp_run_loop(VectorPath path, bool wide, uint32_t step);
RampRunLoop ramp_run_loop(bool wide, uint32_t step);

}  // namespace vek::card
