// The Kaiser window, w(r) = I0(beta * sqrt(1 - r^2)) / I0(beta) for r from
// -1 to 1: the measurements of the rate converter's spectrum use it.
#pragma once

namespace vek::audio {

// The modified Bessel function of the first kind of order 0.
double bessel_i0(double x);

class KaiserWindow {
  public:
    explicit KaiserWindow(double beta);
    // The window at r (1 at the centre r = 0, its least at -1 and 1; 0 beyond).
    double operator()(double r) const;

  private:
    double beta_;
    double scale_;  // 1 / I0(beta)
};

}  // namespace vek::audio
