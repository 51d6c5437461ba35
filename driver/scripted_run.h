// Runs the example player as a whole program in scripted mode: keys arrive
// at given virtual times, the console is captured, and the exit status, the
// engine calls and what is left in the keyboard buffer are reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/vekplay.h"
#include "machine/audio_out.h"
#include "machine/clock.h"

namespace vek::driver {

struct ScriptedKey {
    machine::Ticks at;  // virtual time, timer input clocks
    uint8_t key;
};

struct ScriptedRun {
    std::string command_tail;
    // The environment before the card setup (none by default: the card goes
    // in at 240h with the default ULTRASND setting).
    std::vector<std::string> environment;
    std::vector<ScriptedKey> keys;
    // The input ends at this time (one last key press), so that a program
    // waiting for a key always ends.
    machine::Ticks end_of_input = 60ull * machine::kTimerInputHz;
    machine::AudioOut* audio = nullptr;
};

struct ProgramRun {
    int exit_status = -1;
    std::string console;  // every character the program wrote
    std::string screen;   // the console as a screen shows it
    std::vector<EngineCallRecord> calls;
    machine::Ticks ended_at = 0;
    bool keys_left = false;  // a key still waits in the keyboard buffer at the end
    bool cursor_hidden_while_playing = true;  // at every call of the display loop
    bool cursor_visible_at_end = false;
    uint16_t card_port = 0;
};

ProgramRun run_vekplay_scripted(const ScriptedRun& run);

}  // namespace vek::driver
