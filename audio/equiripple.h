// Equiripple (minimax) design of a symmetric FIR filter of odd length by the
// Remez exchange: the filter whose greatest weighted error
//   W(f) * (G(f) * A(f) - D(f))
// over the bands is the least, where A is the filter's (real) response, D
// the wanted response, W the weight and G a fixed gain the filter's output
// passes through afterwards (1 for a plain design; a later interpolation's
// droop, for instance, so that the two together are what is wanted).
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace vek::audio {

struct EquirippleBand {
    double low, high;  // cycles per sample, 0 to 0.5
    double wanted;     // D over the band
    double weight;     // W at the band's low edge
    // W grows over the band as (f / low)^rise: a stop band that falls
    // further the further it is from the passband.
    double rise = 0.0;
};

struct EquirippleDesign {
    std::vector<double> taps;  // the impulse response, length 2 * half + 1, symmetric
    double ripple = 0.0;       // the greatest weighted error reached
    int iterations = 0;
};

// half: the number of taps on either side of the centre tap. gain: G(f)
// (none: 1), positive over the bands.
EquirippleDesign design_equiripple(size_t half, const std::vector<EquirippleBand>& bands,
                                   const std::function<double(double)>& gain = {});

}  // namespace vek::audio
