#include "machine/host_terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>
#include <cstdlib>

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
        ::_exit(130);
    }
}

void on_fatal(int signal_number) {
    restore_now();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void at_exit() { restore_now(); }

void install(int signal_number, void (*handler)(int)) {
    struct sigaction action{};
    action.sa_handler = handler;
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

}  // namespace vek::machine::host_terminal
