// vek render: files of the asked rate, sample format and length, the same
// bytes for the same song (on one thread or more), the song's own length, fades, loops, volume, the
// silent render without a card, and nothing left behind on failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "player/song_watch.h"
#include "cli_fixture.h"
#include "format/demo_song.h"

namespace vek::cli::test {

using player::kLongestSong;
using player::measure_song;
namespace {

// Renders small built modules with run_vek into the fixture's folder and reads the results back,
// as samples to judge rate, length and loudness, or as bytes to compare whole files. Expected
// lengths come from measure_song on the same song file, whose timer ticks are turned into seconds
// here. Where float WAV files are compared byte for byte, without_peak_time first removes the one
// field that depends on the clock. The tests of refused or failed runs look at the exit status,
// the single line of error text and the files left in the folder.
double seconds_of(machine::Ticks ticks) { return double(ticks) / machine::kTimerInputHz; }

// A float WAV file's PEAK chunk holds the time it was written: zeroed, so
// that files written at different times compare by their contents.
std::vector<uint8_t> without_peak_time(std::vector<uint8_t> bytes) {
    // Only float WAV files are expected to carry this chunk. Without a match the search returns
    // the end, the distance is 0, and the bytes come back unchanged, so callers can pass WAV and
    // FLAC files alike.
    const std::string_view id = "PEAK";
    const auto at = std::search(bytes.begin(), bytes.end(), id.begin(), id.end());
    if (bytes.end() - at >= 16) std::fill(at + 12, at + 16, uint8_t(0));  // id, size, version, time
    return bytes;
}

class RenderTest : public CommandTest {
  protected:
    // Two orders of 16 rows at speed 3: about 1.9 seconds.
    std::string short_song() { return write_file("song.vek", format::build_module(tone_spec(16, {0, 1}))); }
    // Measures from order 0, as the renders without a start option play, and reads the file again
    // so that the length belongs to the very bytes the command is given.
    double song_seconds(const std::string& song, uint32_t loops = 1) {
        return seconds_of(measure_song(read_bytes(song), 0, loops, kLongestSong).duration);
    }
};

TEST_F(RenderTest, WritesTheTypeRateAndLengthAskedFor) {
    const std::string song = short_song();
    const double seconds = song_seconds(song);
    // The last field is libsndfile's container and sample type combined, so one comparison checks
    // both. The rows without --float expect 16-bit samples, and those without --rate expect 44100
    // Hz.
    const struct {
        const char* file;
        std::vector<std::string> options;
        int rate;
        int format;
    } cases[] = {
        {"a.wav", {}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"b.flac", {}, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"c.wav", {"--rate", "48k"}, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"d.wav", {"--float"}, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"e.flac", {"--rate", "native"}, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},  // 4 channels: 14 voices
        {"f.wav", {"--rate", "22050", "--no-dc-filter"}, 22050, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    };
    // Each row writes a file name of its own, so no run needs --force.
    for (const auto& c : cases) {
        std::vector<std::string> args = {"render", song, "-o", path(c.file)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = run_vek(args);
        ASSERT_EQ(r.status, kExitSuccess) << c.file << ": " << r.err;
        EXPECT_EQ(line_count(r.out), 1u) << r.out;
        const AudioFile a = read_audio(path(c.file));
        ASSERT_TRUE(a.opened) << c.file;
        EXPECT_EQ(a.rate, c.rate) << c.file;
        EXPECT_EQ(a.channels, 2) << c.file;
        EXPECT_EQ(a.format, c.format) << c.file;
        // 0.002 s is about 88 frames at 44100 Hz: room for rounding between timer ticks and
        // frames, but far less than a row of the song.
        EXPECT_NEAR(double(a.frames()) / a.rate, seconds, 0.002) << c.file;
        EXPECT_GT(a.rms(0, a.frames()), 0.01) << c.file;
    }
}

TEST_F(RenderTest, TheDemoSongRendersTheSameBytesEachTimeForItsWholeLength) {
    const std::string song = write_file("demo.vek", format::demo_song());
    // Two names let both files exist without --force. They are 16-bit, so their raw bytes can be
    // compared with no field blanked first.
    ASSERT_EQ(run_vek({"render", song, "-o", path("one.wav")}).status, kExitSuccess);
    ASSERT_EQ(run_vek({"render", song, "-o", path("two.wav")}).status, kExitSuccess);
    EXPECT_EQ(read_bytes(path("one.wav")), read_bytes(path("two.wav")));

    const AudioFile a = read_audio(path("one.wav"));
    EXPECT_NEAR(double(a.frames()) / a.rate, song_seconds(song), 0.002);
    EXPECT_GT(a.rms(0, a.frames()), 0.02);  // music, not silence
    // The highest 16-bit sample, 32767, reads back as 32767/32768, so the strict comparison fails
    // as soon as one sample reaches full scale.
    EXPECT_LT(a.peak(), 32767.0f / 32768.0f);  // and no sample at the rails
}

TEST_F(RenderTest, ThreadsWriteTheSameBytesAsOneThread) {
    const std::string demo = write_file("demo.vek", format::demo_song());
    format::ModuleSpec wide = tone_spec(16, {0, 1});
    wide.channels = 32;  // the card below 44.1 kHz: the conversion up
    const std::string wide_song = write_file("wide.vek", format::build_module(wide));
    // Every voice of the card's 32 playing: forward and ping-pong loops,
    // 8- and 16-bit, with an envelope (the card's ramps) and key-offs.
    format::ModuleSpec full = tone_spec(16, {0, 1});
    full.channels = 32;
    format::Instrument& bounce = full.add_instrument();
    format::Sample ramp;
    ramp.sixteen_bit = true;
    // The values climb from -13000 to 299 * 90 - 13000 = 13910, well inside 16 bits. The 300
    // samples also fix loop_end below, which may not lie past them.
    for (int i = 0; i < 300; ++i) ramp.data16.push_back(int16_t(i * 90 - 13000));
    ramp.loop = format::LoopType::Bidirectional;
    ramp.loop_start = 40;
    ramp.loop_end = 300;
    ramp.padding = 4;
    bounce.samples.push_back(ramp);
    bounce.fadeout = 2000;
    bounce.volume_envelope.points = {{6, 64}, {6, 20}, {0, 50}};
    bounce.volume_envelope.sustain = 2;
    // Channels start on rows 0 to 3 and alternate between instruments 1 and 2, with notes from 13
    // up to 13 + 2 * 31 = 75. Every third channel gets note 97, the key-off, on a row from 9 to
    // 13, which stays inside the 16 rows and after its start.
    for (format::Pattern& pattern : full.patterns) {
        for (uint32_t ch = 0; ch < 32; ++ch) {
            format::Event& e = pattern.at(ch % 4, ch);
            e.note = uint8_t(13 + 2 * ch);
            e.instrument = uint8_t(1 + ch % 2);
            if (ch % 3 == 0) pattern.at(9 + ch % 5, ch).note = 97;
        }
    }
    const std::string full_song = write_file("full.vek", format::build_module(full));
    const struct {
        std::string song;
        const char* file;
        std::vector<std::string> options;
    } cases[] = {
        {demo, "a.wav", {}},
        {demo, "b.flac", {"--rate", "48k"}},
        {demo, "c.wav", {"--float", "--no-dc-filter"}},
        {demo, "d.wav", {"--seconds", "2.345"}},  // ends on a frame of its own
        {wide_song, "e.flac", {"--loops", "2", "--fade", "0.5"}},
        {wide_song, "f.wav", {"--float", "--rate", "22050"}},
        {full_song, "g.wav", {"--loops", "2", "--fade", "0.5"}},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<uint8_t>> files;
        // "off" comes first because its file is the reference for the others. The empty string
        // leaves the option out and so covers the default. All five runs write the same path,
        // hence --force.
        for (const char* threads : {"off", "2", "3", "8", ""}) {
            std::vector<std::string> args = {"render", c.song, "-o", path(c.file), "--force"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            if (*threads) args.insert(args.end(), {"--threads", threads});
            const Result r = run_vek(args);
            ASSERT_EQ(r.status, kExitSuccess) << c.file << " --threads " << threads << ": " << r.err;
            files.push_back(without_peak_time(read_bytes(path(c.file))));
        }
        // 44 bytes is the size of a plain WAV header. Without this check, files that hold no audio
        // would be equal and pass.
        ASSERT_GT(files[0].size(), 44u) << c.file;
        // The run number follows the list of thread settings: run 1 is "2" and run 4 is the
        // default.
        for (size_t i = 1; i < files.size(); ++i) EXPECT_TRUE(files[i] == files[0]) << c.file << ", run " << i;
    }
    // Words other than the accepted ones, zero and negative counts are usage errors, told in one
    // line.
    for (const char* bad : {"0", "none", "-2"}) {
        const Result r = run_vek({"render", demo, "-o", path("x.wav"), "--threads", bad});
        EXPECT_EQ(r.status, kExitUsage) << bad;
        EXPECT_EQ(line_count(r.err), 1u) << r.err;
    }
}

TEST_F(RenderTest, FixedLengthsLoopsAndFadesSetTheLength) {
    const std::string song = short_song();
    const double once = song_seconds(song), twice = song_seconds(song, 2);
    // With --seconds the fade lies inside the given length, so 3 s stays 3 s, which is past the
    // song's single pass of about 1.9 s. With --fade alone the fade is added after the end: once +
    // 0.5.
    const struct {
        std::vector<std::string> options;
        double seconds;
        double within;
        bool faded;
    } cases[] = {
        {{"--seconds", "0.75"}, 0.75, 0.0001, false},
        {{"--seconds", "3", "--fade", "1"}, 3.0, 0.0001, true},
        {{"--loops", "2"}, twice, 0.002, false},
        // The fade goes on past the end into the repeat; it stops with the
        // first interrupt after it, within a tick.
        {{"--fade", "0.5"}, once + 0.5, 0.03, true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"render", song, "-o", path("out.wav"), "--force"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = run_vek(args);
        ASSERT_EQ(r.status, kExitSuccess) << r.err;
        const AudioFile a = read_audio(path("out.wav"));
        EXPECT_NEAR(double(a.frames()) / a.rate, c.seconds, c.within) << c.options.front();
        // Compares the first 4410 frames, 0.1 s at 44100 Hz, with the last 441, 0.01 s. A faded
        // file must end below an eighth of its opening level; an unfaded one must still sound at
        // more than half of it when it is cut off.
        const double start = a.rms(0, 4410), end = a.rms(a.frames() - 441, 441);
        if (c.faded) EXPECT_LT(end, start / 8) << c.options.front();
        else EXPECT_GT(end, start / 2) << c.options.front();
    }
}

TEST_F(RenderTest, VolumeScalesTheMasterVolume) {
    const std::string song = short_song();
    float peaks[3];
    const char* volumes[3] = {"64", "32", "0"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(run_vek({"render", song, "-o", path("v.wav"), "--force", "--volume", volumes[i]}).status, kExitSuccess);
        peaks[i] = read_audio(path("v.wav")).peak();
    }
    // Asks only for a clear drop at half the volume setting, not for half the peak.
    EXPECT_LT(peaks[1], peaks[0] * 0.8f);
    EXPECT_GT(peaks[1], 0.0f);
    // 1/8192 of full scale is 4 steps of a 16-bit sample. Volume 0 may leave that much, unlike the
    // render without a card, which must be exactly zero.
    EXPECT_LT(peaks[2], 1.0f / 8192);  // the card's quietest level, no more
}

TEST_F(RenderTest, WithoutACardTheRenderIsSilentAndSaysSo) {
    const std::string song = short_song();
    // Settings the player does not accept: none at all, a port outside 2x0,
    // an at-sign after the port.
    for (const char* setting : {"none", "340,1,1,11,7", "240", "240@"}) {
        ::setenv("ULTRASND", setting, 1);
        // The setting is removed straight after the run and before the first assertion, since a
        // failed ASSERT returns from the test and would leave it in the environment for later
        // tests.
        const Result r = run_vek({"render", song, "-o", path("quiet.wav"), "--force"});
        ::unsetenv("ULTRASND");
        ASSERT_EQ(r.status, kExitSuccess) << r.err;
        // A missing card is a warning and not a failure: the run succeeds, prints this one line,
        // and still writes a file of the song's full length.
        EXPECT_NE(r.err.find("ULTRASND setting names none"), std::string::npos) << setting << ": " << r.err;
        EXPECT_EQ(line_count(r.err), 1u);
        const AudioFile a = read_audio(path("quiet.wav"));
        EXPECT_NEAR(double(a.frames()) / a.rate, song_seconds(song), 0.002);
        EXPECT_EQ(a.peak(), 0.0f);
    }
}

TEST_F(RenderTest, AnExistingFileIsReplacedOnlyWithForce) {
    const std::string song = short_song();
    // Four bytes that are no audio file, so the later checks can tell an untouched file from a
    // replaced one.
    const std::string out = write_file("out.wav", {'k', 'e', 'e', 'p'});
    const Result refused = run_vek({"render", song, "-o", out});
    // An existing output counts as a failure, not as a usage error, and the message names the
    // option that would allow it.
    EXPECT_EQ(refused.status, kExitFailure);
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_EQ(read_bytes(out), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));

    ASSERT_EQ(run_vek({"render", song, "-o", out, "--force"}).status, kExitSuccess);
    EXPECT_TRUE(read_audio(out).opened);
    // The listing also shows that replacing the file left no temporary one beside it.
    EXPECT_EQ(files(), (std::vector<std::string>{"out.wav", "song.vek"}));
}

TEST_F(RenderTest, AFailedRenderLeavesNoFile) {
    std::vector<uint8_t> damaged = format::build_module(tone_spec(16, {0, 1}));
    // Keeps the front half of a valid module, so the file exists and can be read but the song in
    // it is incomplete.
    damaged.resize(damaged.size() / 2);
    const std::string bad = write_file("bad.vek", damaged);
    const std::string song = short_song();
    // Order matters: the loop below expects kExitFailure for the first two rows and kExitUsage for
    // the rest, so a new row has to go into the right part or the bound of 2 has to move.
    const std::vector<std::vector<std::string>> cases = {
        {"render", bad, "-o", path("x.wav")},                         // damaged song: 1
        {"render", path("missing.vek"), "-o", path("x.wav")},         // unreadable: 1
        {"render", song, "-o", path("x.flac"), "--float"},             // bad arguments: 2
        {"render", song, "-o", path("x.ogg")},
        {"render", song, "-o", path("x.wav"), "--start-order", "2"},  // the song has orders 0..1
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Result r = run_vek(cases[i]);
        EXPECT_EQ(r.status, i < 2 ? kExitFailure : kExitUsage) << cases[i][1] << " " << r.err;
        EXPECT_EQ(line_count(r.err), 1u) << r.err;
    }
    // Only the two songs written above remain. One check after the loop is enough, because a file
    // left by any of the runs would still be listed.
    EXPECT_EQ(files(), (std::vector<std::string>{"bad.vek", "song.vek"}));
}

}  // namespace
}  // namespace vek::cli::test
