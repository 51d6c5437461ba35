/*
 * Copies the block's values into a plain Readings that stays unchanged when the engine runs on.
 */
#include "player/readings.h"

#include <algorithm>

#include "driver/tick_snapshot.h"

namespace vek::player {

Readings read_state(const engine::StateBlock& s, const std::array<uint16_t, kMaxChannels>* levels) {
    // passes is not read from the block: it stays 0 until the caller fills it in, as
    // Renderer::on_tick does.
    Readings r;
    r.order = s.order;
    r.row = s.row;
    // The mask bounds the index to 0..255, so order 256 would read entry 0.
    r.pattern = s.header.order_list[s.order & 0xFF];
    r.pattern_rows = s.pattern_rows;
    r.tick = s.tick;
    r.speed = s.speed;
    r.tempo = driver::tempo_from_tick_period(s.tick_period);
    r.sync = s.sync_value;
    r.global_volume = s.global_volume;
    r.master_volume = s.master_volume;
    const uint32_t declared = s.header.channel_count;  // a copy: the field is packed
    // A declared 40 gives 32, the size of both arrays.
    r.channels = std::min(declared, kMaxChannels);
    for (uint32_t k = 0; k < r.channels; ++k) {
        const engine::ChannelRecord& ch = s.channels[k];
        ChannelReading& c = r.channel[k];
        c.note = ch.last_note;
        c.instrument = ch.instrument;
        c.volume = ch.out_volume;
        c.panning = ch.out_panning;
        c.level = levels ? (*levels)[k] : 0;
    }
    return r;
}

}  // namespace vek::player
