/*
 * Copies the engine's state block into a plain record, so that a tick can be kept after the engine
 * has moved on. Index and time come from the caller, and only the tempo is computed.
 */
#include "driver/tick_snapshot.h"

#include "engine/engine.h"

namespace vek::driver {

// For tempo 125 the period is 2983615 / 125 = 23868, and 2983615 / 23868 gives 125 again.
uint32_t tempo_from_tick_period(uint32_t tick_period) {
    return tick_period == 0 ? 0 : engine::kTickPeriodTempo / tick_period;
}

TickSnapshot take_snapshot(const engine::StateBlock& s, uint64_t index, int64_t time,
                           std::span<const uint32_t> channels) {
    TickSnapshot t{};
    t.index = index;
    t.time = time;
    t.order = s.order;
    t.row = s.row;
    t.tick = s.tick;
    t.speed = s.speed;
    t.tempo = tempo_from_tick_period(s.tick_period);
    t.global_volume = s.global_volume;
    t.sync_value = s.sync_value;
    t.channels.reserve(channels.size());
    for (uint32_t c : channels) {
        // The index is used unchecked; the records come out in the order the caller listed the
        // channels.
        const engine::ChannelRecord& ch = s.channels[c];
        t.channels.push_back(ChannelSnapshot{
            .channel = c + 1,
            .note = ch.last_note,
            .instrument = ch.instrument,
            .volume = ch.out_volume,
            .panning = ch.out_panning,
            .period = ch.out_period,
            .key_on = ch.key_on,
            .volenv_point = ch.volenv_point,
            .volenv_tick = ch.volenv_tick,
            .panenv_point = ch.panenv_point,
            .panenv_tick = ch.panenv_tick,
            .gus_frequency = ch.gus_frequency,
            .gus_volume = ch.gus_volume,
            .gus_pan = ch.gus_pan,
        });
    }
    return t;
}

}  // namespace vek::driver
