// The whole chain into a file: card frames at the 32-voice rate with an
// offset, through the DC filter and the conversion, into a FLAC file at 48 kHz.
#include <sndfile.h>

#include "audio/file_render.h"
#include "audio_test_signals.h"

namespace vek::audio::testing {
namespace {

struct RenderCase {
    const char* name;
    bool dc_filter;
    // With the filter off the added offset survives as 3277 / 32768, about 0.1; with it on, the
    // offset has decayed to about zero by then.
    double expected_mean;  // of the last half second, left channel
};

class FileRenderTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(FileRenderTest, CardFramesBecomeAFileAtTheAskedRate) {
    const RenderCase& c = GetParam();
    ScratchFolder folder;
    const std::string path = folder.file("song.flac");
    const double card = machine::card_rate(32).hz();
    // At 617400 / 32 = 19293.75 Hz this gives 28940 frames, which become about 71998 at 48 kHz.
    const size_t frames = size_t(card * 1.5);
    std::vector<int16_t> tone = card_sine(1000.0, 0.5, card, frames);
    // The tone peaks near 16384, so the sum stays below 19662 and cannot overflow 16 bits.
    for (size_t i = 0; i < tone.size(); i += 2) tone[i] = int16_t(tone[i] + 3277);  // +0.1 of full scale
    {
        FileRender render(path, FileRenderOptions{.rate = 48000, .dc_filter = c.dc_filter});
        // The last block is short: 56 blocks of 512 leave 268 frames.
        for (size_t at = 0; at < frames; at += 512) render.write(tone.data() + 2 * at, std::min<size_t>(512, frames - at), 32);
        EXPECT_FALSE(std::filesystem::exists(path));
        render.commit();
    }
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_NEAR(double(info.frames), double(frames) * 48000 / card, 1.0);
    std::vector<double> samples(size_t(info.frames) * 2);
    sf_readf_double(f, samples.data(), info.frames);
    sf_close(f);

    std::vector<double> left;
    // Skipping the first second gives the filter time to settle, and the last 480 frames keep the
    // tone's end out. The 23520 frames left are 490 whole periods of 48 frames, so the sine itself
    // adds nothing to the mean.
    for (size_t i = size_t(info.frames) - 24000; i < size_t(info.frames) - 480; ++i) left.push_back(samples[2 * i]);
    double mean = 0.0;
    for (double v : left) mean += v / double(left.size());
    EXPECT_NEAR(mean, c.expected_mean, 0.002);
    // An offset of 0.1 left in would raise the RMS from 0.354 to 0.367, outside the tolerance
    // below.
    for (double& v : left) v -= mean;
    EXPECT_NEAR(frequency(left, 48000.0), 1000.0, 0.5);
    EXPECT_NEAR(rms(left), 0.5 / std::sqrt(2.0), 0.005);
}

INSTANTIATE_TEST_SUITE_P(DcFilter, FileRenderTest,
                         ::testing::Values(RenderCase{"FilterOn", true, 0.0}, RenderCase{"FilterOff", false, 0.1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vek::audio::testing
