// The two ways of making a sample smaller for the card, from the less
// audible to the more audible: 16-bit points to 8-bit, and half the rate.
#pragma once

#include <cstdint>

#include "format/module_builder.h"

namespace vek::format {

// Relative pitch change of a sample played from half as many points: one
// octave down, since the card must step through half as many points to sound
// the same pitch.
inline constexpr int16_t kHalfRatePitch = -12 * 256;
// The lowest relative pitch for which every note 1..96 still has a 16-bit
// pitch value (0x3000 - (note - 1) * 256 - relative pitch, at note 1).
inline constexpr int32_t kLowestRelativePitch = 0x3000 - 0x7FFF;

// 16-bit points to 8-bit, rounded to the nearest step.
void reduce_to_8bit(Sample& s);

// Points the sample has after halve_rate.
uint32_t halved_point_count(const Sample& s);

// True when halving saves memory and keeps the relative pitch in range.
bool can_halve_rate(const Sample& s);

// Resamples to half the rate: a gentle low-pass, then every second point.
// Loop points are halved; a loop of odd length keeps its length (it then
// holds two turns of the original loop), so the loop stays seamless and in
// tune. The relative pitch is lowered by an octave.
void halve_rate(Sample& s);

}  // namespace vek::format
