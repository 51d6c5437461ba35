// The example player as a whole program on the virtual PC, in scripted
// mode: its console text, exit status, engine calls, fade-out and keyboard.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "driver/scripted_run.h"
#include "engine/engine.h"
#include "engine/state_block.h"
#include "format/module_builder.h"

namespace vek::driver {
namespace {

namespace fs = std::filesystem;
using machine::kTimerInputHz;

constexpr const char* kBanner = "vek player example\r\n\n";
// Console text is the raw byte stream with its carriage returns, whereas the screen text that some
// tests search has plain line ends.
constexpr const char* kPlaying = "vek player example\r\n\nloading file...\r\nuploading samples...\r\nplaying module...\r\n";

// Two orders of a 16-row pattern at speed 3; channel 2 sets the sync value
// 42h on row 2.
std::vector<uint8_t> small_song() {
    format::ModuleSpec spec;
    spec.channels = 4;
    spec.speed = 3;
    spec.orders = {0, 0};
    format::Instrument& ins = spec.add_instrument();
    format::Sample sample;
    sample.data8.assign(256, 30);
    sample.loop = format::LoopType::Forward;
    sample.loop_end = 255;
    ins.samples.push_back(sample);
    format::Pattern& p = spec.add_pattern(16);
    format::Event& note = p.at(0, 0);
    note.note = 49;
    note.instrument = 1;
    // Row and channel count from 0 here, so (2, 1) is row 2 of the second channel; at speed 3 it
    // is reached after 6 ticks.
    format::Event& sync = p.at(2, 1);
    sync.effect = 0x1C;
    sync.param = 0x42;
    return format::build_module(spec);
}

class VekplayProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name and the process id keep runs side by side out of each other's folder. What
        // an earlier run may have left there is removed first, because several tests depend on
        // which files exist.
        dir_ = fs::temp_directory_path() / (std::string("vekplay_test_") + info->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes bytes to a path below the folder; returns the host path.
    std::string write(const std::string& relative, const std::vector<uint8_t>& bytes) {
        const fs::path p = dir_ / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p.string();
    }
    // Builds a name for the command tail without touching the disk, so it may lack an extension,
    // hold a backslash or name a file that does not exist.
    std::string in_dir(const std::string& dos_name) const { return dir_.string() + "/" + dos_name; }

    // A run with a key at the given time.
    static ProgramRun play(const std::string& tail, double key_seconds = 0.3,
                           std::vector<std::string> environment = {}) {
        // The key ends the display loop and starts the fade, so key_seconds sets how long the song
        // shows its status line. Seconds are turned into timer counts of the virtual PC. An empty
        // environment argument leaves the run with a card at 240h, as the playing test checks.
        ScriptedRun run;
        run.command_tail = tail;
        run.environment = std::move(environment);
        run.keys.push_back({machine::Ticks(key_seconds * kTimerInputHz), 'q'});
        return run_vekplay_scripted(run);
    }

    fs::path dir_;
};

// Keeps the order and the count of the records, so an index into the result also fits r.calls.
std::vector<EngineCall> call_kinds(const ProgramRun& r) {
    std::vector<EngineCall> kinds;
    for (const EngineCallRecord& c : r.calls) kinds.push_back(c.call);
    return kinds;
}

TEST_F(VekplayProgram, ErrorEndsPrintTheirMessageAndExitWithStatusOne) {
    write("song.vek", small_song());
    // 3000 bytes are more than the 0x750 (1872) of the header, so the length passes and the wrong
    // content is refused only after "uploading samples...".
    write("text.vek", std::vector<uint8_t>(3000, 'x'));
    std::vector<uint8_t> cut = small_song();
    // 0x700 is 1792, which is 80 bytes short of the header although the start of the file is still
    // whole.
    cut.resize(0x700);
    write("cut.vek", cut);
    // Too short to hold the magic: the engine would compare bytes behind
    // the file, so the checker speaks.
    write("tiny.vek", {'V', 'E'});
    fs::create_directories(dir_ / "folder.vek");
    // A file as large as the whole machine's memory cannot get its buffer.
    const std::string huge = write("huge.vek", {});
    // Sets the length without writing 64 MiB of data; the program asks for a buffer by that length
    // and gets none.
    fs::resize_file(huge, 64u << 20);

    // The console text shows how far each run came: a missing name, file or buffer ends it before
    // "loading file...", a short file after it, and wrong content after "uploading samples..." as
    // well. A tail of blanks, tabs and a carriage return counts as no argument.
    const struct {
        std::string tail;
        std::string console;
    } cases[] = {
        {"", std::string(kBanner) + "argument error\r\n"},
        {" \t  \r", std::string(kBanner) + "argument error\r\n"},
        {" " + in_dir("missing"), std::string(kBanner) + "file error\r\n"},
        {" " + in_dir("folder"), std::string(kBanner) + "file error\r\n"},
        {" " + in_dir("huge"), std::string(kBanner) + "malloc error\r\n"},
        {" " + in_dir("text"), std::string(kBanner) + "loading file...\r\nuploading samples...player error\r\n"},
        {" " + in_dir("cut"),
         std::string(kBanner) + "loading file...file is 1792 bytes, shorter than the 0x750-byte header\r\n"},
        {" " + in_dir("tiny"),
         std::string(kBanner) + "loading file...file is 2 bytes, shorter than the 0x750-byte header\r\n"},
    };
    for (const auto& c : cases) {
        const ProgramRun r = play(c.tail);
        EXPECT_EQ(r.exit_status, kVekplayFailure) << c.tail;
        EXPECT_EQ(r.console, c.console) << c.tail;
        // Every error end comes before player_start.
        const std::vector<EngineCall> kinds = call_kinds(r);
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), EngineCall::Start), 0) << c.tail;
    }
}

