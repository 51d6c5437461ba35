// The host's standard input as keyboard input: bytes read without waiting.
#pragma once

#include <cstdint>
#include <vector>

namespace vek::machine {

class HostInput {
  public:
    // fd is not owned. On a terminal the host terminal is put in raw mode
    // (no line editing, no echo) until this object goes. Without
    // end_of_input_is_key the end of input is no key: poll reports nothing then.
    HostInput(int fd, bool terminal, bool end_of_input_is_key = true);
    ~HostInput();
    HostInput(const HostInput&) = delete;
    HostInput& operator=(const HostInput&) = delete;

    // Appends the keys that arrived (Ctrl-C presses included) to 'keys';
    // the end of input is reported once, as kKeyEndOfInput.
    void poll(std::vector<uint8_t>& keys);
    // Blocks until input may be there, at most timeout_ms (-1: no limit).
    void wait(int timeout_ms);
    bool ended() const { return ended_; }

  private:
    int fd_;
    bool terminal_;
    bool end_of_input_is_key_;
    bool ended_ = false;
};

}  // namespace vek::machine
