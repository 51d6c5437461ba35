// Stores a sample at a whole multiple of its rate (2, 4 or 8 times as many
// points), so that the card plays it with frequency values that many times
// larger, where the card's rounding of the value costs less pitch.
//
// The new points come from a band-limited interpolation: a Kaiser-windowed
// sinc reaching 32 old points either side, its phases each summing to one;
// it passes the old band flat up to 0.85 of its Nyquist frequency and keeps
// the images at least 90 dB down from 1.05 of it.
// The kernel is computed in double precision in a fixed order, so the result
// is the same on every host. Loops stay seamless and in tune: a point inside
// the loop is interpolated from the loop repeated (forward) or mirrored
// (ping-pong) as the card plays it on every pass; points before the loop from
// the sample's first pass. Loop points are multiplied by the factor.
#pragma once

#include <cstdint>

#include "format/module_builder.h"

namespace vek::format {

// Points the sample has after raise_rate by `factor`.
uint32_t raised_point_count(const Sample& s, uint32_t factor);

// What the card layout sees of s after raise_rate by `factor`: its width,
// loop kind and loop points as raise_rate leaves them, and as many points
// (all zero). Nothing else of the sample is copied: a planner tries rates on
// it and resamples only the rate it keeps.
Sample raised_shape(const Sample& s, uint32_t factor);

// Resamples s to `factor` (2, 4 or 8) times its rate. Its relative pitch is
// not changed: the caller raises it by the octaves the factor makes.
void raise_rate(Sample& s, uint32_t factor);

// raise_rate computed one new point at a time, in the plain order: the
// reference that the fast path (the phases side by side) equals bit for bit.
void raise_rate_plain(Sample& s, uint32_t factor);

}  // namespace vek::format
