// vek play on a terminal of its own (a pseudo-terminal): two songs, keys
// typed as a user types them, the screen read back as the terminal gets
// it; the screen fits narrow and wide terminals; Ctrl-C ends with 130;
// Ctrl-Z gives the terminal back and fg takes it again.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>

#include "cli/play_screen.h"
#include "cli_commands/cli_fixture.h"

namespace vek::cli::test {
namespace {

using namespace std::chrono_literals;

// The vek program playing on a pseudo-terminal of the given size.
class PlayOnTerminal {
  public:
    // Starts the program as the child of forkpty, which makes the new terminal its controlling
    // terminal and its standard input, output and error. The parent keeps the master side, to type
    // and to read the screen.
    PlayOnTerminal(std::vector<std::string> args, uint16_t columns, uint16_t rows) {
        winsize size{};
        size.ws_col = columns;
        size.ws_row = rows;
        args.insert(args.begin(), {std::string(VEK_BINARY_DIR) + "/vek", "play"});
        // The size is set before the child runs, so the program finds it from its first look. On
        // failure pid_ is -1 and started() is false.
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            std::vector<char*> argv;
            // The pointers lead into the strings of args, which stay alive and unchanged until
            // execv takes over; execv needs the null pointer at the end.
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            ::setenv("LANG", "C.UTF-8", 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~PlayOnTerminal() {
        // A child that wait_exit has reaped must not be signalled, since its process number may
        // belong to another process by then. SIGKILL also ends a child that is stopped.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    bool started() const { return pid_ > 0; }

    // A failed assertion here returns from this method only; the calling test goes on.
    void type(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }

    // Reads what the program writes until `done` holds of all it wrote
    // since `from` (false after the time limit).
    bool wait_for(const std::function<bool(const std::string&)>& done, size_t from = 0,
                  std::chrono::milliseconds limit = 15000ms) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Tested ahead of the clock, so output that came with the last read still counts. The
            // clamp is needed because substr throws when it starts past the end.
            if (done(text_.substr(std::min(from, text_.size())))) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            read_some(50);
        }
    }
    bool wait_for_text(const std::string& wanted, size_t from = 0) {
        return wait_for([&](const std::string& t) { return t.find(wanted) != std::string::npos; }, from);
    }
    // The exit status, or -1 when it has not ended within the limit.
    int wait_exit(std::chrono::milliseconds limit = 15000ms) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            // Reading goes on during the wait, because a program that writes to a terminal nobody
            // reads can block once the buffer is full, and would then never exit.
            read_some(20);
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // Death by a signal is told as a shell tells it, 128 plus the signal's number:
                // SIGKILL (9) gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return -1;
    }
    // Waits up to about three seconds, 300 rounds of at most 10 ms each. Without WUNTRACED waitpid
    // would not report a child that is stopped but alive.
    bool wait_stopped() {
        int status = 0;
        for (int i = 0; i < 300; ++i) {
            read_some(10);
            if (::waitpid(pid_, &status, WNOHANG | WUNTRACED) == pid_ && WIFSTOPPED(status)) return true;
        }
        return false;
    }
    // On Linux the master side reports the settings that the program made on its own side, so the
    // test can see raw and line mode from here.
    termios mode() const {
        termios t{};
        ::tcgetattr(master_, &t);
        return t;
    }
    pid_t pid() const { return pid_; }
    const std::string& text() const { return text_; }

  private:
    // Waits at most ms milliseconds and takes one piece of output. A piece may end in the middle
    // of a word or a control sequence, so searches go over the collected text and not over single
    // reads.
    void read_some(int ms) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) text_.append(buffer, size_t(n));
    }

    int master_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    // Only ever appended to, so a size noted by a test stays valid as a mark for what comes later.
    std::string text_;
};

// The last position shown ("m:ss.s / "), in seconds; -1 when none.
double last_position(const std::string& text) {
    // The slash after the time is part of the pattern, so a song's total length, which follows it,
    // is not taken for a position. "1:05.2 / " gives 65.2.
    static const std::regex position(R"((\d+):(\d\d\.\d) / )");
    double seconds = -1;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), position); it != std::sregex_iterator(); ++it)
        seconds = std::stod((*it)[1]) * 60 + std::stod((*it)[2]);
    return seconds;
}

