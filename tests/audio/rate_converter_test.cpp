// Conversion by the exact ratio of the rates: the ratio found from the
// rates, a sine converted as the ideal sine at the output rate (level,
// phase and timing, no images or aliases above the 16-bit floor), what
// lies above the lower rate's band removed, the vector and plain forms
// equal to the bit however the input is cut, the stream's length and its
// restart, and the general converter where no filter is set up.
#include <cstring>
#include <random>

#include "audio/polyphase_converter.h"
#include "audio/polyphase_filter.h"
#include "audio/polyphase_kernel.h"
#include "audio/rate_converter.h"

#include "audio_test_signals.h"

namespace vek::audio::testing {
namespace {

double card_hz(uint32_t voices) { return 617400.0 / voices; }

TEST(ExactRatioTest, FindsTheRatioInLowestTerms) {
    struct Case {
        double in, out;
        uint64_t up, down;
    };
    for (const Case& c : {Case{card_hz(32), 44100, 16, 7}, Case{card_hz(14), 44100, 1, 1},
                          Case{card_hz(20), 48000, 1600, 1029}, Case{card_hz(17), 44100, 17, 14},
                          Case{44100.0, 8000, 80, 441}, Case{22050.5, 44100, 88200, 44101}}) {
        const std::optional<ExactRatio> r = exact_ratio(c.in, c.out);
        ASSERT_TRUE(r.has_value()) << c.in << " -> " << c.out;
        EXPECT_EQ(*r, (ExactRatio{c.up, c.down})) << c.in << " -> " << c.out;
    }
    EXPECT_FALSE(exact_ratio(44100.0 * std::numbers::pi, 48000).has_value()) << "no small divisor";
    EXPECT_FALSE(exact_ratio(card_hz(32), 44100.5).has_value()) << "output not whole";
    EXPECT_FALSE(exact_ratio(0.0, 44100).has_value());
}

// Every card rate, taken up to the usual output rates, has a filter of the
// length whose loop is unrolled.
TEST(PolyphaseFilterTest, UpwardConversionsHaveTheUnrolledLength) {
    for (uint32_t voices = 14; voices <= 32; ++voices) {
        for (const uint32_t rate : {44100u, 48000u, 96000u}) {
            const ExactRatio r = *exact_ratio(card_hz(voices), rate);
            if (r.up == r.down) continue;
            EXPECT_EQ(PolyphaseFilter::taps_for(r), PolyphaseFilter::kUpwardTaps) << voices << " voices, " << rate;
        }
    }
}

// Interleaved stereo: the sine on the left, its negative at half the level
// on the right, from input time start on.
std::vector<float> stereo_sine(double hz, double rate, size_t frames, double amplitude = 0.5) {
    std::vector<float> out(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(kTau * hz * double(i) / rate);
        out[2 * i] = float(v);
        out[2 * i + 1] = float(-0.5 * v);
    }
    return out;
}

std::vector<float> convert(RateConverter& converter, const std::vector<float>& in) {
    FloatBuffer out;
    converter.process(in.data(), in.size() / 2, out);
    converter.flush(out);
    return {out.begin(), out.end()};
}

struct SineCase {
    uint32_t voices;
    uint32_t output_rate;
    double fraction;  // of the lower rate's Nyquist frequency
};

class PolyphaseSineTest : public ::testing::TestWithParam<SineCase> {};

// Away from the ends, every output frame is the sine at its own time, at
// the filter's gain for its frequency (within 0.1 dB of 1 over the
// passband), to within the 16-bit floor: a delay, an image or an alias
// would all show in the difference.
TEST_P(PolyphaseSineTest, OutputIsTheSineAtTheOutputRate) {
    const SineCase& c = GetParam();
    const double in_rate = card_hz(c.voices);
    const double hz = c.fraction * 0.5 * std::min<double>(in_rate, c.output_rate);
    RateConverter converter(in_rate, c.output_rate);
    ASSERT_TRUE(converter.is_polyphase());
    const size_t frames = size_t(in_rate / 4);
    const std::vector<float> out = convert(converter, stereo_sine(hz, in_rate, frames));

    const size_t edge = size_t(c.output_rate / 100);  // the filter's reach past either end
    std::vector<double> ideal;
    double fit = 0.0, power = 0.0;
    for (size_t k = edge; k + edge < out.size() / 2; ++k) {
        ideal.push_back(0.5 * std::sin(kTau * hz * double(k) / c.output_rate));
        fit += out[2 * k] * ideal.back();
        power += ideal.back() * ideal.back();
    }
    const double gain = fit / power;
    EXPECT_NEAR(20.0 * std::log10(gain), 0.0, 0.1) << hz << " Hz";
    double error = 0.0;
    for (size_t i = 0; i < ideal.size(); ++i) {
        const size_t k = edge + i;
        error += std::pow(out[2 * k] - gain * ideal[i], 2) + std::pow(out[2 * k + 1] + 0.5 * gain * ideal[i], 2);
    }
    EXPECT_LT(10.0 * std::log10(error / (1.25 * power)), -96.0) << hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Ratios, PolyphaseSineTest,
                         ::testing::Values(SineCase{32, 44100, 0.85}, SineCase{32, 44100, 0.1}, SineCase{17, 44100, 0.85},
                                           SineCase{20, 48000, 0.85}, SineCase{14, 48000, 0.6},
                                           SineCase{14, 22050, 0.85}, SineCase{32, 8000, 0.85}),
                         [](const auto& info) {
                             return std::to_string(info.param.voices) + "VoicesTo" +
                                    std::to_string(info.param.output_rate) + "At" +
                                    std::to_string(int(info.param.fraction * 100)) + "Percent";
                         });

// Going down, a sine just above the output's Nyquist frequency must not
// come back as an alias.
TEST(PolyphaseConverterTest, RemovesWhatTheLowerRateCannotHold) {
    for (const uint32_t output_rate : {22050u, 8000u}) {
        const double in_rate = card_hz(14);
        const double hz = 1.01 * 0.5 * output_rate;
        RateConverter converter(in_rate, output_rate);
        const std::vector<float> out = convert(converter, stereo_sine(hz, in_rate, size_t(in_rate / 4)));
        const size_t edge = output_rate / 100;
        std::vector<double> left;
        for (size_t k = edge; k + edge < out.size() / 2; ++k) left.push_back(out[2 * k]);
        EXPECT_LT(20.0 * std::log10(rms(left) / (0.5 / std::sqrt(2.0))), -96.0) << output_rate << " Hz";
    }
}

// Noise through every form and cut: the AVX-512 and AVX2 forms (where the
// host has them) and the plain one give the same bits, whether the input
// comes at once or in pieces of any size, and the stream has
// ceil(frames * up / down) frames.
TEST(PolyphaseConverterTest, VectorAndPlainFormsAndAnyCutGiveTheSameBits) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::vector<float> noise(2 * 20000);
    for (float& v : noise) v = sample(random);
    for (const auto& [voices, rate] : {std::pair{32u, 44100u}, {19u, 44100u}, {23u, 48000u}, {14u, 8000u}}) {
        SCOPED_TRACE(std::to_string(voices) + " voices to " + std::to_string(rate) + " Hz");
        const ExactRatio ratio = *exact_ratio(card_hz(voices), rate);
        std::vector<FloatBuffer> outputs;
        for (const auto& [avx512, avx2] : {std::pair{true, true}, {false, true}, {false, false}}) {
            allow_polyphase_avx512(avx512);
            allow_polyphase_avx2(avx2);
            for (const size_t piece : {size_t(0), size_t(1), size_t(37), size_t(512)}) {
                PolyphaseConverter converter(PolyphaseFilter::for_ratio(ratio));
                FloatBuffer out;
                for (size_t at = 0; at < noise.size() / 2;) {
                    const size_t n = piece == 0 ? noise.size() / 2 : std::min(piece, noise.size() / 2 - at);
                    converter.process(noise.data() + 2 * at, n, out);
                    at += n;
                }
                converter.flush(out);
                outputs.push_back(out);
            }
        }
        allow_polyphase_avx512(true);
        allow_polyphase_avx2(true);
        ASSERT_EQ(outputs[0].size() / 2, (20000 * ratio.up + ratio.down - 1) / ratio.down);
        for (size_t i = 1; i < outputs.size(); ++i) {
            ASSERT_EQ(outputs[i].size(), outputs[0].size()) << "form and cut " << i;
            EXPECT_EQ(std::memcmp(outputs[i].data(), outputs[0].data(), outputs[0].size() * sizeof(float)), 0)
                << "form and cut " << i;
        }
    }
}

// Blocks read where they are, right after the frames given before them,
// give the bits of blocks copied in: from the stream's start (whose
// silence no buffer holds), with too few frames before now and then, and
// again after clear().
TEST(PolyphaseConverterTest, BlocksReadInPlaceGiveTheBitsOfCopiedBlocks) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::vector<float> noise(2 * 20000);
    for (float& v : noise) v = sample(random);
    const size_t frames = noise.size() / 2;
    for (const auto& [voices, rate] : {std::pair{22u, 44100u}, {14u, 8000u}}) {
        const ExactRatio ratio = *exact_ratio(card_hz(voices), rate);
        for (const size_t piece : {size_t(37), size_t(512), size_t(4096)}) {
            SCOPED_TRACE(std::to_string(voices) + " voices to " + std::to_string(rate) + " Hz, pieces of " +
                         std::to_string(piece));
            PolyphaseConverter copied(PolyphaseFilter::for_ratio(ratio)), in_place(PolyphaseFilter::for_ratio(ratio));
            for (int stream = 0; stream < 2; ++stream) {
                FloatBuffer expected, out;
                size_t block = 0;
                for (size_t at = 0; at < frames; at += piece, ++block) {
                    const size_t n = std::min(piece, frames - at);
                    copied.process(noise.data() + 2 * at, n, expected);
                    in_place.process_following(noise.data() + 2 * at, n, block % 5 == 3 ? at / 8 : at, out);
                }
                copied.flush(expected);
                in_place.flush(out);
                ASSERT_EQ(out.size(), expected.size());
                EXPECT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)), 0);
                copied.clear();
                in_place.clear();
            }
        }
    }
}

