#include "audio/polyphase_filter.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <numeric>

#include "audio/kaiser_window.h"

namespace vek::audio {

namespace {

// The input rate may be a whole number over at most this: the card's rate
// is 617400 over its 14 to 32 voices.
constexpr uint64_t kLargestRateDivisor = 64;

// Filters kept for later conversions, newest last, up to this many
// coefficients in all.
constexpr size_t kMostKeptCoefficients = size_t(4) << 20;

// The lower rate's Nyquist frequency in cycles per step of the raised rate.
double lower_nyquist(ExactRatio r) {
    return 0.5 * double(std::min(r.up, r.down)) / (double(r.up) * double(r.down));
}

// Kaiser's estimates: the length that reaches an attenuation over a
// transition (cycles per step), and the window's shape for an attenuation.
double length_for(double attenuation_db, double transition) {
    return (attenuation_db - 7.95) / (2.285 * 2.0 * std::numbers::pi * transition) + 1.0;
}
double attenuation_of(size_t length, double transition) {
    return 2.285 * 2.0 * std::numbers::pi * transition * double(length - 1) + 7.95;
}
double kaiser_beta(double attenuation_db) { return 0.1102 * (attenuation_db - 8.7); }

}  // namespace

std::optional<ExactRatio> exact_ratio(double input_rate, double output_rate) {
    if (!(input_rate > 0.0) || !(output_rate > 0.0) || output_rate != std::floor(output_rate)) return std::nullopt;
    for (uint64_t d = 1; d <= kLargestRateDivisor; ++d) {
        const double scaled = input_rate * double(d);
        const double whole = std::round(scaled);
        if (std::fabs(scaled - whole) > 1e-9 * scaled) continue;
        const uint64_t up = uint64_t(output_rate) * d;
        const uint64_t down = uint64_t(whole);
        const uint64_t g = std::gcd(up, down);
        return ExactRatio{up / g, down / g};
    }
    return std::nullopt;
}

size_t PolyphaseFilter::taps_for(ExactRatio ratio) {
    const double transition = (kStopbandEdge - kPassbandEdge) * lower_nyquist(ratio);
    // The whole filter has taps x up - 1 coefficients (an odd number, so its
    // centre falls on a step of the raised rate).
    const double length = std::ceil(length_for(kStopbandDb, transition));
    const size_t taps = size_t(std::ceil((length + 1.0) / double(ratio.up)));
    return (taps + kTapGroup - 1) / kTapGroup * kTapGroup;
}

PolyphaseFilter::PolyphaseFilter(ExactRatio ratio)
    : ratio_(ratio), taps_(taps_for(ratio)), center_(taps_ * ratio.up / 2 - 1) {
    const size_t up = size_t(ratio.up);
    const size_t length = taps_ * up - 1;
    const double nyquist = lower_nyquist(ratio);
    const double cutoff = 0.5 * (kPassbandEdge + kStopbandEdge) * nyquist;
    // The length is a whole number of tap groups: what it has beyond the
    // estimate goes to a deeper stop band.
    const KaiserWindow window(kaiser_beta(attenuation_of(length, (kStopbandEdge - kPassbandEdge) * nyquist)));

    // The symmetric prototype, from its centre outwards.
    std::vector<double> half(center_ + 1);
    for (size_t i = 0; i <= center_; ++i) {
        const double t = double(i);
        const double x = 2.0 * std::numbers::pi * cutoff * t;
        const double sinc = i == 0 ? 1.0 : std::sin(x) / x;
        half[i] = 2.0 * cutoff * sinc * window(t / double(center_));
    }
    const auto prototype = [&](size_t n) {
        return n >= length ? 0.0 : half[n > center_ ? n - center_ : center_ - n];
    };

    // Phase p meets input frames at steps p, p + up, p + 2 up ... back from
    // the newest; each phase is scaled to pass a constant unchanged. Row r
    // is the phase of output frame r, at step m = r * down + center.
    constexpr size_t kLineFloats = 64 / sizeof(float);
    coefficients_.resize(up * taps_ + kLineFloats);
    const size_t misalignment = reinterpret_cast<uintptr_t>(coefficients_.data()) / sizeof(float) % kLineFloats;
    rows_ = coefficients_.data() + (kLineFloats - misalignment) % kLineFloats;
    steps_.resize(up);
    std::vector<double> phase(taps_);
    for (size_t r = 0; r < up; ++r) {
        const uint64_t m = uint64_t(r) * ratio.down + center_;
        const size_t p = size_t(m % ratio.up);
        double sum = 0.0;
        for (size_t q = 0; q < taps_; ++q) {
            phase[q] = prototype(p + up * (taps_ - 1 - q));
            sum += phase[q];
        }
        for (size_t q = 0; q < taps_; ++q) rows_[r * taps_ + q] = float(phase[q] / sum);
        steps_[r] = uint32_t((m + ratio.down) / ratio.up - m / ratio.up);
    }
}

std::shared_ptr<const PolyphaseFilter> PolyphaseFilter::for_ratio(ExactRatio ratio) {
    if (ratio.up > kMostCoefficients || taps_for(ratio) * ratio.up > kMostCoefficients) return nullptr;
    static std::mutex mutex;
    static std::vector<std::shared_ptr<const PolyphaseFilter>> kept;
    const std::lock_guard lock(mutex);
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if ((*it)->ratio() == ratio) {
            std::shared_ptr<const PolyphaseFilter> found = *it;
            kept.erase(it);
            kept.push_back(found);
            return found;
        }
    }
    auto filter = std::make_shared<const PolyphaseFilter>(ratio);
    kept.push_back(filter);
    size_t total = 0;
    for (const auto& f : kept) total += f->taps() * size_t(f->ratio().up);
    while (kept.size() > 1 && total > kMostKeptCoefficients) {
        total -= kept.front()->taps() * size_t(kept.front()->ratio().up);
        kept.erase(kept.begin());
    }
    return filter;
}

}  // namespace vek::audio