// The lines the terminal shows, control sequences taken out.
std::vector<std::string> screen_text_lines(const std::string& text) {
    static const std::regex control("\x1b\\[[0-9;?]*[A-Za-z]");
    const std::string plain = std::regex_replace(text, control, "");
    std::vector<std::string> lines;
    std::string line;
    for (char c : plain) {
        // A carriage return ends a line too, or redraws of the same line would be joined into one
        // that is far too wide. Empty pieces are dropped, so "\r\n" ends one line and adds no
        // second.
        if (c == '\n' || c == '\r') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

class PlayTerminalTest : public CommandTest {
  protected:
    // About 30 seconds each: long enough for every key to act.
    std::string song(const std::string& name) {
        format::ModuleSpec spec = tone_spec(64, {0, 1, 2, 3}, 6, 125);
        // The added word keeps the title apart from the file name: "first title" cannot be found
        // in "first.vek".
        spec.song_name = name + " title";
        return write_file(name + ".vek", format::build_module(spec));
    }
};

TEST_F(PlayTerminalTest, KeysPauseSeekMuteGoToTheNextSongAndQuit) {
    const std::string a = song("first"), b = song("second");
    PlayOnTerminal play({a, b}, 100, 30);
    ASSERT_TRUE(play.started());
    ASSERT_TRUE(play.wait_for_text("first title")) << play.text();
    ASSERT_TRUE(play.wait_for_text("1/2")) << play.text();

    play.type(" ");
    ASSERT_TRUE(play.wait_for_text("paused")) << play.text();
    // Text from here on was read after the pause showed, so the check below sees later redraws
    // only. If there were none, last_position would give -1 and the check would fail.
    size_t mark = play.text().size();
    const double at_pause = last_position(play.text());
    // Paused: the position stands still over several redraws.
    play.wait_for([](const std::string&) { return false; }, 0, 500ms);
    EXPECT_NEAR(last_position(play.text().substr(mark)), at_pause, 0.15) << play.text().substr(mark);
    play.type(" ");

    mark = play.text().size();
    play.type("\x1b[C");  // Right: 5 s on
    // Only a lower bound can be asked for, since the song plays on after the seek: paused at 2.0
    // s, any position from 7.0 s passes.
    EXPECT_TRUE(play.wait_for([&](const std::string& t) { return last_position(t) >= at_pause + 5.0; }, mark))
        << play.text().substr(mark);

    mark = play.text().size();
    play.type("1");
    EXPECT_TRUE(play.wait_for_text("(muted)", mark)) << play.text().substr(mark);
    play.type("x");  // no key: nothing happens

    // Noted before the key is sent, so that text already on the screen cannot satisfy the waits
    // that follow.
    mark = play.text().size();
    play.type("n");
    ASSERT_TRUE(play.wait_for_text("second title", mark)) << play.text().substr(mark);
    EXPECT_TRUE(play.wait_for_text("2/2", mark));
    play.type("h");
    EXPECT_TRUE(play.wait_for_text("pause / resume", mark));

    play.type("q");
    EXPECT_EQ(play.wait_exit(), 0) << play.text();
    EXPECT_NE(play.text().rfind("\x1b[?25h"), std::string::npos) << "the cursor is shown again";
}

TEST_F(PlayTerminalTest, TheScreenFitsNarrowAndWideTerminals) {
    const std::string a = song("a-song-with-a-rather-long-file-name");
    for (const uint16_t columns : {40, 160}) {
        PlayOnTerminal play({a, "--pattern"}, columns, 20);
        ASSERT_TRUE(play.wait_for_text("order")) << play.text();
        // The condition never holds, so this only lets 600 ms of redraws be collected.
        play.wait_for([](const std::string&) { return false; }, 0, 600ms);
        play.type("t");  // the channels
        play.wait_for([](const std::string&) { return false; }, 0, 300ms);
        play.type("q");
        ASSERT_EQ(play.wait_exit(), 0);
        size_t widest = 0;
        // Measured in terminal columns and not in bytes, as a character outside ASCII takes
        // several bytes in UTF-8.
        for (const std::string& line : screen_text_lines(play.text())) widest = std::max(widest, display_width(line));
        // The last column has to stay free: at 40 columns a line may take 39.
        EXPECT_LE(widest, size_t(columns - 1)) << columns;
        if (columns == 160) {
            // A layout that stayed narrow everywhere would meet the upper bound as well; this
            // shows that the wide terminal is used.
            EXPECT_GT(widest, 60u);
        }
    }
}

TEST_F(PlayTerminalTest, CtrlCEndsWith130) {
    PlayOnTerminal play({song("a")}, 80, 24);
    ASSERT_TRUE(play.wait_for_text("order")) << play.text();
    play.type("\x03");
    // 130 is 128 plus SIGINT (2).
    EXPECT_EQ(play.wait_exit(), 130);
}

TEST_F(PlayTerminalTest, SuspendGivesTheTerminalBackAndResumeTakesItAgain) {
    PlayOnTerminal play({song("a")}, 80, 24);
    ASSERT_TRUE(play.wait_for_text("order")) << play.text();
    EXPECT_EQ(play.mode().c_lflag & ICANON, 0u) << "raw while playing";

    play.type("\x1a");  // Ctrl-Z
    // The terminal's mode may be read only once the program has stopped; before that it could
    // still be changing.
    ASSERT_TRUE(play.wait_stopped());
    EXPECT_NE(play.mode().c_lflag & ICANON, 0u) << "line mode while stopped";
    EXPECT_NE(play.mode().c_lflag & ECHO, 0u);
    // The cursor was also hidden when the program started, so the wait after SIGCONT must look
    // only at text from here on.
    size_t mark = play.text().size();
    EXPECT_NE(play.text().rfind("\x1b[?25h"), std::string::npos) << "the cursor shown while stopped";

    ::kill(play.pid(), SIGCONT);
    ASSERT_TRUE(play.wait_for_text("\x1b[?25l", mark)) << "the cursor hidden again";
    // The condition ignores the text and asks for the mode again after each read, because the mode
    // need not have changed yet when the cursor sequence arrives.
    EXPECT_TRUE(play.wait_for([&](const std::string&) { return (play.mode().c_lflag & ICANON) == 0; }, mark));
    mark = play.text().size();
    play.type(" ");  // keys act again
    EXPECT_TRUE(play.wait_for_text("paused", mark));
    play.type("q");
    EXPECT_EQ(play.wait_exit(), 0);
}

}  // namespace
}  // namespace vek::cli::test
