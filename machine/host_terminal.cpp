#include "machine/host_terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

#include "machine/removal_on_exit.h"

namespace vek::machine::host_terminal {

namespace {

// Read by signal handlers: plain flags and a saved mode, set before use.
volatile sig_atomic_t g_raw = 0;
int g_input_fd = -1;
termios g_saved_mode{};
int g_raw_users = 0;
volatile sig_atomic_t g_cursor_hidden = 0;
volatile sig_atomic_t g_cursor_fd = 1;

std::atomic<int> g_interrupts{0};
int g_interrupts_taken = 0;
bool g_handlers = false;
bool g_counting = false;

constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kHideCursor[] = "\x1b[?25l";

// The line end_on_signals writes; set before its handlers are installed.
char g_ending_message[1024];
size_t g_ending_message_size = 0;
volatile sig_atomic_t g_ending_polled = 0;
std::atomic<int> g_ending_signal{0};
std::atomic<unsigned> g_resumes{0};
volatile sig_atomic_t g_stopped_raw = 0;
volatile sig_atomic_t g_stopped_cursor = 0;

void write_all(int fd, const char* text, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, text, size);
        if (n <= 0) return;
        text += n;
        size -= size_t(n);
    }
}

// Only async-signal-safe calls.
void restore_now() {
    if (g_raw) {
        ::tcsetattr(g_input_fd, TCSANOW, &g_saved_mode);
        g_raw = 0;
    }
    if (g_cursor_hidden) {
        ssize_t ignored = ::write(g_cursor_fd, kShowCursor, sizeof kShowCursor - 1);
        (void)ignored;
        g_cursor_hidden = 0;
    }
}

void on_interrupt(int) {
    if (g_interrupts.fetch_add(1) + 1 >= 2) {
        restore_now();
        removal_on_exit::remove_all_now();
        ::_exit(130);
    }
}

void on_fatal(int signal_number) {
    restore_now();
    removal_on_exit::remove_all_now();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void on_ending(int signal_number) {
    int none = 0;
    const bool first = g_ending_signal.compare_exchange_strong(none, signal_number);
    if (first && g_ending_polled) return;
    restore_now();
    removal_on_exit::remove_all_now();
    write_all(STDERR_FILENO, g_ending_message, g_ending_message_size);
    ::_exit(128 + (first ? signal_number : g_ending_signal.load()));
}

// Ctrl-Z: the terminal goes back to the shell while the process is stopped.
void on_stop(int) {
    const int saved = errno;
    g_stopped_raw = g_raw;
    g_stopped_cursor = g_cursor_hidden;
    restore_now();
    // Stopped by the signal's own default action (which the system drops
    // for an orphaned process group, as it should), then ours again.
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    ::raise(SIGTSTP);
    struct sigaction again {};
    again.sa_handler = on_stop;
    again.sa_flags = SA_RESTART;
    sigemptyset(&again.sa_mask);
    ::sigaction(SIGTSTP, &again, nullptr);
    errno = saved;
}

void on_continue(int) {
    const int saved = errno;
    g_resumes.fetch_add(1);
    // After Ctrl-Z the terminal is taken again as it was; after a SIGSTOP
    // from outside nothing was given back.
    if (g_stopped_raw && !g_raw) {
        termios mode = g_saved_mode;
        mode.c_lflag &= tcflag_t(~(ICANON | ECHO));
        mode.c_cc[VMIN] = 0;
        mode.c_cc[VTIME] = 0;
        if (::tcsetattr(g_input_fd, TCSANOW, &mode) == 0) g_raw = 1;
    }
    if (g_stopped_cursor && !g_cursor_hidden) {
        write_all(g_cursor_fd, kHideCursor, sizeof kHideCursor - 1);
        g_cursor_hidden = 1;
    }
    g_stopped_raw = 0;
    g_stopped_cursor = 0;
    errno = saved;
}

void at_exit() {
    restore_now();
    removal_on_exit::remove_all_now();
}

// `restart`: system calls that the signal interrupts go on (a stop must not
// make a write of the output fail).
void install(int signal_number, void (*handler)(int), bool restart = false) {
    struct sigaction action{};
    action.sa_handler = handler;
    action.sa_flags = restart ? SA_RESTART : 0;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

void enter_raw_input(int fd) {
    if (!::isatty(fd)) return;
    if (g_raw_users++ > 0) return;
    termios mode{};
    if (::tcgetattr(fd, &mode) != 0) return;
    g_saved_mode = mode;
    g_input_fd = fd;
    mode.c_lflag &= tcflag_t(~(ICANON | ECHO));  // ISIG stays: Ctrl-C is a signal
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &mode) == 0) g_raw = 1;
}

void leave_raw_input() {
    if (g_raw_users == 0 || --g_raw_users > 0) return;
    if (g_raw) {
        ::tcsetattr(g_input_fd, TCSANOW, &g_saved_mode);
        g_raw = 0;
    }
}

void note_cursor_hidden(int fd, bool hidden) {
    g_cursor_fd = fd;
    g_cursor_hidden = hidden;
}

void install_handlers(bool count_interrupts) {
    if (!g_handlers) {
        g_handlers = true;
        std::atexit(at_exit);
        for (int s : {SIGTERM, SIGHUP, SIGQUIT, SIGABRT}) install(s, on_fatal);
        install(SIGTSTP, on_stop, true);
        install(SIGCONT, on_continue, true);
    }
    if (count_interrupts && !g_counting) {
        g_counting = true;
        install(SIGINT, on_interrupt);
    }
}

int take_interrupt_presses() {
    int total = g_interrupts.load();
    int fresh = total - g_interrupts_taken;
    g_interrupts_taken = total;
    return fresh;
}

void restore() { restore_now(); }

void end_on_signals(const std::string& message, bool polled) {
    install_handlers(false);
    const std::string line = message + "\n";
    g_ending_message_size = std::min(line.size(), sizeof g_ending_message);
    std::memcpy(g_ending_message, line.data(), g_ending_message_size);
    g_ending_polled = polled;
    g_ending_signal = 0;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) install(s, on_ending, true);
    g_counting = true;  // Ctrl-C stays an ending signal, not a key
}

int ending_signal() { return g_ending_signal.load(); }

int exit_status_for(int signal_number) { return 128 + signal_number; }

unsigned resumes() { return g_resumes.load(); }

}  // namespace vek::machine::host_terminal
