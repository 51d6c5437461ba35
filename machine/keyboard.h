// The keyboard of the virtual PC: a queue of key codes, filled from a script
// (keys at given virtual times), from the host's standard input, or by
// press().
//
// Host input: on a terminal, raw and without echo (restored on every exit
// path); Ctrl-C is a key press (code 03h). When standard input is not a
// terminal, every byte read is a key. The end of input counts as one key
// press (code 1Ah, the DOS end-of-file character).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "machine/clock.h"

namespace vek::machine {

class HostInput;

inline constexpr uint8_t kKeyCtrlC = 0x03;
inline constexpr uint8_t kKeyEndOfInput = 0x1A;

class Keyboard {
  public:
    Keyboard();
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // ---- script -------------------------------------------------------------
    void script_key(Ticks at, uint8_t key);
    void script_keys(Ticks at, std::string_view keys);
    // The input ends at that time: one key press, then nothing more.
    void script_end_of_input(Ticks at);

    // ---- host ---------------------------------------------------------------
    // Reads the host's standard input (terminal raw mode, signal handlers).
    // Keys from the host's standard input. Without end_of_input_is_key the
    // end of a non-terminal input is no key (what was piped in still is).
    void use_host_input(bool end_of_input_is_key = true);
    void use_host_input(std::unique_ptr<HostInput> input);
    bool host_input() const { return host_ != nullptr; }
    // Blocks until host input may have arrived (at most timeout_ms).
    void wait_for_host(int timeout_ms);

    // A key arrives now.
    void press(uint8_t key);

    // ---- what the BIOS sees -------------------------------------------------
    bool key_waiting(Ticks now);
    // Takes the oldest key; 0 when none waits.
    uint8_t take_key(Ticks now);
    // Time of the next scripted key after now, kNever when the script is done.
    Ticks next_scripted_key() const;
    // True when no key can ever come again (script done, input ended, queue empty).
    bool exhausted(Ticks now);

  private:
    void collect(Ticks now);
    void push(uint8_t key);

    struct ScriptedKey {
        Ticks at;
        uint8_t key;
    };
    std::vector<ScriptedKey> script_;  // sorted by time (stable)
    size_t script_next_ = 0;
    Ticks ended_at_ = kNever;

    std::unique_ptr<HostInput> host_;
    Ticks host_polled_at_ = kNever;
    std::vector<uint8_t> host_keys_;

    // The BIOS keyboard buffer.
    std::array<uint8_t, 64> queue_{};
    uint32_t head_ = 0, count_ = 0;
};

}  // namespace vek::machine
