// The 512-bit vector loops behind mix_run_vector and mix_ramp_run_vector
// (gus_fetch.h): sixteen frames at a time, the points read from windows of
// card memory by byte permutes wherever the frames' points lie close
// enough together, by gathers elsewhere. gus_fetch.cpp picks them when the
// host has the instructions they need.
#pragma once

#include <cstdint>

#include "card/gus_fetch.h"

namespace vek::card {

// Whether the host has the 512-bit instructions (with byte permutes) these
// loops need.
bool avx512_fetch_available();

// The 512-bit loop for the data width and the step's magnitude; call it
// only where avx512_fetch_available().
MixRunLoop mix_run_avx512(bool wide, uint32_t step);
RampRunLoop ramp_run_avx512(bool wide, uint32_t step);

}  // namespace vek::card
