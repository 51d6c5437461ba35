// Rate conversion from the card's rates: a sine keeps its frequency and
// level, equal rates pass unchanged, and a change of the card's rate in the
// middle of the stream leaves no gap, dip or click.
#include "audio/chain.h"
#include "audio/resampler.h"

#include "audio_test_signals.h"

namespace vek::audio::testing {
namespace {

// Feeds card frames in the card's blocks of 512 frames.
void feed_card(Chain& chain, const std::vector<int16_t>& frames, uint32_t voices) {
    const size_t total = frames.size() / 2;
    for (size_t at = 0; at < total; at += 512) {
        chain.write(frames.data() + 2 * at, std::min<size_t>(512, total - at), voices);
    }
}

struct ConversionCase {
    uint32_t voices;
    uint32_t output_rate;
    double hz;
};

class ConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionTest, SineKeepsItsFrequencyAndLevel) {
    const ConversionCase& c = GetParam();
    const double in_rate = machine::card_rate(c.voices).hz();
    MemorySink sink(c.output_rate);
    Chain chain(sink, ChainOptions{.dc_filter = false});
    const size_t frames = size_t(in_rate);  // about one second
    feed_card(chain, card_sine(c.hz, 0.5, in_rate, frames), c.voices);
    chain.finish();

    EXPECT_NEAR(double(sink.frames()), double(frames) * c.output_rate / in_rate, 1.0);
    const size_t edge = c.output_rate / 50;  // leave out the first and last 20 ms
    const std::vector<double> left = sink.channel(0, edge, sink.frames() - edge);
    const std::vector<double> right = sink.channel(1, edge, sink.frames() - edge);
    EXPECT_NEAR(frequency(left, c.output_rate) / c.hz, 1.0, 1e-4);
    // The level within the passband's limits (the filter ripples by up to 0.05 dB).
    EXPECT_NEAR(20.0 * std::log10(rms(left) / (0.5 / std::sqrt(2.0))), 0.0, 0.1);
    EXPECT_NEAR(rms(right) / rms(left), 0.5, 1e-3);
    EXPECT_LT(left[100] * right[100], 0.0 + 1e-12) << "right is the negative of left";
}

INSTANTIATE_TEST_SUITE_P(CardRates, ConversionTest,
                         ::testing::Values(ConversionCase{14, 44100, 1000.0}, ConversionCase{32, 44100, 1000.0},
                                           ConversionCase{32, 44100, 7000.0}, ConversionCase{14, 48000, 1000.0},
                                           ConversionCase{20, 48000, 440.0}, ConversionCase{17, 44100, 3000.0}),
                         [](const auto& info) {
                             return std::to_string(info.param.voices) + "VoicesTo" +
                                    std::to_string(info.param.output_rate) + "At" +
                                    std::to_string(int(info.param.hz)) + "Hz";
                         });

// 14 voices give exactly 44100 Hz: without the DC filter the card's values
// pass unchanged, frame for frame.
TEST(ResamplerTest, EqualRatesPassTheCardFramesUnchanged) {
    MemorySink sink(44100);
    Chain chain(sink, ChainOptions{.dc_filter = false});
    const std::vector<int16_t> frames = card_sine(1234.0, 0.9, 44100.0, 5000);
    feed_card(chain, frames, 14);
    chain.finish();
    ASSERT_EQ(sink.frames(), 5000u);
    for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(sink.samples[i], float(frames[i]) / 32768.0f) << i;
}

// The card hands out blocks of 512 frames, but a flush or a set length
// cuts them anywhere: the output must not depend on how the frames came,
// whether they pass unconverted (with the filter's groups of eight cut
// differently) or through the conversion, in the card's blocks or gathered.
TEST(ResamplerTest, HowTheFramesAreCutDoesNotChangeTheOutput) {
    for (uint32_t voices : {14u, 32u}) {
        const double rate = machine::card_rate(voices).hz();
        const size_t total = size_t(rate * 0.5);
        std::vector<int16_t> frames = card_sine(700.0, 0.6, rate, total);
        for (size_t i = 0; i < frames.size(); i += 2) frames[i] = int16_t(frames[i] + 2000);  // an offset to filter
        MemorySink in_blocks(44100), in_pieces(44100);
        Chain blocks(in_blocks), pieces(in_pieces, ChainOptions{.conversion_block_frames = 8192});
        feed_card(blocks, frames, voices);
        const size_t sizes[] = {1, 3, 700, 8, 2, 4097, 9, 511};
        size_t k = 0;
        for (size_t at = 0; at < total; ++k) {
            const size_t n = std::min(sizes[k % std::size(sizes)], total - at);
            pieces.write(frames.data() + 2 * at, n, voices);
            at += n;
        }
        blocks.finish();
        pieces.finish();
        ASSERT_EQ(in_pieces.frames(), in_blocks.frames()) << voices << " voices";
        for (size_t i = 0; i < in_blocks.samples.size(); ++i) {
            ASSERT_NEAR(in_pieces.samples[i], in_blocks.samples[i], 2e-6) << voices << " voices, sample " << i;
        }
    }
}

struct SwitchCase {
    const char* name;
    double hz;
    std::vector<std::pair<uint32_t, double>> segments;  // voices, seconds
    double tolerance;                                  // of the envelope, relative
};

class RateChangeTest : public ::testing::TestWithParam<SwitchCase> {};

void check_rate_changes(const SwitchCase& c, size_t batch);

// The card's sine runs on in card time while its rate changes; the output
// must be the same sine: its envelope steady everywhere, no frame missing;
// and the same whether the conversion takes each write at once or gathers
// blocks, as for files.
TEST_P(RateChangeTest, SineRunsOnWithoutGapOrDip) {
    const SwitchCase& c = GetParam();
    for (size_t batch : {size_t(0), size_t(8192)}) {
        SCOPED_TRACE("conversion blocks of " + std::to_string(batch) + " frames");
        check_rate_changes(c, batch);
    }
}

void check_rate_changes(const SwitchCase& c, size_t batch) {
    MemorySink sink(44100);
    Chain chain(sink, ChainOptions{.dc_filter = false, .conversion_block_frames = batch});
    double t = 0.0;
    for (const auto& [voices, seconds] : c.segments) {
        const double rate = machine::card_rate(voices).hz();
        const size_t frames = size_t(std::llround(seconds * rate));
        feed_card(chain, card_sine(c.hz, 0.5, rate, frames, t), voices);
        t += double(frames) / rate;
    }
    chain.finish();

    EXPECT_NEAR(double(sink.frames()), t * 44100.0, 2.0) << "no frames lost or added";
    const size_t edge = 441;
    const std::vector<double> envelope = sine_envelope(sink.channel(0, edge, sink.frames() - edge), c.hz, 44100.0);
    double worst = 0.0;
    size_t worst_at = 0;
    for (size_t i = 0; i < envelope.size(); ++i) {
        const double deviation = std::fabs(envelope[i] / 0.5 - 1.0);
        if (deviation > worst) worst = deviation, worst_at = i + edge + 1;
    }
    EXPECT_LT(worst, c.tolerance) << "at output frame " << worst_at;
}

INSTANTIATE_TEST_SUITE_P(
    Switches, RateChangeTest,
    ::testing::Values(SwitchCase{"FourteenToThirtyTwoAndBack", 1000.0, {{14, 0.3}, {32, 0.3}, {14, 0.3}}, 0.01},
                      SwitchCase{"ThroughSeveralCounts", 1000.0, {{32, 0.2}, {20, 0.2}, {17, 0.2}, {32, 0.2}}, 0.01},
                      SwitchCase{"HigherTone", 4000.0, {{14, 0.2}, {32, 0.2}, {14, 0.2}}, 0.03},
                      SwitchCase{"ChangeBeforeTheLookAheadIsFull", 1000.0, {{14, 0.2}, {32, 0.003}, {14, 0.2}}, 0.02}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vek::audio::testing
