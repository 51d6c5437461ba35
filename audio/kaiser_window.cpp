#include "audio/kaiser_window.h"

#include <cmath>

namespace vek::audio {

// From its power series, sum of ((x / 2)^k / k!)^2, to full precision.
double bessel_i0(double x) {
    const double q = x * x / 4.0;
    double term = 1.0, sum = 1.0;
    for (int k = 1; term > sum * 1e-17; ++k) {
        term *= q / (double(k) * double(k));
        sum += term;
    }
    return sum;
}

KaiserWindow::KaiserWindow(double beta) : beta_(beta), scale_(1.0 / bessel_i0(beta)) {}

double KaiserWindow::operator()(double r) const {
    if (r < -1.0 || r > 1.0) return 0.0;
    return bessel_i0(beta_ * std::sqrt(1.0 - r * r)) * scale_;
}

}  // namespace vek::audio
