// The DC filter: a constant decays away, music passes, a rate change keeps
// the output continuous.
#include "audio/dc_filter.h"

#include "audio_test_signals.h"

namespace vek::audio::testing {
namespace {

std::vector<float> constant(float value, size_t frames) { return std::vector<float>(frames * 2, value); }

TEST(DcFilterTest, RemovesAConstantAtEveryCardRate) {
    for (double rate : {44100.0, 617400.0 / 32}) {
        DcFilter filter;
        std::vector<float> x = constant(0.25f, size_t(rate));  // one second
        filter.process(x.data(), x.size() / 2, rate);
        EXPECT_NEAR(x[0], 0.25f, 1e-3) << "the step itself passes";
        EXPECT_NEAR(x[x.size() - 2], 0.0f, 1e-6) << rate;
        EXPECT_NEAR(x[x.size() - 1], 0.0f, 1e-6) << rate;
    }
}

TEST(DcFilterTest, PassesToneAndBassUnchangedInLevel) {
    const struct {
        double hz;
        double max_loss_db;
    } cases[] = {{1000.0, 0.001}, {100.0, 0.02}, {40.0, 0.1}};
    for (const auto& c : cases) {
        const double rate = 44100.0;
        std::vector<int16_t> card = card_sine(c.hz, 0.5, rate, 88200);
        std::vector<float> x(card.size());
        for (size_t i = 0; i < card.size(); ++i) x[i] = float(card[i]) / 32768.0f;
        std::vector<double> before;
        for (size_t i = 44100; i < 88200; ++i) before.push_back(x[2 * i]);
        DcFilter filter;
        filter.process(x.data(), 88200, rate);
        std::vector<double> after;
        for (size_t i = 44100; i < 88200; ++i) after.push_back(x[2 * i]);
        const double loss_db = 20.0 * std::log10(rms(before) / rms(after));
        EXPECT_LT(std::fabs(loss_db), c.max_loss_db) << c.hz << " Hz";
    }
}

TEST(DcFilterTest, RateChangeKeepsTheOutputContinuous) {
    DcFilter filter;
    std::vector<float> a = constant(0.5f, 4410);
    filter.process(a.data(), 4410, 44100.0);
    std::vector<float> b = constant(0.5f, 1000);
    filter.process(b.data(), 1000, 617400.0 / 32);
    // Still decaying from where it was, with no step at the change.
    EXPECT_NEAR(b[0], a[a.size() - 2], 1e-3);
    EXPECT_LT(b[0], a[a.size() - 2]);
    EXPECT_LT(b[b.size() - 2], b[0]);
}

}  // namespace
}  // namespace vek::audio::testing
