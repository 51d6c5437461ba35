// What a program that plays a song shows of it at one moment: the engine's
// position and timing, the sync value, and per channel the note, instrument,
// volume, panning and the card voice's output level. Taken from the state
// block right after a tick, as the engine left it.
#pragma once

#include <array>
#include <cstdint>

#include "engine/state_block.h"
#include "machine/memory.h"

namespace vek::player {

inline constexpr uint32_t kMaxChannels = 32;

struct ChannelReading {
    uint8_t note = 0;        // last note: 0 none, 1..96, 97 key off
    uint8_t instrument = 0;  // 0 none
    uint8_t volume = 0;      // working values of the tick
    uint8_t panning = 0;
    uint16_t level = 0;      // the card voice's output level, 0..32767
};

struct Readings {
    uint32_t order = 0, row = 0;
    uint32_t pattern = 0, pattern_rows = 0;
    uint32_t tick = 0, speed = 0, tempo = 0;
    uint8_t sync = 0;
    uint8_t global_volume = 0, master_volume = 0;
    uint32_t passes = 0;  // passes completed
    uint32_t channels = 0;
    std::array<ChannelReading, kMaxChannels> channel{};
};

// The readings of the block; levels may be nullptr (no card: all 0).
Readings read_state(const engine::StateBlock& s, const std::array<uint16_t, kMaxChannels>* levels);

}  // namespace vek::player
