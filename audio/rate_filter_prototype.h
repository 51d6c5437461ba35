// The low-pass filter every exact-ratio rate conversion uses, as a function
// of time in frames of the lower of the two rates: flat to within 0.06 dB up
// to 85% of that rate's Nyquist frequency and more than 100 dB down from
// the Nyquist frequency on, so that neither the images of an upward
// conversion nor the aliases of a downward one come above the 16-bit floor,
// not even those of the frequencies between the two edges.
//
// It is an equiripple filter at 16 times the lower rate, made continuous by
// cubic B-spline interpolation between its taps: the spline's droop over
// the band is designed into the filter, and the spline removes the filter's
// own images (those around 16, 32 ... times the rate) to well below the
// stop band, so that the filter can be sampled at any raised rate a ratio
// needs. The design takes a tenth of a second, so its taps are kept in
// the program (rate_filter_taps.cpp, written by bench/design_rate_filter);
// a test designs it again and holds the two equal.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace vek::audio {

struct RateFilterPrototype {
    // The edges, as fractions of the lower rate's Nyquist frequency.
    static constexpr double kPassbandEdge = 0.85;
    static constexpr double kStopbandEdge = 1.0;
    // The equiripple filter's rate, in multiples of the lower rate.
    static constexpr size_t kOversampling = 16;
    // The filter's whole length in frames of the lower rate: it is zero
    // from width / 2 on either side of its centre.
    static constexpr size_t kWidth = 56;
    // Taps of the equiripple filter on either side of its centre tap (the
    // spline reaches two more).
    static constexpr size_t kHalf = (kWidth * kOversampling - 4) / 2;
    // The weight of the stop band's error against the passband's, at the
    // stop band's edge; it grows with the square of the frequency, so that
    // the stop band falls away from its edge. (An even stop band would,
    // sampled at a raised rate of a few times the lower rate, come back
    // onto itself from both sides of that rate and add up to 9 dB.)
    static constexpr double kStopbandWeight = 1000.0;
    static constexpr double kStopbandRise = 2.0;

    // The taps of the equiripple filter from its centre tap on (kHalf + 1),
    // as kept in the program.
    static std::span<const double> kept_taps();
    // The same designed afresh.
    static std::vector<double> design();
    // The filter at t frames of the lower rate from its centre, its
    // integral 1 (give or take the sampling of its taps' spline).
    static double at(double t);
    // Its gain at 0 Hz: 1 give or take the passband's ripple. A conversion
    // scales each of its phases to this gain, so that all phases pass a
    // constant alike and the passband's ripple stays centred on 1.
    static double dc_gain();
};

}  // namespace vek::audio
