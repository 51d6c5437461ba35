// The design of the rate converter's filter, apart from its use: only the
// test that holds the kept taps to it and the program that writes them call
// it, so the exchange stays out of the programs that convert.
#include <cmath>
#include <numbers>

#include "audio/equiripple.h"
#include "audio/rate_filter_prototype.h"

namespace vek::audio {

namespace {

// The spline's spectrum at f cycles per tap: sinc(f)^4.
double spline_gain(double f) {
    if (f == 0.0) return 1.0;
    const double s = std::sin(std::numbers::pi * f) / (std::numbers::pi * f);
    return s * s * s * s;
}

}  // namespace

std::vector<double> RateFilterPrototype::design() {
    // In cycles per tap of the oversampled filter.
    constexpr double nyquist = 0.5 / double(kOversampling);
    const EquirippleDesign d = design_equiripple(
        kHalf,
        {{0.0, kPassbandEdge * nyquist, 1.0, 1.0}, {kStopbandEdge * nyquist, 0.5, 0.0, kStopbandWeight, kStopbandRise}},
        spline_gain);
    return std::vector<double>(d.taps.begin() + ptrdiff_t(kHalf), d.taps.end());
}

}  // namespace vek::audio
