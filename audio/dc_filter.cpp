#include "audio/dc_filter.h"

#include <cmath>
#include <numbers>

namespace vek::audio {

// The bilinear transform of s / (s + wc): exactly -3 dB at the cutoff, zero
// at DC, unity at half the rate.
void DcFilter::set_rate(double rate) {
    rate_ = rate;
    const double k = std::tan(std::numbers::pi * cutoff_hz_ / rate);
    pole_ = (1.0 - k) / (1.0 + k);
    gain_ = (1.0 + pole_) / 2.0;
}

void DcFilter::process(float* interleaved, size_t frames, double rate) {
    if (rate != rate_) set_rate(rate);
    for (size_t i = 0; i < frames; ++i) {
        for (size_t c = 0; c < 2; ++c) {
            const double x = interleaved[2 * i + c];
            double y = gain_ * (x - last_input_[c]) + pole_ * last_output_[c];
            if (std::fabs(y) < 1e-20) y = 0.0;  // no denormals in a long silence
            last_input_[c] = x;
            last_output_[c] = y;
            interleaved[2 * i + c] = float(y);
        }
    }
}

}  // namespace vek::audio
