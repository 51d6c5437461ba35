/*
 * Zeroes the masked channels' card volume, bounded by kMaxChannels as well as the declared count,
 * so the shift stays below 32.
 */
#include "player/channel_mutes.h"

#include <algorithm>

#include "player/readings.h"

namespace vek::player {

void silence_channels(engine::StateBlock& s, ChannelMask muted) {
    if (muted == 0) return;
    const uint32_t declared = s.header.channel_count;
    const uint32_t channels = std::min<uint32_t>(declared, kMaxChannels);
    for (uint32_t k = 0; k < channels; ++k) {
        if (muted & (1u << k)) s.channels[k].gus_volume = kSilentCardVolume;
    }
}

}  // namespace vek::player