TEST_F(VekplayProgram, ReadThatDeliversLessThanTheLengthIsAFileError) {
    // A kernel attribute file claims 4096 bytes and delivers a few.
    const fs::path attribute = "/sys/devices/system/cpu/online";
    if (!fs::exists(attribute)) GTEST_SKIP() << "no " << attribute;
    // The link gives the attribute file a name that ends in .vek, the extension the program always
    // looks for.
    fs::create_symlink(attribute, dir_ / "short.vek");
    const ProgramRun r = play(" " + in_dir("short"));
    EXPECT_EQ(r.exit_status, kVekplayFailure);
    EXPECT_EQ(r.console, std::string(kBanner) + "loading file...file error\r\n");
    EXPECT_TRUE(r.calls.empty());
}

TEST_F(VekplayProgram, DamagedFileIsNamedAndNeverReachesTheEngine) {
    std::vector<uint8_t> song = small_song();
    // Channel count 0: the checker's message names the header field.
    song[offsetof(engine::ModuleHeader, channel_count)] = 0;
    write("bad.vek", song);
    const ProgramRun r = play(" " + in_dir("bad"));
    EXPECT_EQ(r.exit_status, kVekplayFailure);
    ASSERT_EQ(r.console.rfind(std::string(kBanner) + "loading file...", 0), 0u) << r.console;
    // 15 is the length of "loading file...", so what is left is the checker's message alone.
    const std::string message = r.console.substr(std::string(kBanner).size() + 15);
    EXPECT_NE(message.find("channel"), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), message.size() - 1) << "one line";
    EXPECT_TRUE(r.calls.empty());
}

