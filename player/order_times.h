// When each order of a song is first reached, found by running the engine
// alone (no card) through one pass: what a player needs to go to the next
// or the previous order while keeping the time it shows right.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "machine/clock.h"

namespace vek::player {

// Per order of the song: the time from the start of the sound at which the
// first row of the order begins to sound, nullopt for an order the pass
// from start_order never reaches.
std::vector<std::optional<machine::Ticks>> order_start_times(std::span<const uint8_t> image, uint32_t start_order);

}  // namespace vek::player
