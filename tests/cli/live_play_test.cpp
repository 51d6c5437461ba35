// `vek play` as a program whose standard input is no terminal: the end of
// that input is no key, so the song plays on (to its end with --loops, to a
// Ctrl-C without). On SDL's dummy driver, in a process of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace vek::cli {
namespace {

namespace fs = std::filesystem;

const fs::path kVek = fs::path(VEK_BINARY_DIR) / "vek";
const fs::path kSong = fs::path(VEK_SOURCE_DIR) / "fuzz/corpus/vek/one_note.vek";  // half a second

pid_t start_play(const std::vector<std::string>& extra) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::vector<std::string> args = {kVek.string(), "play", kSong.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(kVek.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// The exit status once the process has ended within `seconds`, or -1.
int ended_within(pid_t pid, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

TEST(LivePlay, EndOfANonTerminalInputIsNoKey) {
    if (!fs::exists(kVek)) GTEST_SKIP() << "no " << kVek;
    // With --loops the song plays its passes and ends by itself.
    EXPECT_EQ(ended_within(start_play({"--loops", "2"}), 20.0), 0);
    // Without, it plays on well past the song's length until Ctrl-C ends it.
    const pid_t endless = start_play({});
    EXPECT_EQ(ended_within(endless, 2.0), -1) << "the end of input ended the play";
    ::kill(endless, SIGINT);
    EXPECT_EQ(ended_within(endless, 10.0), 130);  // Ctrl-C ends a play as it ends any run
}

}  // namespace
}  // namespace vek::cli