TEST_F(VekplayProgram, NameTakesTheFirstWordAndAlwaysTheVekExtension) {
    // Only the last extension gives way, so a.b.c opens a.b.vek; a backslash parts folders, and
    // long names are not cut to eight characters.
    const struct {
        std::string file;  // the only file there is
        std::string tail;
    } cases[] = {
        {"song.vek", " " + in_dir("song.xm")},
        {"song.vek", " " + in_dir("song")},
        {"music/song.vek", " " + in_dir("music\\song")},
        {"a.b.vek", " " + in_dir("a.b.c")},
        {"two.vek", "   " + in_dir("two.vek") + "   extra  words"},
        {"tab.vek", "\t" + in_dir("tab.mod") + "\textra"},
        {"averyveryverylongname.vek", " " + in_dir("averyveryverylongname.xm")},
    };
    for (const auto& c : cases) {
        // Each case starts with an empty folder; otherwise the song.vek of one case could answer
        // for the next.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        write(c.file, small_song());
        const ProgramRun r = play(c.tail, 0.1);
        EXPECT_EQ(r.exit_status, kVekplaySuccess) << c.tail << "\n" << r.console;
        EXPECT_EQ(r.console.rfind(kPlaying, 0), 0u) << c.tail << "\n" << r.console;
    }
}

TEST_F(VekplayProgram, PlaysShowsTheStatusLineAndCallsTheEngineInOrder) {
    write("song.vek", small_song());
    const ProgramRun r = play(" " + in_dir("song"), 1.5);
    ASSERT_EQ(r.exit_status, kVekplaySuccess) << r.console;
    EXPECT_EQ(r.card_port, 0x240);

    // Load, start, then passes of position, time, sync; after the key the
    // fade's time readings and volumes; stop last.
    const std::vector<EngineCall> kinds = call_kinds(r);
    ASSERT_GE(kinds.size(), 6u);
    EXPECT_EQ(kinds[0], EngineCall::Load);
    EXPECT_EQ(r.calls[0].value, 1u);
    EXPECT_EQ(kinds[1], EngineCall::Start);
    EXPECT_EQ(r.calls[1].value, 0u);
    EXPECT_EQ(kinds.back(), EngineCall::Stop);
    size_t i = 2;
    std::string expected_console = kPlaying;
    uint32_t passes = 0;
    // Steps through the display loop three calls at a time and builds the status line again from
    // the recorded values; the first call that is not GetPosition belongs to the fade.
    for (; i + 2 < kinds.size() && kinds[i] == EngineCall::GetPosition; i += 3, ++passes) {
        ASSERT_EQ(kinds[i + 1], EngineCall::GetTime) << i;
        ASSERT_EQ(kinds[i + 2], EngineCall::GetSync) << i;
        const std::array<char, 15> line =
            status_line(r.calls[i + 1].value, uint16_t(r.calls[i].value), uint8_t(r.calls[i + 2].value));
        // The line ends in a zero byte, so it can be appended as a C string: a carriage return and
        // 13 characters.
        expected_console += line.data();
    }
    expected_console += "\r\n";
    EXPECT_GT(passes, 100u);
    for (size_t k = i; k + 1 < kinds.size(); ++k)
        EXPECT_TRUE(kinds[k] == EngineCall::GetTime || kinds[k] == EngineCall::SetVolume) << k;
    EXPECT_EQ(r.console, expected_console);

    // The first lines come before the first row sounds: negative time,
    // shown as 0000. Later the position and sync value have moved on.
    EXPECT_LT(int32_t(r.calls[3].value), 0);
    EXPECT_EQ(std::string(r.console.substr(std::string(kPlaying).size(), 14)), "\r0000 00 00 00");
    // 18 is the length of "playing module...\n". The 13 characters after it are the seconds at 0,
    // the position at 5 and the sync value at 11; the key at 1.5 s leaves the seconds at 0001.
    const std::string last_line = r.screen.substr(r.screen.rfind("playing module...\n") + 18, 13);
    EXPECT_EQ(last_line.substr(0, 5), "0001 ") << r.screen;
    EXPECT_EQ(last_line.substr(11, 2), "42") << r.screen;
    EXPECT_NE(last_line.substr(5, 5), "00 00") << r.screen;
    EXPECT_TRUE(r.cursor_visible_at_end);
    EXPECT_TRUE(r.cursor_hidden_while_playing);
}

