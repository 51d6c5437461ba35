// The process's terminal, shared by the keyboard (raw input) and the
// console (cursor): whatever was changed is put back on every exit path:
// normal return, exit(), Ctrl-C, SIGTERM, SIGHUP, SIGQUIT and abort. Every
// such path also removes the files registered in removal_on_exit.
//
// With counting on, Ctrl-C (SIGINT) is a key press instead of the end of
// the process; a second Ctrl-C forces the exit (status 130), after the
// terminal has been put back.
//
// A stop (Ctrl-Z, or SIGSTOP from outside) puts the terminal back while the
// process is stopped and takes it again on SIGCONT; resumes() counts the
// continuations, so that whatever keeps pace with the wall clock can start
// afresh instead of racing to catch up with the stopped time.
#pragma once

#include <string>

namespace vek::machine::host_terminal {

// Raw, non-echoing input on fd, when it is a terminal (counted: the last
// leave_raw_input puts the saved mode back).
void enter_raw_input(int fd);
void leave_raw_input();
// The cursor on output fd was hidden or shown again.
void note_cursor_hidden(int fd, bool hidden);
// Installs the restoring handlers; count_interrupts makes Ctrl-C a key.
void install_handlers(bool count_interrupts);
// Ctrl-C presses since the last call.
int take_interrupt_presses();
// Puts the terminal back now: input mode and cursor.
void restore();

// While an output file is being written: SIGINT, SIGTERM and SIGHUP end the
// work with `message` (one line) on standard error and exit status 128 +
// the signal's number. With `polled` the first such signal is only noted
// (ending_signal() tells it) so that the work stops on its own; without
// it, and at a second signal, the handler ends the process at once after
// putting the terminal back and removing the registered files.
void end_on_signals(const std::string& message, bool polled);
// The first ending signal since end_on_signals, 0 for none.
int ending_signal();
// The exit status for an end by this signal (128 + its number).
int exit_status_for(int signal_number);

// Continuations after a stop so far (SIGCONT received).
unsigned resumes();

}  // namespace vek::machine::host_terminal
