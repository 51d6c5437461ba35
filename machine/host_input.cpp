/*
 * Gathers keys from two sources: bytes read from a descriptor once it reports input, and Ctrl-C
 * presses that host_terminal counts from signals. Presses go ahead of the bytes of the same poll.
 * Once the input has ended, the descriptor is no longer touched.
 */
#include "machine/host_input.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "machine/host_terminal.h"
#include "machine/keyboard.h"

namespace vek::machine {

HostInput::HostInput(int fd, bool terminal, bool end_of_input_is_key)
    : fd_(fd), terminal_(terminal), end_of_input_is_key_(end_of_input_is_key) {
    if (terminal_) host_terminal::enter_raw_input(fd_);
}

HostInput::~HostInput() {
    if (terminal_) host_terminal::leave_raw_input();
}

void HostInput::poll(std::vector<uint8_t>& keys) {
    // Taken before the check for the end, so Ctrl-C still arrives after it.
    for (int i = host_terminal::take_interrupt_presses(); i > 0; --i) keys.push_back(kKeyCtrlC);
    if (ended_) return;
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return;
        uint8_t bytes[64];
        ssize_t n = ::read(fd_, bytes, sizeof bytes);
        if (n > 0) {
            keys.insert(keys.end(), bytes, bytes + n);
            // A short read ends the poll; 100 waiting bytes come as 64, then 36.
            if (size_t(n) < sizeof bytes) return;
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (n == 0 && terminal_) return;  // nothing typed (raw mode reads may give 0)
        ended_ = true;  // end of input, or the input is gone
        if (end_of_input_is_key_) keys.push_back(kKeyEndOfInput);
        return;
    }
}

void HostInput::wait(int timeout_ms) {
    // Returns at once, without the pause.
    if (ended_) return;
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, timeout_ms);
}

}  // namespace vek::machine
