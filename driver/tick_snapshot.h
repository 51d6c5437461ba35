// What the engine computed on one tick, taken from the state block: the song
// position and timing, and for each chosen channel its working values, key
// and envelope state and the three values for the card.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/state_block.h"

namespace vek::driver {

struct ChannelSnapshot {
    uint32_t channel;  // 1-based, as musicians number them
    uint8_t note;      // last_note: 0 none, 1..96, 97 key off
    uint8_t instrument;
    uint8_t volume;    // working (out_) values of this tick
    uint8_t panning;
    int32_t period;
    uint8_t key_on;
    uint32_t volenv_point;
    uint16_t volenv_tick;
    uint32_t panenv_point;
    uint16_t panenv_tick;
    uint16_t gus_frequency;
    uint16_t gus_volume;
    uint8_t gus_pan;
};

struct TickSnapshot {
    uint64_t index;  // record number, 0 for the first tick
    int64_t time;    // elapsed timer counts at the tick, not wrapped
    uint32_t order;
    uint32_t row;
    uint8_t tick;
    uint8_t speed;
    uint32_t tempo;  // recovered from tick_period
    uint8_t global_volume;
    uint8_t sync_value;
    std::vector<ChannelSnapshot> channels;
};

// channels: 0-based indices below 32.
TickSnapshot take_snapshot(const engine::StateBlock& state, uint64_t index, int64_t time,
                           std::span<const uint32_t> channels);

// The tempo whose tick period this is: tick_period = 2983615 / tempo
// truncates, and for tempos up to 255 the division back gives the tempo
// exactly. 0 for a period of 0.
uint32_t tempo_from_tick_period(uint32_t tick_period);

}  // namespace vek::driver
