// The DC filter: a constant decays away, music passes, a rate change keeps
// the output continuous; the computation eight frames at a time gives the
// one-sample-at-a-time filter, from card samples as from floats, and a
// silence ends in exact zeros rather than denormals.
#include "audio/dc_filter.h"

#include <cstring>
#include <numbers>

#include "audio/sample_convert.h"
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

// The filter as its definition reads, one sample after the other, in double.
class ReferenceFilter {
  public:
    void process(float* x, size_t frames, double rate) {
        const double k = std::tan(std::numbers::pi * DcFilter::kDefaultCutoffHz / rate);
        const double pole = (1.0 - k) / (1.0 + k), gain = (1.0 + pole) / 2.0;
        for (size_t i = 0; i < 2 * frames; ++i) {
            const size_t c = i % 2;
            const double y = gain * (x[i] - last_in_[c]) + pole * last_out_[c];
            last_in_[c] = x[i];
            last_out_[c] = y;
            x[i] = float(y);
        }
    }

  private:
    double last_in_[2] = {}, last_out_[2] = {};
};

// Card-like samples: a tone, an offset that comes and goes, and noise.
std::vector<int16_t> card_music(size_t frames) {
    std::vector<int16_t> out(2 * frames);
    uint32_t noise = 99;
    for (size_t i = 0; i < out.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double offset = (i / 20000) % 2 ? 6000.0 : -2000.0;
        const double v = 15000.0 * std::sin(double(i / 2) * 0.013) + offset + double(int(noise >> 21) - 1024);
        out[i] = int16_t(std::lround(i % 2 ? -0.6 * v : v));
    }
    return out;
}

void check_against_reference();

struct ChunkCase {
    const char* name;
    std::vector<size_t> sizes;  // cycled through
};

// Block sizes around the eight-frame groups, the halves of stretches and
// the stretches between clearing tiny remainders, with a change of rate
// every three blocks; in both vector forms.
TEST(DcFilterTest, EqualsTheFilterRunSampleBySampleForAnyBlockSizes) {
    for (bool avx2 : {true, false}) {
        SCOPED_TRACE(avx2 ? "AVX2 where there is" : "without AVX2");
        DcFilter::allow_avx2(avx2);
        check_against_reference();
    }
    DcFilter::allow_avx2(true);
}

void check_against_reference() {
    const ChunkCase cases[] = {{"CardBlocks", {512}},
                               {"SingleFrames", {1}},
                               {"AroundAGroup", {7, 8, 9, 15, 16, 17, 31}},
                               {"Long", {5000, 1023, 1025, 2048}}};
    const double rates[] = {44100.0, 617400.0 / 32, 617400.0 / 20};
    const size_t total = 60000;
    const std::vector<int16_t> card = card_music(total);
    for (const ChunkCase& c : cases) {
        std::vector<float> expected(card.size()), from_floats(card.size()), from_card(card.size());
        int16_to_float(card.data(), expected.data(), card.size());
        from_floats = expected;
        ReferenceFilter reference;
        DcFilter filter, card_filter;
        size_t block = 0;
        for (size_t at = 0; at < total; ++block) {
            const size_t n = std::min(c.sizes[block % c.sizes.size()], total - at);
            const double rate = rates[(block / 3) % std::size(rates)];
            reference.process(expected.data() + 2 * at, n, rate);
            filter.process(from_floats.data() + 2 * at, n, rate);
            card_filter.process(card.data() + 2 * at, from_card.data() + 2 * at, n, rate);
            at += n;
        }
        double worst = 0.0;
        for (size_t i = 0; i < card.size(); ++i) {
            worst = std::max(worst, double(std::fabs(from_floats[i] - expected[i])));
            ASSERT_EQ(from_card[i], from_floats[i]) << c.name << ": sample " << i << " differs between the two inputs";
        }
        EXPECT_LT(worst * 32768.0, 0.05) << c.name << ": worst difference in 16-bit steps";
    }
}

// The frames do not depend on the processor: with AVX2 and with the
// baseline instructions (as in the browser build) they are the same to the
// bit, from card samples and from floats, for block sizes around the
// groups and halves.
TEST(DcFilterTest, GivesTheSameBitsWithAndWithoutAvx2) {
    const size_t total = 40000;
    const std::vector<int16_t> card = card_music(total);
    const auto filtered = [&](bool avx2, bool from_card) {
        DcFilter::allow_avx2(avx2);
        const size_t sizes[] = {512, 1, 23, 16, 5000, 8, 1039, 2 * DcFilter::kLongestHalf + 8};
        std::vector<float> out(card.size());
        int16_to_float(card.data(), out.data(), card.size());
        DcFilter filter;
        size_t block = 0;
        for (size_t at = 0; at < total; ++block) {
            const size_t n = std::min(sizes[block % std::size(sizes)], total - at);
            const double rate = block % 5 == 4 ? 617400.0 / 20 : 617400.0 / 32;
            if (from_card) filter.process(card.data() + 2 * at, out.data() + 2 * at, n, rate);
            else filter.process(out.data() + 2 * at, n, rate);
            at += n;
        }
        DcFilter::allow_avx2(true);
        return out;
    };
    for (bool from_card : {true, false}) {
        const std::vector<float> with = filtered(true, from_card), without = filtered(false, from_card);
        ASSERT_EQ(0, std::memcmp(with.data(), without.data(), with.size() * sizeof(float)))
            << (from_card ? "from card samples" : "from floats");
    }
}

TEST(DcFilterTest, SilenceDecaysToExactZeroWithoutDenormals) {
    const double rate = 617400.0 / 32;
    DcFilter filter;
    std::vector<float> x = constant(0.0f, size_t(rate) * 30);  // after a loud step, long silence
    for (size_t i = 0; i < 2000; ++i) x[i] = 0.9f;
    for (size_t at = 0; at < x.size() / 2; at += 512) filter.process(x.data() + 2 * at, std::min<size_t>(512, x.size() / 2 - at), rate);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NE(std::fpclassify(x[i]), FP_SUBNORMAL) << "sample " << i;
    EXPECT_EQ(x[x.size() - 2], 0.0f);
    EXPECT_EQ(x[x.size() - 1], 0.0f);
}

}  // namespace
}  // namespace vek::audio::testing
