// WAV on a stream that cannot seek: the sizes come first, from a frame
// count known up front or as "unknown" (0xFFFFFFFF), and a known count is
// what the stream gets.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <thread>
#include <vector>

#include "audio/audio_error.h"
#include "audio/wav_stream_sink.h"
#include "audio_test_signals.h"

namespace vek::audio::testing {
namespace {

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Everything a sink writes into a pipe.
std::vector<uint8_t> through_pipe(const WavStreamOptions& options, size_t frames_given) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    std::vector<uint8_t> got;
    std::thread reader([&] {
        uint8_t block[4096];
        for (ssize_t n; (n = ::read(ends[0], block, sizeof block)) > 0;) got.insert(got.end(), block, block + n);
    });
    {
        WavStreamSink sink(ends[1], options);
        std::vector<float> frames(2 * frames_given);
        for (size_t i = 0; i < frames.size(); ++i) frames[i] = float(int(i % 200) - 100) / 128.0f;
        sink.write_frames(frames.data(), frames_given);
        sink.finish();
    }
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    return got;
}

TEST(WavStreamSinkTest, SizesComeFirstFromAKnownCountOrAsUnknown) {
    const struct {
        SampleFormat format;
        std::optional<uint64_t> frames;
        size_t given;
        size_t header;
        uint32_t data_size;  // in the header
        size_t data_bytes;   // what follows it
    } cases[] = {
        {SampleFormat::Pcm16, 1000, 1000, 44, 4000, 4000},
        {SampleFormat::Pcm16, 1000, 700, 44, 4000, 4000},     // filled up with silence
        {SampleFormat::Pcm16, 1000, 1500, 44, 4000, 4000},    // cut at the count
        {SampleFormat::Pcm16, std::nullopt, 1500, 44, 0xFFFFFFFF, 6000},
        {SampleFormat::Pcm16, uint64_t(1) << 31, 10, 44, 0xFFFFFFFF, (size_t(1) << 31) * 4},  // too large for 32 bits
        {SampleFormat::Float32, 1000, 1000, 58, 8000, 8000},
    };
    for (const auto& c : cases) {
        if (c.data_bytes > 100'000'000) {
            // Only the header: the count is too large to be filled up here.
            const std::vector<uint8_t> h = wav_stream_header(44100, c.format, c.frames);
            EXPECT_EQ(le32(h, 4), 0xFFFFFFFFu);
            EXPECT_EQ(le32(h, 40), c.data_size);
            continue;
        }
        const std::vector<uint8_t> got = through_pipe({.rate = 44100, .format = c.format, .frames = c.frames}, c.given);
        ASSERT_GE(got.size(), c.header);
        EXPECT_EQ(std::string(got.begin(), got.begin() + 4), "RIFF");
        EXPECT_EQ(le32(got, 4), c.data_size == 0xFFFFFFFF ? 0xFFFFFFFF : uint32_t(c.header - 8 + c.data_size));
        EXPECT_EQ(std::string(got.begin() + c.header - 8, got.begin() + c.header - 4), "data");
        EXPECT_EQ(le32(got, c.header - 4), c.data_size);
        EXPECT_EQ(got.size() - c.header, c.data_bytes);
    }
}

TEST(WavStreamSinkTest, KnownSizeStreamReadsBackAsTheSameFrames) {
    ScratchFolder folder;
    const std::string path = folder.file("stream.wav");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::vector<int16_t> card = card_sine(440.0, 0.5, 44100.0, 3000);
    {
        WavStreamSink sink(fd, {.rate = 44100, .frames = 3000});
        sink.write(card.data(), 3000, 14);
        sink.finish();
    }
    ::close(fd);
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.frames, 3000);
    std::vector<int16_t> back(6000);
    sf_readf_short(f, back.data(), 3000);
    sf_close(f);
    EXPECT_EQ(back, card);
}

TEST(WavStreamSinkTest, AClosedStreamIsReportedAtFinish) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    ::signal(SIGPIPE, SIG_IGN);
    WavStreamSink sink(ends[1], {.rate = 44100});
    EXPECT_TRUE(sink.failed());
    EXPECT_THROW(sink.finish(), AudioError);
    ::close(ends[1]);
}

}  // namespace
}  // namespace vek::audio::testing
