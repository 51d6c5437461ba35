#include "audio/rate_filter_prototype.h"

#include <cmath>
#include <cstdlib>

namespace vek::audio {

namespace {

// The centred cubic B-spline: nonzero for |u| < 2, its integral 1.
double cubic_spline(double u) {
    u = std::fabs(u);
    if (u < 1.0) return (4.0 - 6.0 * u * u + 3.0 * u * u * u) / 6.0;
    if (u < 2.0) return (2.0 - u) * (2.0 - u) * (2.0 - u) / 6.0;
    return 0.0;
}

}  // namespace

double RateFilterPrototype::dc_gain() {
    const std::span<const double> taps = kept_taps();
    double sum = taps[0];
    for (size_t k = 1; k < taps.size(); ++k) sum += 2.0 * taps[k];
    return sum;
}

double RateFilterPrototype::at(double t) {
    const std::span<const double> taps = kept_taps();
    const double u = std::fabs(t) * double(kOversampling);
    const double reach = double(kHalf) + 2.0;
    if (!(u < reach)) return 0.0;
    // The taps within the spline's reach of u, mirrored about the centre.
    double sum = 0.0;
    const long first = long(std::ceil(u - 2.0)), last = long(std::floor(u + 2.0));
    for (long j = first; j <= last; ++j) {
        const size_t index = size_t(std::labs(j));
        if (index <= kHalf) sum += taps[index] * cubic_spline(u - double(j));
    }
    return sum * double(kOversampling);
}

}  // namespace vek::audio
