// Channels the listener has silenced. Right before a tick's voice update
// the muted channels' card volume in the state block is set to the card's
// silent value: the voice update then ramps those voices down (no click)
// and keeps them silent, and since the engine computes the card volume
// afresh on every tick, nothing else of the song changes and an unmuted
// channel ramps back up to where the song has it.
#pragma once

#include <cstdint>

#include "engine/state_block.h"

namespace vek::player {

// The card's volume value of a silent voice.
inline constexpr uint16_t kSilentCardVolume = 0;

// Bit k set: channel k (from 0) is muted.
using ChannelMask = uint32_t;

// Silences the masked channels' voices for the coming voice update.
void silence_channels(engine::StateBlock& s, ChannelMask muted);

}  // namespace vek::player
