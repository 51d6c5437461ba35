#include "audio/polyphase_filter.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>

namespace vek::audio {

namespace {

// The input rate may be a whole number over at most this: the card's rate
// is 617400 over its 14 to 32 voices.
constexpr uint64_t kLargestRateDivisor = 64;

// Filters kept for later conversions, newest last, up to this many
// coefficients in all.
constexpr size_t kMostKeptCoefficients = size_t(4) << 20;

// The raised rate in frames of the lower rate.
double raised_per_lower(ExactRatio r) { return double(std::max(r.up, r.down)); }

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
    // The filter's width in input frames, which the phases' taps must span:
    // the whole filter has taps x up - 1 coefficients (an odd number, so its
    // centre falls on a step of the raised rate) and is zero at either end.
    const double width = double(RateFilterPrototype::kWidth) * raised_per_lower(ratio) / double(ratio.up);
    const size_t taps = size_t(std::ceil(width - 1e-9));
    return (taps + kTapGroup - 1) / kTapGroup * kTapGroup;
}

PolyphaseFilter::PolyphaseFilter(ExactRatio ratio)
    : ratio_(ratio), taps_(taps_for(ratio)), center_(taps_ * ratio.up / 2 - 1) {
    const size_t up = size_t(ratio.up);
    const size_t length = taps_ * up - 1;
    const double scale = 1.0 / raised_per_lower(ratio);

    // The symmetric prototype, from its centre outwards.
    std::vector<double> half(center_ + 1);
    for (size_t i = 0; i <= center_; ++i) half[i] = RateFilterPrototype::at(double(i) * scale);
    const auto prototype = [&](size_t n) {
        return n >= length ? 0.0 : half[n > center_ ? n - center_ : center_ - n];
    };

    // Phase p meets input frames at steps p, p + up, p + 2 up ... back from
    // the newest; each phase is scaled to the filter's gain at 0 Hz. Row r
    // is the phase of output frame r, at step m = r * down + center.
    constexpr size_t kLineFloats = 64 / sizeof(float);
    coefficients_.resize(up * taps_ + kLineFloats);
    const size_t misalignment = reinterpret_cast<uintptr_t>(coefficients_.data()) / sizeof(float) % kLineFloats;
    rows_ = coefficients_.data() + (kLineFloats - misalignment) % kLineFloats;
    steps_.resize(up);
    std::vector<double> phase(taps_);
    const double dc_gain = RateFilterPrototype::dc_gain();
    for (size_t r = 0; r < up; ++r) {
        const uint64_t m = uint64_t(r) * ratio.down + center_;
        const size_t p = size_t(m % ratio.up);
        double sum = 0.0;
        for (size_t q = 0; q < taps_; ++q) {
            phase[q] = prototype(p + up * (taps_ - 1 - q));
            sum += phase[q];
        }
        for (size_t q = 0; q < taps_; ++q) rows_[r * taps_ + q] = float(phase[q] * (dc_gain / sum));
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
