// The 512-bit vector loops behind mix_run_vector and mix_ramp_run_vector
// (gus_fetch.h): sixteen frames at a time, the points read from windows of
// card memory by byte permutes wherever the frames' points lie close
// enough together, by gathers elsewhere. gus_fetch.cpp picks them when the
// host has the instructions they need.
#pragma once

#include <cstdint>

#include "card/gus_volume.h"

namespace vek::card {

// Whether the host has the 512-bit instructions (with byte permutes) these
// loops need.
bool avx512_fetch_available();

// As mix_run_vector and mix_ramp_run_vector; call them only where
// avx512_fetch_available().
uint32_t mix_run_avx512(bool wide, int32_t* left, int32_t* right, uint32_t count, const uint8_t* dram,
                        uint32_t position, int32_t delta, const StereoGain& gain, int32_t& peak);
uint32_t ramp_run_avx512(bool wide, int32_t* left, int32_t* right, uint32_t count, const uint8_t* dram,
                         uint32_t position, int32_t delta, int32_t volume, int32_t increment, uint32_t period_bits,
                         uint32_t into_period, uint8_t pan, uint32_t& level);

}  // namespace vek::card
