// WAV on a stream that cannot seek: the sizes come first as "unknown"
// (0xFFFFFFFF), and a regular file gets its true sizes at the end.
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

// Reads four bytes, lowest first, so 2C 00 00 00 gives 44. Nothing checks the range: at + 3 must
// lie inside b, which the caller's assertion of at least 44 bytes guarantees for offsets 4 and 40.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Everything a sink writes into a pipe.
std::vector<uint8_t> through_pipe(SampleFormat format, size_t frames_given) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    std::vector<uint8_t> got;
    // Reads while the sink writes, since a full pipe would block the writer. Until the join, only
    // this thread touches got.
    std::thread reader([&] {
        uint8_t block[4096];
        for (ssize_t n; (n = ::read(ends[0], block, sizeof block)) > 0;) got.insert(got.end(), block, block + n);
    });
    {
        WavStreamSink sink(ends[1], 44100, format);
        std::vector<float> frames(2 * frames_given);
        // A repeating ramp from -100/128 to 99/128, inside ±1.0.
        for (size_t i = 0; i < frames.size(); ++i) frames[i] = float(int(i % 200) - 100) / 128.0f;
        sink.write_frames(frames.data(), frames_given);
        sink.finish();
    }
    ::close(ends[1]);
    // The loop ends when read returns 0, which takes a closed write end: joining before that close
    // would hang.
    reader.join();
    ::close(ends[0]);
    return got;
}

TEST(WavStreamSinkTest, APipeGetsTheSizesUpFrontAsUnknownAndEveryFrame) {
    for (const auto& [format, bytes_per_frame] : {std::pair{SampleFormat::Pcm16, 4u}, {SampleFormat::Float32, 8u}}) {
        const std::vector<uint8_t> got = through_pipe(format, 1500);
        ASSERT_GE(got.size(), 44u);
        EXPECT_EQ(std::string(got.begin(), got.begin() + 4), "RIFF");
        EXPECT_EQ(le32(got, 4), 0xFFFFFFFFu);
        EXPECT_EQ(std::string(got.begin() + 36, got.begin() + 40), "data");
        EXPECT_EQ(le32(got, 40), 0xFFFFFFFFu);
        // The header is 44 bytes; two channels of 2 or 4 bytes each make 6000 or 12000 bytes of
        // frames.
        EXPECT_EQ(got.size() - 44, 1500u * bytes_per_frame);
    }
}

TEST(WavStreamSinkTest, ARegularFileGetsItsTrueSizesAndReadsBackAsTheSameFrames) {
    ScratchFolder folder;
    const std::string path = folder.file("stream.wav");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::vector<int16_t> card = card_sine(440.0, 0.5, 44100.0, 3000);
    {
        WavStreamSink sink(fd, 44100, SampleFormat::Pcm16);
        sink.write(card.data(), 3000, 14);
        sink.finish();
    }
    ::close(fd);
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.frames, 3000);
    // 3000 stereo frames, interleaved, are 6000 samples.
    std::vector<int16_t> back(6000);
    sf_readf_short(f, back.data(), 3000);
    sf_close(f);
    EXPECT_EQ(back, card);
}

// With the read end closed, a write raises SIGPIPE, which would by default kill the test process;
// ignored, it becomes a failed write. Construction sits outside the expectation, so it must not
// throw, and the error has to surface in finish even though no frames were given.
TEST(WavStreamSinkTest, AClosedStreamIsReportedAtFinish) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    ::signal(SIGPIPE, SIG_IGN);
    WavStreamSink sink(ends[1], 44100, SampleFormat::Pcm16);
    EXPECT_THROW(sink.finish(), AudioError);
    ::close(ends[1]);
}

}  // namespace
}  // namespace vek::audio::testing