// After a flush nothing more comes; after clear() the same input gives the
// same output as from a fresh converter.
TEST(PolyphaseConverterTest, FlushEndsTheStreamAndClearStartsANewOne) {
    RateConverter converter(card_hz(32), 44100);
    const std::vector<float> in = stereo_sine(1000.0, card_hz(32), 3000);
    const std::vector<float> first = convert(converter, in);
    FloatBuffer more;
    converter.flush(more);
    converter.process(in.data(), 100, more);
    EXPECT_TRUE(more.empty());
    converter.clear();
    EXPECT_EQ(convert(converter, in), first);
}

// A ratio whose filter would be too large (the output rate shares almost no
// factor with the card's) goes to the general converter, still in tune.
TEST(RateConverterTest, ARatioWithoutAFilterIsConvertedAllTheSame) {
    const double in_rate = card_hz(32);
    RateConverter converter(in_rate, 44101);
    EXPECT_FALSE(converter.is_polyphase());
    EXPECT_FALSE(converter.is_copy());
    const std::vector<float> out = convert(converter, stereo_sine(1000.0, in_rate, size_t(in_rate)));
    std::vector<double> left;
    for (size_t k = 441; k + 441 < out.size() / 2; ++k) left.push_back(out[2 * k]);
    EXPECT_NEAR(frequency(left, 44101) / 1000.0, 1.0, 1e-4);
    EXPECT_NEAR(double(out.size() / 2), double(size_t(in_rate)) * 44101 / in_rate, 2.0);
}

}  // namespace
}  // namespace vek::audio::testing
