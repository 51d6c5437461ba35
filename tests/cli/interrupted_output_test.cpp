// An output being written when the user (or the system) ends the run:
// SIGINT, SIGTERM and SIGHUP remove the temporary file, say so in one line
// and end with 128 + the signal's number. The real program, in a process
// of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "format/module_builder.h"

namespace vek::cli {
namespace {

namespace fs = std::filesystem;

// Runs the built vek program in a child process, ends it with a signal while it is at work, and
// checks what it leaves behind. start forks and execs it, temporary_appears polls the test's
// folder until a .part file shows that output has begun, and end_with sends the signal and reaps
// the child. Standard error and the folder are judged only after that, because the process can
// change both until it is gone. Song, outputs and captured standard error share one folder per
// test.
const fs::path kVek = fs::path(VEK_BINARY_DIR) / "vek";

class InterruptedOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(kVek)) GTEST_SKIP() << "no " << kVek;
        dir_ = fs::temp_directory_path() /
               ("vek_interrupted_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                "_" + std::to_string(::getpid()));
        // A folder left by an earlier process with the same number would bring stale .part files
        // into the checks.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        song_ = (dir_ / "song.vek").string();
        format::ModuleSpec spec;
        spec.channels = 4;
        format::Instrument& ins = spec.add_instrument();
        format::Sample sample;
        sample.data8.assign(256, 40);
        sample.loop = format::LoopType::Forward;
        sample.loop_end = 255;
        ins.samples.push_back(sample);
        format::Pattern& p = spec.add_pattern(64);
        p.at(0, 0).note = 49;
        p.at(0, 0).instrument = 1;
        const std::vector<uint8_t> bytes = format::build_module(spec);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a child opens it.
        std::ofstream(song_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void TearDown() override {
        // GoogleTest runs TearDown after a skipped SetUp too; dir_ is then still empty.
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // Starts vek with these arguments, standard error to a file.
    pid_t start(const std::vector<std::string>& args) {
        const pid_t pid = ::fork();
        // The child must not return from here, or it would go on running the tests as a second
        // copy; if execv fails, _exit ends it with 127.
        if (pid == 0) {
            // O_TRUNC empties the file for each run, so error_text sees the latest run's messages
            // only.
            const int err = ::open((dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(err, 2);
            std::vector<char*> argv{const_cast<char*>(kVek.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(kVek.c_str(), argv.data());
            ::_exit(127);
        }
        return pid;
    }

    // Waits until the folder holds a temporary file (true), or 10 s.
    bool temporary_appears() const {
        for (int i = 0; i < 1000; ++i) {
            if (!temporaries().empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::vector<std::string> temporaries() const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            // The length test comes first because size() - 5 would wrap around for a shorter name.
            if (name.size() > 5 && name.substr(name.size() - 5) == ".part") found.push_back(name);
        }
        return found;
    }
    // Returns the exit status of a process that exits by itself, and the negated signal number of
    // one the signal kills: a handled SIGINT gives 130, SIGKILL gives -9.
    int end_with(pid_t pid, int signal_number) {
        ::kill(pid, signal_number);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    std::string error_text() const {
        std::ifstream in(dir_ / "stderr");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
    std::string song_;
};

TEST_F(InterruptedOutput, RenderEndsCleanlyOnEachEndingSignal) {
    // The six runs share one folder, so a .part file left by one would make temporary_appears
    // answer too early for the next.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        for (const char* name : {"out.wav", "out.flac"}) {
            const std::string out = (dir_ / name).string();
            const pid_t pid = start({"render", song_, "-o", out, "--loops", "1000"});
            ASSERT_TRUE(temporary_appears()) << name;
            EXPECT_EQ(end_with(pid, signal_number), 128 + signal_number) << name << " " << signal_number;
            EXPECT_EQ(error_text(), "vek render: interrupted; " + out + " was not written\n");
            EXPECT_TRUE(temporaries().empty()) << name << " " << signal_number;
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

TEST_F(InterruptedOutput, RawStateDumpAndConvertEndFromTheHandler) {
    const std::string raw = (dir_ / "state.bin").string();
    // A day of ticks keeps the dump busy until the signal comes.
    const pid_t dump = start({"dump", song_, "--seconds", "86400", "--raw-state", raw});
    ASSERT_TRUE(temporary_appears());
    EXPECT_EQ(end_with(dump, SIGTERM), 128 + SIGTERM);
    EXPECT_EQ(error_text(), "vek dump: interrupted; " + raw + " was not written\n");
    EXPECT_TRUE(temporaries().empty());
    EXPECT_FALSE(fs::exists(raw));

    // A song that comes slowly through a pipe: the signal falls into the reading.
    const fs::path pipe = dir_ / "slow.xm";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string out = (dir_ / "slow.vek").string();
    const pid_t convert = start({"convert", pipe.string(), "-o", out});
    // Opening a FIFO for writing blocks until a reader has it open, so from here on the program
    // has reached its input. Nothing is written and the writer stays open until the process has
    // ended, so its read waits instead of meeting the end of the file.
    const int writer = ::open(pipe.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(end_with(convert, SIGHUP), 128 + SIGHUP);
    ::close(writer);
    EXPECT_EQ(error_text(), "vek convert: interrupted; " + out + " was not written\n");
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(InterruptedOutput, KilledRunsTemporaryIsClearedByTheNextRunToTheSameOutput) {
    const std::string out = (dir_ / "out.wav").string();
    const pid_t killed = start({"render", song_, "-o", out, "--loops", "1000"});
    ASSERT_TRUE(temporary_appears());
    // SIGKILL cannot be caught, so no handler runs and the temporary file stays.
    EXPECT_EQ(end_with(killed, SIGKILL), -SIGKILL);
    const std::vector<std::string> left = temporaries();
    // An assertion, since left[0] is used next.
    ASSERT_EQ(left.size(), 1u);
    // The next run begins after the killed one's last write.
    fs::last_write_time(dir_ / left[0], fs::file_time_type::clock::now() - std::chrono::minutes(1));
    // The same output name as the killed run, but short enough to finish by itself.
    const pid_t next = start({"render", song_, "-o", out, "--seconds", "0.1"});
    int status = 0;
    ::waitpid(next, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << error_text();
    EXPECT_TRUE(temporaries().empty());
    EXPECT_TRUE(fs::exists(out));
}

}  // namespace
}  // namespace vek::cli
