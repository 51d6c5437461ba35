// The rate converter's filter design: the equiripple exchange reaches the
// least greatest error (the error alternates at its extremes as often as the
// filter's freedom allows, and its peak is the ripple reported), with and
// without a gain to design around; the taps kept in the program are the
// design's; and the filter as every ratio samples it keeps to its edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/equiripple.h"
#include "audio/rate_filter_prototype.h"

namespace vek::audio::testing {
namespace {

constexpr double kTau = 2.0 * std::numbers::pi;

double response(const std::vector<double>& taps, double f) {
    const size_t half = taps.size() / 2;
    double sum = taps[half];
    for (size_t k = 1; k <= half; ++k) sum += 2.0 * taps[half + k] * std::cos(kTau * f * double(k));
    return sum;
}

TEST(EquirippleTest, TheErrorAlternatesAtItsPeakAsOftenAsTheFilterIsFree) {
    const std::vector<EquirippleBand> bands = {{0.0, 0.2, 1.0, 1.0}, {0.26, 0.5, 0.0, 10.0}};
    const auto droop = [](double f) { return 1.0 - f; };
    for (const bool with_gain : {false, true}) {
        SCOPED_TRACE(with_gain ? "with a gain" : "plain");
        constexpr size_t kHalf = 20;
        const EquirippleDesign d = design_equiripple(kHalf, bands, with_gain ? droop : std::function<double(double)>{});
        ASSERT_EQ(d.taps.size(), 2 * kHalf + 1);
        // The weighted error over a fine grid: its peak is about the ripple, and
        // its extremes at that peak alternate in sign kHalf + 2 times.
        double peak = 0.0;
        int alternations = 0, last_sign = 0;
        for (const EquirippleBand& b : bands) {
            std::vector<double> e;
            for (int i = 0; i <= 4000; ++i) {
                const double f = b.low + (b.high - b.low) * i / 4000.0;
                e.push_back(b.weight * ((with_gain ? droop(f) : 1.0) * response(d.taps, f) - b.wanted));
            }
            for (size_t i = 0; i < e.size(); ++i) {
                peak = std::max(peak, std::fabs(e[i]));
                const bool extreme = (i == 0 || std::fabs(e[i]) >= std::fabs(e[i - 1])) &&
                                     (i + 1 == e.size() || std::fabs(e[i]) >= std::fabs(e[i + 1]));
                const int sign = e[i] > 0 ? 1 : -1;
                if (extreme && std::fabs(e[i]) > 0.999 * d.ripple && sign != last_sign)
                    ++alternations, last_sign = sign;
            }
        }
        // (The design's grid can miss a narrow lobe's top by a few per cent.)
        EXPECT_GE(peak, d.ripple);
        EXPECT_LT(peak, 1.05 * d.ripple);
        EXPECT_GE(alternations, int(kHalf) + 2);
    }
}

TEST(RateFilterPrototypeTest, TheKeptTapsAreTheDesign) {
    const std::vector<double> designed = RateFilterPrototype::design();
    const std::span<const double> kept = RateFilterPrototype::kept_taps();
    ASSERT_EQ(designed.size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_NEAR(kept[i], designed[i], 1e-12) << "tap " << i;
}

// The filter sampled at raised rates of a few to many times the lower rate,
// scaled to its gain at 0 Hz: within 0.06 dB of 1 to the passband's edge and
// at least 100 dB down from the Nyquist frequency on, also where the
// sampling brings the stop band back onto itself (a low raised rate) and
// around the equiripple filter's own images at 16 and 32 times the rate,
// where the spline alone holds them down (a high one).
TEST(RateFilterPrototypeTest, SampledAtARaisedRateItKeepsToItsEdges) {
    for (const double raised : {2.0, 8.0, 40.0}) {
        SCOPED_TRACE("raised rate " + std::to_string(int(raised)));
        const size_t half = size_t(RateFilterPrototype::kWidth / 2 * raised);
        std::vector<double> taps(2 * half + 1);
        for (size_t i = 0; i <= half; ++i)
            taps[half + i] = taps[half - i] = RateFilterPrototype::at(double(i) / raised);
        EXPECT_EQ(taps.front(), 0.0) << "zero at half the width";
        const double dc = response(taps, 0.0) / RateFilterPrototype::dc_gain();
        double pass_low = 0.0, pass_high = 0.0, stop = -1e9;
        // f in cycles per frame of the lower rate, whose Nyquist frequency is 0.5.
        for (double f = 0.0; f < 0.5 * raised; f += 0.001) {
            const double db = 20.0 * std::log10(std::fabs(response(taps, f / raised) / dc) + 1e-30);
            if (f <= 0.5 * RateFilterPrototype::kPassbandEdge)
                pass_low = std::min(pass_low, db), pass_high = std::max(pass_high, db);
            if (f >= 0.5 * RateFilterPrototype::kStopbandEdge) stop = std::max(stop, db);
        }
        EXPECT_GT(pass_low, -0.06);
        EXPECT_LT(pass_high, 0.06);
        EXPECT_LT(stop, -100.0);
    }
}

}  // namespace
}  // namespace vek::audio::testing
