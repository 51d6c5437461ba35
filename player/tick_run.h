// Plays a song on a virtual PC as the example player does (the same load
// and start calls, timer mode 1, the card found through ULTRASND) and hands
// every tick to a callback, right after player_tick has returned, until the
// callback says stop. For `vek dump` and tools like it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "driver/virtual_pc.h"
#include "player/song_start.h"
#include "player/tick_hook.h"

namespace vek::player {

// Returns true to go on, false to stop after this tick.
using TickCallback = std::function<bool(const TickEvent&, const engine::StateBlock&)>;

// Loads the image at the options' address and plays it until the callback
// returns false. StartError when the options cannot be honoured or the
// engine stops ticking. The image must have passed the checker.
void run_ticks(driver::VirtualPc& pc, std::span<const uint8_t> image, const StartOptions& options,
               const TickCallback& after_tick);

}  // namespace vek::player
