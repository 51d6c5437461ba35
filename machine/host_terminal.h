// The process's terminal, shared by the keyboard (raw input) and the
// console (cursor): whatever was changed is put back on every exit path:
// normal return, exit(), Ctrl-C, SIGTERM, SIGHUP, SIGQUIT and abort.
//
// With counting on, Ctrl-C (SIGINT) is a key press instead of the end of
// the process; a second Ctrl-C forces the exit (status 130), after the
// terminal has been put back.
#pragma once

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

}  // namespace vek::machine::host_terminal
