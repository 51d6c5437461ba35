// Audio files: what is written comes back with libsndfile, a file appears
// under its name only on commit, and failures leave nothing behind.
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "audio/audio_error.h"
#include "audio/file_sink.h"
#include "audio_test_signals.h"

namespace vek::audio::testing {
namespace {

struct ReadBack {
    SF_INFO info{};
    std::vector<float> samples;  // normalised: 16-bit values / 32768
    std::string title;
};

ReadBack read_back(const std::string& path) {
    ReadBack r;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &r.info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (!f) return r;
    // Read 16-bit files as shorts so the values are compared exactly.
    if ((r.info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
        r.samples.resize(size_t(r.info.frames) * size_t(r.info.channels));
        sf_readf_float(f, r.samples.data(), r.info.frames);
    } else {
        std::vector<int16_t> pcm(size_t(r.info.frames) * size_t(r.info.channels));
        sf_readf_short(f, pcm.data(), r.info.frames);
        for (int16_t v : pcm) r.samples.push_back(float(v) / 32768.0f);
    }
    if (const char* t = sf_get_string(f, SF_STR_TITLE)) r.title = t;
    sf_close(f);
    return r;
}

struct FormatCase {
    const char* name;
    SampleFormat format;
    int expected_format;
};

class FileFormatTest : public ::testing::TestWithParam<FormatCase> {};

// The card writes straight into the sink at its own rate (14 voices give
// 44100 Hz): every 16-bit value, both channels in order, comes back exactly,
// the extremes included, across the sink's blocks, whatever the sizes of
// the writes.
TEST_P(FileFormatTest, CardFramesComeBackExactly) {
    const FormatCase& c = GetParam();
    ScratchFolder folder;
    const std::string path = folder.file(c.name);
    constexpr size_t kFrames = 40000;
    std::vector<int16_t> frames = card_sine(1000.0, 0.8, 44100.0, kFrames);
    frames[0] = -32768;
    frames[1] = 32767;
    {
        FileSink sink(path, FileSinkOptions{.rate = 44100, .format = c.format, .title = "Test Song", .longest_frames = kFrames});
        const size_t sizes[] = {512, 1, 3000, 17, 16384};
        size_t k = 0;
        for (size_t at = 0; at < kFrames; ++k) {
            const size_t n = std::min(sizes[k % std::size(sizes)], kFrames - at);
            sink.write(frames.data() + 2 * at, n, 14);
            at += n;
        }
        EXPECT_FALSE(sink.failed()) << sink.error();
        EXPECT_EQ(sink.frames_written(), kFrames);
        sink.commit();
    }
    const ReadBack r = read_back(path);
    EXPECT_EQ(r.info.samplerate, 44100);
    EXPECT_EQ(r.info.channels, 2);
    EXPECT_EQ(r.info.format, c.expected_format);
    ASSERT_EQ(r.info.frames, sf_count_t(kFrames));
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(r.samples[i], float(frames[i]) / 32768.0f) << "sample " << i;
    }
    EXPECT_EQ(r.title, "Test Song");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{c.name});
}

INSTANTIATE_TEST_SUITE_P(Formats, FileFormatTest,
                         ::testing::Values(FormatCase{"song.wav", SampleFormat::Pcm16, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                                           FormatCase{"song.wav", SampleFormat::Float32, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                                           FormatCase{"SONG.FLAC", SampleFormat::Pcm16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16}),
                         [](const auto& info) {
                             return std::string(info.param.format == SampleFormat::Float32 ? "Float" : "Pcm16") +
                                    (std::string(info.param.name).find("FLAC") != std::string::npos ? "Flac" : "Wav");
                         });

TEST(FileSinkTest, FloatSamplesAreRoundedAndSaturatedToSixteenBits) {
    ScratchFolder folder;
    const std::string path = folder.file("clip.wav");
    const std::vector<float> in = {1.5f, -1.5f, 0.49f / 32768, 0.51f / 32768, -0.51f / 32768, 0.25f};
    FileSink sink(path, FileSinkOptions{.rate = 48000});
    sink.write_frames(in.data(), 3);
    sink.commit();
    const ReadBack r = read_back(path);
    EXPECT_EQ(r.info.samplerate, 48000);
    const std::vector<float> expected = {32767 / 32768.0f, -1.0f, 0.0f, 1 / 32768.0f, -1 / 32768.0f, 0.25f};
    EXPECT_EQ(r.samples, expected);
}

TEST(FileSinkTest, NothingUnderTheNameBeforeCommitAndNothingAtAllWithout) {
    ScratchFolder folder;
    const std::string path = folder.file("song.flac");
    const std::vector<int16_t> frames = card_sine(440.0, 0.5, 44100.0, 2000);
    {
        FileSink sink(path, FileSinkOptions{.rate = 44100});
        sink.write(frames.data(), 2000, 14);
        EXPECT_FALSE(std::filesystem::exists(path));
        ASSERT_EQ(folder.entries().size(), 1u);
        EXPECT_EQ(folder.entries()[0].front(), '.');  // the hidden temporary file
    }
    EXPECT_TRUE(folder.entries().empty());
}

TEST(FileSinkTest, CommitReplacesAnOlderFile) {
    ScratchFolder folder;
    const std::string path = folder.file("song.wav");
    for (size_t frames : {3000u, 1000u}) {
        FileSink sink(path, FileSinkOptions{.rate = 44100});
        const std::vector<float> silence(frames * 2, 0.0f);
        sink.write_frames(silence.data(), frames);
        sink.commit();
    }
    EXPECT_EQ(read_back(path).info.frames, 1000);
    EXPECT_EQ(folder.entries().size(), 1u);
}

// Space is reserved ahead of the data while a file is written; the file
// that lands keeps only what its length needs, in each format (FLAC's
// data is much shorter than the space reserved for it).
TEST(FileSinkTest, CommittedFileKeepsNoReservedSpace) {
    ScratchFolder folder;
    for (const char* name : {"long.wav", "long.flac"}) {
        const std::string path = folder.file(name);
        constexpr size_t kFrames = 1500000;  // 6 MB of 16-bit frames: more than one reserved step
        const std::vector<int16_t> second = card_sine(440.0, 0.5, 44100.0, 44100);
        {
            FileSink sink(path, FileSinkOptions{.rate = 44100});
            for (size_t done = 0; done < kFrames; done += 44100) sink.write(second.data(), 44100, 14);
            sink.commit();
        }
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_LT(uint64_t(status.st_blocks) * 512, uint64_t(status.st_size) + (256u << 10)) << name;
        EXPECT_GE(read_back(path).info.frames, sf_count_t(kFrames)) << name;
    }
}

struct RefusedCase {
    const char* path;
    SampleFormat format;
    const char* message_part;
};

TEST(FileSinkTest, RefusesNamesAndFormatsItCannotWrite) {
    ScratchFolder folder;
    const RefusedCase cases[] = {
        {"song.mp3", SampleFormat::Pcm16, "ends in '.mp3'; audio files must end in .wav or .flac"},
        {"song.ogg", SampleFormat::Pcm16, ".wav or .flac"},
        {"song", SampleFormat::Pcm16, "has no extension"},
        {"song.flac", SampleFormat::Float32, "32-bit float samples are available in .wav files only"},
        {"missing-folder/song.wav", SampleFormat::Pcm16, "No such file or directory"},
    };
    for (const RefusedCase& c : cases) {
        const std::string path = folder.file(c.path);
        try {
            FileSink sink(path, FileSinkOptions{.rate = 44100, .format = c.format});
            ADD_FAILURE() << c.path << " was accepted";
        } catch (const AudioError& e) {
            EXPECT_NE(std::string(e.what()).find("cannot write '" + path + "'"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(folder.entries().empty());
}

// Card frames straight into a file at another rate would play at the wrong
// speed: the sink refuses them, and commit says why.
TEST(FileSinkTest, CardFramesAtAnotherRateAreRefused) {
    ScratchFolder folder;
    const std::string path = folder.file("song.wav");
    FileSink sink(path, FileSinkOptions{.rate = 44100});
    const std::vector<int16_t> frames = card_sine(440.0, 0.5, 617400.0 / 32, 512);
    sink.write(frames.data(), 512, 32);
    EXPECT_TRUE(sink.failed());
    EXPECT_NE(sink.error().find("617400 / 32 voices"), std::string::npos) << sink.error();
    EXPECT_THROW(sink.commit(), AudioError);
    EXPECT_TRUE(folder.entries().empty());
}

// A file size limit stands in for a full disk: the write fails part way,
// commit reports it, and neither the file nor its temporary is left.
TEST(FileSinkTest, FailedWriteIsReportedAtCommitAndLeavesNoFile) {
    ScratchFolder folder;
    const std::string path = folder.file("big.wav");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string error;
    {
        FileSink sink(path, FileSinkOptions{.rate = 44100});
        const std::vector<float> loud(8192 * 2, 0.5f);
        for (int i = 0; i < 8; ++i) sink.write_frames(loud.data(), 8192);  // 256 KB
        EXPECT_TRUE(sink.failed());
        try {
            sink.commit();
        } catch (const AudioError& e) {
            error = e.what();
        }
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_handler);
    EXPECT_EQ(error, "cannot write '" + path + "': File too large");
    EXPECT_TRUE(folder.entries().empty());
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint64_t le64(const std::vector<uint8_t>& b, size_t at) { return le32(b, at) | uint64_t(le32(b, at + 4)) << 32; }

std::vector<uint8_t> head_of(const std::string& path, size_t bytes) {
    std::vector<uint8_t> head(bytes);
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(head.data()), std::streamsize(bytes));
    return head;
}

// A WAV file past 4 GiB gets 64-bit sizes. The file is made long without
// filling the disk: its temporary is extended (sparse) before the sizes are
// written at commit, which judges the form by the file's length.
TEST(FileSinkTest, WavFilePastFourGibibytesIsRf64AndOneThatMayPassEndsAsWav) {
    ScratchFolder folder;
    const std::vector<float> frames(2 * 1000, 0.25f);
    const uint64_t past = (uint64_t(1) << 32) + 4096;
    struct {
        const char* name;
        uint64_t longest_frames;
        bool extend;
        const char* riff;
    } cases[] = {
        {"long.wav", UINT64_MAX, true, "RF64"},
        {"may_pass.wav", UINT64_MAX, false, "RIFF"},
        {"short.wav", 1000, false, "RIFF"},
    };
    for (const auto& c : cases) {
        const std::string path = folder.file(c.name);
        {
            FileSink sink(path, FileSinkOptions{.rate = 44100, .longest_frames = c.longest_frames});
            sink.write_frames(frames.data(), 1000);
            if (c.extend) {
                for (const std::string& e : folder.entries()) {
                    if (e.find(".part") != std::string::npos) std::filesystem::resize_file(folder.file(e), past);
                }
            }
            sink.commit();
        }
        const std::vector<uint8_t> head = head_of(path, 64);
        EXPECT_EQ(std::string(head.begin(), head.begin() + 4), c.riff) << c.name;
        const uint64_t size = std::filesystem::file_size(path);
        if (std::string(c.riff) == "RF64") {
            // ds64: the RIFF size, then the data size, in 64 bits; the 32-bit fields say "see ds64".
            EXPECT_EQ(le32(head, 4), 0xFFFFFFFFu);
            EXPECT_EQ(std::string(head.begin() + 12, head.begin() + 16), "ds64");
            EXPECT_EQ(le64(head, 20), size - 8);
            EXPECT_EQ(le64(head, 28), 4000u);  // the frames written: the rest is the hole
            SF_INFO info{};
            SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(info.frames, 1000);
            sf_close(f);
        } else {
            EXPECT_EQ(le32(head, 4), size - 8) << c.name;
            EXPECT_EQ(read_back(path).info.frames, 1000) << c.name;
        }
    }
    // A plain WAV file refuses frames past what its 32-bit sizes hold (the
    // count is judged before any frame is read).
    FileSink plain(folder.file("plain.wav"), FileSinkOptions{.rate = 44100, .longest_frames = 1000});
    plain.write_frames(frames.data(), size_t(0xFFFFFFFFull / 4));
    EXPECT_TRUE(plain.failed());
    EXPECT_NE(plain.error().find("the most this file can hold"), std::string::npos) << plain.error();
}


}  // namespace
}  // namespace vek::audio::testing
