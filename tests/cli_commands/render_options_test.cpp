// vek render beyond one song into one file: several songs into a folder,
// WAV on standard output, one file per channel, start and end times, the
// output controls, the card's rate where it is not whole; and convert's
// refusal of an audio name.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "audio/output_stage.h"
#include "cli_fixture.h"

namespace vek::cli::test {
namespace {

// Standard output sent to a descriptor for one test.
class StdoutTo {
  public:
    explicit StdoutTo(int fd) : saved_(::dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        ::dup2(fd, STDOUT_FILENO);
    }
    ~StdoutTo() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }

  private:
    int saved_;
};

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

class RenderOptionsTest : public CommandTest {
  protected:
    // Two orders of 16 rows at speed 3: about 1.9 seconds.
    std::string short_song() { return write_file("song.vek", format::build_module(tone_spec(16, {0, 1}))); }
    // Four channels, each its own note and its own place in the stereo
    // image, quiet enough that their sum never clips.
    std::string panned_song() {
        format::ModuleSpec spec = tone_spec(16, {0, 1});
        for (int8_t& v : spec.instruments[0].samples[0].data8) v = int8_t(v / 5);
        const uint8_t pans[4] = {0, 255, 64, 192};
        for (uint32_t k = 0; k < 4; ++k) spec.initial_panning[k] = pans[k];
        for (format::Pattern& p : spec.patterns) {
            for (uint32_t k = 1; k < 4; ++k) {
                format::Event& e = p.at(k * 2, k);
                e.note = uint8_t(49 + 4 * k);
                e.instrument = 1;
            }
        }
        return write_file("panned.vek", format::build_module(spec));
    }
};

TEST_F(RenderOptionsTest, SplitChannelsSumToTheWholeRender) {
    const std::string song = panned_song();
    ASSERT_EQ(run_vek({"render", song, "-o", path("whole.wav"), "--float"}).status, kExitSuccess);
    const Result r = run_vek({"render", song, "-o", path("part.wav"), "--float", "--split-channels", "--jobs", "2"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    EXPECT_EQ(line_count(r.out), 4u) << r.out;
    const AudioFile whole = read_audio(path("whole.wav"));
    std::vector<double> sum(whole.samples.size(), 0.0);
    for (int k = 1; k <= 4; ++k) {
        const AudioFile part = read_audio(path("part.ch0" + std::to_string(k) + ".wav"));
        ASSERT_TRUE(part.opened) << k;
        ASSERT_EQ(part.samples.size(), whole.samples.size()) << k;
        EXPECT_GT(part.rms(0, part.frames()), 1e-4) << "channel " << k << " is silent";
        for (size_t i = 0; i < sum.size(); ++i) sum[i] += part.samples[i];
    }
    ASSERT_LT(whole.peak(), 0.99f);  // the song does not clip
    // The voice update waits for every voice's volume ramp before it starts
    // a note, so a note's start moves by a few card frames with the other
    // voices' volumes: the sum matches closely, not to the last bit.
    double error = 0, signal = 0;
    for (size_t i = 0; i < sum.size(); ++i) {
        error += (sum[i] - whole.samples[i]) * (sum[i] - whole.samples[i]);
        signal += double(whole.samples[i]) * whole.samples[i];
    }
    EXPECT_LT(std::sqrt(error / signal), 0.02);
}

TEST_F(RenderOptionsTest, StandardOutputIsAWavStream) {
    const std::string song = short_song();
    ASSERT_EQ(run_vek({"render", song, "-o", path("file.wav"), "--seconds", "0.1"}).status, kExitSuccess);
    const std::vector<uint8_t> file = read_bytes(path("file.wav"));
    {
        // A pipe: the sizes are not known up front.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        Result r;
        {
            StdoutTo redirect(fds[1]);
            r = run_vek({"render", song, "-o", "-", "--seconds", "0.1"});
        }
        ::close(fds[1]);
        std::vector<uint8_t> got;
        uint8_t buffer[4096];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) got.insert(got.end(), buffer, buffer + n);
        ::close(fds[0]);
        ASSERT_EQ(r.status, kExitSuccess) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;  // the summary goes to standard error
        ASSERT_GE(got.size(), 44u);
        EXPECT_EQ(u32_at(got, 4), 0xFFFFFFFFu);
        EXPECT_EQ(u32_at(got, 40), 0xFFFFFFFFu);
        std::ofstream(path("piped.wav"), std::ios::binary).write(reinterpret_cast<const char*>(got.data()),
                                                                 std::streamsize(got.size()));
        EXPECT_EQ(read_audio(path("piped.wav")).samples, read_audio(path("file.wav")).samples);
    }
    {
        // A regular file: the sizes are written at the end, the file reads back as the render.
        const int fd = ::open(path("redirected.wav").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        {
            StdoutTo redirect(fd);
            ASSERT_EQ(run_vek({"render", song, "-o", "-", "--seconds", "0.1"}).status, kExitSuccess);
        }
        ::close(fd);
        const AudioFile a = read_audio(path("redirected.wav")), b = read_audio(path("file.wav"));
        ASSERT_TRUE(a.opened);
        EXPECT_EQ(a.samples, b.samples);
    }
    EXPECT_EQ(run_vek({"render", song, song, "-o", "-"}).status, kExitUsage);
}

TEST_F(RenderOptionsTest, SeveralSongsGoIntoAFolderOnePerSong) {
    const std::string a = short_song();
    const std::string b = panned_song();
    ASSERT_EQ(run_vek({"render", a, "-o", path("alone.wav")}).status, kExitSuccess);
    const Result r = run_vek({"render", a, b, "-o", path("out/"), "--jobs", "2"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    EXPECT_NE(r.out.find("song.wav"), std::string::npos);
    EXPECT_LT(r.out.find("song.wav"), r.out.find("panned.wav")) << "told in the order given";
    EXPECT_EQ(read_bytes(path("out/song.wav")), read_bytes(path("alone.wav")));
    EXPECT_TRUE(read_audio(path("out/panned.wav")).opened);
    ASSERT_EQ(run_vek({"render", a, "-o", path("flac/"), "--format", "flac"}).status, kExitSuccess);
    EXPECT_TRUE(fs::exists(path("flac/song.flac")));
    // Two songs of one name would write one file.
    fs::create_directories(path("other"));
    const std::string twin = write_file("other/song.vek", read_bytes(a));
    EXPECT_EQ(run_vek({"render", a, twin, "-o", path("twins/")}).status, kExitUsage);
}

TEST_F(RenderOptionsTest, StartAndEndTimesCutTheSongOnTheirFrames) {
    const std::string song = short_song();
    // No filter and the card's own rate: nothing carries over from before the start.
    const std::vector<std::string> plain = {"--no-dc-filter", "--rate", "native"};
    auto render = [&](const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> args = {"render", song, "-o", path(name)};
        args.insert(args.end(), plain.begin(), plain.end());
        args.insert(args.end(), extra.begin(), extra.end());
        const Result r = run_vek(args);
        EXPECT_EQ(r.status, kExitSuccess) << r.err;
        return read_audio(path(name));
    };
    const AudioFile whole = render("whole.wav", {});
    const AudioFile cut = render("cut.wav", {"--start-time", "0.5", "--end-time", "0:01.5"});
    ASSERT_EQ(cut.frames(), 44100u);
    const size_t from = 44100 / 2;
    EXPECT_TRUE(std::equal(cut.samples.begin(), cut.samples.end(), whole.samples.begin() + 2 * from));
    EXPECT_EQ(render("length.wav", {"--start-time", "0.5", "--seconds", "1"}).samples, cut.samples);
    EXPECT_EQ(run_vek({"render", song, "-o", path("x.wav"), "--start-time", "2", "--end-time", "1"}).status,
              kExitUsage);
    EXPECT_EQ(run_vek({"render", song, "-o", path("x.wav"), "--start-time", "1:75"}).status, kExitUsage);
    const Result faded = run_vek({"render", song, "-o", path("f.wav"), "--fade", "200", "--seconds", "1"});
    EXPECT_NE(faded.out.find("faded over 1 s"), std::string::npos) << faded.out;
}

TEST_F(RenderOptionsTest, OutputControlsKeepTheDefaultAndSaturate) {
    const std::string song = panned_song();
    ASSERT_EQ(run_vek({"render", song, "-o", path("plain.wav"), "--float"}).status, kExitSuccess);
    ASSERT_EQ(run_vek({"render", song, "-o", path("neutral.wav"), "--float", "--gain", "0", "--stereo-separation",
                       "100"})
                  .status,
              kExitSuccess);
    // The samples, not the bytes: a float file's PEAK chunk holds the second it was begun.
    EXPECT_EQ(read_audio(path("neutral.wav")).samples, read_audio(path("plain.wav")).samples);
    ASSERT_EQ(run_vek({"render", song, "-o", path("mono.wav"), "--float", "--mono"}).status, kExitSuccess);
    const AudioFile mono = read_audio(path("mono.wav"));
    for (size_t i = 0; i < mono.frames(); ++i) ASSERT_EQ(mono.samples[2 * i], mono.samples[2 * i + 1]) << i;
    ASSERT_EQ(run_vek({"render", song, "-o", path("loud.wav"), "--float", "--gain", "40"}).status, kExitSuccess);
    const AudioFile plain = read_audio(path("plain.wav")), loud = read_audio(path("loud.wav"));
    EXPECT_LE(loud.peak(), 1.0f + 1e-3f);
    EXPECT_GE(loud.peak(), 0.99f);
    // Saturation keeps the sign: a wrap would turn a loud peak over.
    for (size_t i = 0; i < plain.samples.size(); ++i)
        if (std::fabs(plain.samples[i]) > 0.01f) {
            ASSERT_EQ(plain.samples[i] > 0, loud.samples[i] > 0) << i;
        }

    // Width on one frame: side scaled, mid kept.
    const struct {
        double percent;
        float left, right;
    } widths[] = {{0, 0.5f, 0.5f}, {100, 0.75f, 0.25f}, {200, 1.0f, 0.0f}};
    for (const auto& w : widths) {
        float frame[2] = {0.75f, 0.25f};
        audio::OutputStage({0.0, w.percent, false}).process(frame, 1);
        EXPECT_FLOAT_EQ(frame[0], w.left) << w.percent;
        EXPECT_FLOAT_EQ(frame[1], w.right) << w.percent;
    }
}

TEST_F(RenderOptionsTest, NativeRateThatIsNotWholeIsRoundedAndTold) {
    format::ModuleSpec wide = tone_spec(16);
    wide.channels = 32;
    const std::string song = write_file("wide.vek", format::build_module(wide));
    const Result r = run_vek({"render", song, "-o", path("x.wav"), "--rate", "native"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    EXPECT_NE(r.err.find("19293.75 Hz"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("+13 ppm"), std::string::npos) << r.err;
    EXPECT_EQ(read_audio(path("x.wav")).rate, 19294);
}

TEST_F(RenderOptionsTest, ConvertRefusesAnAudioOrXmName) {
    const std::string xm = write_file("tune.xm", tiny_xm(16));
    for (const char* name : {"x.wav", "x.FLAC", "x.xm"}) {
        const Result r = run_vek({"convert", xm, "-o", path(name)});
        EXPECT_EQ(r.status, kExitUsage) << name;
        EXPECT_EQ(line_count(r.err), 1u) << r.err;
        EXPECT_FALSE(fs::exists(path(name)));
    }
    EXPECT_EQ(run_vek({"convert", xm, "-o", path("x.vek")}).status, kExitSuccess);
}

}  // namespace
}  // namespace vek::cli::test