TEST_F(VekplayProgram, FadesOutOverHalfASecondWithoutReachingZero) {
    write("song.vek", small_song());
    const ProgramRun r = play(" " + in_dir("song"), 0.5);
    ASSERT_EQ(r.exit_status, kVekplaySuccess) << r.console;
    // The fade begins with the first time reading after the display loop.
    size_t k = 2;
    while (r.calls[k].call == EngineCall::GetPosition) k += 3;
    ASSERT_EQ(r.calls[k].call, EngineCall::GetTime);
    const uint32_t t0 = r.calls[k].value;
    std::set<uint32_t> volumes;
    int32_t d = 0;
    for (++k; k < r.calls.size(); ++k) {
        const EngineCallRecord& c = r.calls[k];
        if (c.call == EngineCall::GetTime) {
            // Only the last reading lies beyond the half second.
            EXPECT_LE(d, kFadeCounts) << k;
            // The unsigned difference, read as signed, is right even where the engine's time is
            // negative or wraps.
            d = int32_t(c.value - t0);
        } else if (c.call == EngineCall::SetVolume) {
            ASSERT_GT(d, 0) << k;
            // Whole steps count: below one kFadeStep the volume is still 64, from one step on it
            // is 63.
            EXPECT_EQ(c.value, uint32_t(64 - d / kFadeStep)) << "d = " << d;
            volumes.insert(c.value);
        } else {
            EXPECT_EQ(c.call, EngineCall::Stop);
            EXPECT_EQ(k, r.calls.size() - 1);
        }
    }
    EXPECT_GT(d, kFadeCounts);
    // Every volume from 64 down to 1 is set, 0 never.
    EXPECT_EQ(volumes.size(), 64u);
    // 64 different whole numbers with 1 the lowest and 64 the highest leave no gap between them.
    EXPECT_EQ(*volumes.begin(), 1u);
    EXPECT_EQ(*volumes.rbegin(), 64u);
}

TEST_F(VekplayProgram, KeysTypedDuringTheFadeAreTakenFromTheKeyboard) {
    write("song.vek", small_song());
    ScriptedRun run;
    run.command_tail = " " + in_dir("song");
    const machine::Ticks key = kTimerInputHz / 2;
    run.keys = {{key, 'a'}, {key + 1, 'b'}, {key + kTimerInputHz / 10, 'c'}, {key + kTimerInputHz / 4, 'd'}};
    const ProgramRun r = run_vekplay_scripted(run);
    ASSERT_EQ(r.exit_status, kVekplaySuccess);
    // The program must still be running when the last key comes, or the empty keyboard would not
    // show that the fade took it.
    EXPECT_GT(r.ended_at, key + kTimerInputHz / 4);
    EXPECT_FALSE(r.keys_left);
}

TEST_F(VekplayProgram, WithoutUsableUltrasndThePlayRunsSilentlyAndStillAdvances) {
    write("song.vek", small_song());
    // Two ways to have no card: a value that is no port, and 340h, which card discovery does not
    // accept.
    for (const char* setting : {"ULTRASND=none", "ULTRASND=340,1,1,11,7"}) {
        const ProgramRun r = play(" " + in_dir("song"), 1.5, {"PROMPT=$P$G", setting});
        ASSERT_EQ(r.exit_status, kVekplaySuccess) << setting;
        EXPECT_EQ(r.card_port, 0) << setting;
        // The same position, time and sync as with a card.
        const std::string last_line = r.screen.substr(r.screen.rfind("playing module...\n") + 18, 13);
        EXPECT_EQ(last_line.substr(0, 5), "0001 ") << r.screen;
        EXPECT_EQ(last_line.substr(11, 2), "42") << r.screen;
        EXPECT_NE(last_line.substr(5, 5), "00 00") << r.screen;
    }
}

}  // namespace
}  // namespace vek::driver
