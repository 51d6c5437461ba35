// The example player, as a program that runs on the virtual PC: it takes a
// module name from the command tail, loads the ".vek" file into one buffer
// (state block first, module image behind it), hands it to the engine,
// shows a status line while the song plays and, on a key, fades the music
// out over half a second, stops the engine and ends.
//
// It reaches the machine only through the DOS services, the video BIOS and
// the engine's entry points, like the program it stands for.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "engine/engine.h"
#include "machine/machine.h"

namespace vek::driver {

inline constexpr int kVekplaySuccess = 0;
inline constexpr int kVekplayFailure = 1;

// The program's calls of the engine's entry points, for whoever watches the
// order of the calls and their figures (tests).
enum class EngineCall : uint8_t { Load, Start, GetPosition, GetTime, GetSync, SetVolume, Stop };

struct EngineCallRecord {
    EngineCall call;
    uint32_t value;      // the result of Load and the Get calls, the argument of Start and SetVolume
    machine::Ticks at;   // virtual time after the call
};

using EngineCallObserver = std::function<void(const EngineCallRecord&)>;

// Runs the program; returns its exit status.
int run_vekplay(machine::Machine& machine, engine::Engine& engine, const EngineCallObserver& observer = {});

// The 15-byte status line: CR, seconds (four hex digits), order, row and
// sync value (two each), blanks between, a zero at the end.
std::array<char, 15> status_line(uint32_t time, uint16_t position, uint8_t sync);

// The fade-out: 596523 timer counts (half a second) from 64 down, one step
// every 9321 counts (596523 / 64 rounded up); never 0.
inline constexpr int32_t kFadeCounts = 596523;
inline constexpr int32_t kFadeStep = 9321;

}  // namespace vek::driver
