// Our WAV files are libsndfile's WAV files byte for byte: the same frames,
// title and sample format through both writers give the same bytes (but
// for the time a float file's PEAK chunk records).
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "audio/wav_writer.h"
#include "audio_test_signals.h"

namespace vek::audio::testing {
namespace {

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The frames in writes of these sizes, one run through each writer.
struct Frames {
    std::vector<int16_t> pcm;
    std::vector<float> floats;
    std::vector<size_t> writes;
};

Frames test_frames() {
    Frames f;
    f.writes = {1, 700, 33, 4096};
    size_t total = 0;
    for (size_t n : f.writes) total += n;
    for (size_t i = 0; i < 2 * total; ++i) {
        const int16_t v = int16_t((i * 7919) % 65536 - 32768);
        f.pcm.push_back(v);
        f.floats.push_back(float(v) / 32768.0f);
    }
    // The largest magnitude of each side twice, negative first: the first
    // frame that has it is the peak's.
    f.floats[2 * 10] = -1.25f;
    f.floats[2 * 900] = 1.25f;
    f.floats[2 * 20 + 1] = 1.5f;
    f.floats[2 * 30 + 1] = -1.5f;
    return f;
}

void write_with_libsndfile(const std::string& path, SampleFormat format, const std::string& title, const Frames& f) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | (format == SampleFormat::Float32 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    if (!title.empty()) sf_set_string(file, SF_STR_TITLE, title.c_str());
    size_t at = 0;
    for (size_t n : f.writes) {
        if (format == SampleFormat::Float32) sf_writef_float(file, f.floats.data() + 2 * at, sf_count_t(n));
        else sf_writef_short(file, f.pcm.data() + 2 * at, sf_count_t(n));
        at += n;
    }
    sf_close(file);
}

void write_with_ours(const std::string& path, SampleFormat format, const std::string& title, const Frames& f) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    WavWriter writer(fd, 44100, format, title);
    size_t at = 0;
    for (size_t n : f.writes) {
        EXPECT_TRUE(format == SampleFormat::Float32 ? writer.write(f.floats.data() + 2 * at, n)
                                                    : writer.write(f.pcm.data() + 2 * at, n));
        at += n;
    }
    EXPECT_TRUE(writer.finish()) << writer.error();
    ::close(fd);
}

// Where a float file's PEAK chunk keeps its time stamp (0 when none).
size_t peak_time_offset(const std::vector<uint8_t>& bytes) {
    for (size_t i = 12; i + 16 <= bytes.size(); ++i) {
        if (std::memcmp(bytes.data() + i, "PEAK", 4) == 0) return i + 12;
    }
    return 0;
}

TEST(WavWriterTest, FilesAreThoseLibsndfileWrites) {
    ScratchFolder folder;
    const Frames frames = test_frames();
    for (const SampleFormat format : {SampleFormat::Pcm16, SampleFormat::Float32}) {
        for (const std::string title : {"", "Odd", "Even", "A title of twenty ch"}) {
            SCOPED_TRACE((format == SampleFormat::Float32 ? "float, title '" : "16-bit, title '") + title + "'");
            const std::string theirs = folder.file("theirs.wav"), ours = folder.file("ours.wav");
            write_with_libsndfile(theirs, format, title, frames);
            write_with_ours(ours, format, title, frames);
            std::vector<uint8_t> a = file_bytes(theirs), b = file_bytes(ours);
            const size_t stamp = peak_time_offset(a);
            EXPECT_EQ(stamp != 0, format == SampleFormat::Float32);
            ASSERT_EQ(a.size(), b.size());
            if (stamp != 0) {
                std::memset(a.data() + stamp, 0, 4);
                std::memset(b.data() + stamp, 0, 4);
            }
            EXPECT_TRUE(a == b);
        }
    }
}

}  // namespace
}  // namespace vek::audio::testing
