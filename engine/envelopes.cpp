// Envelopes, fade-out and auto-vibrato: once per tick, a channel's
// instrument shapes its working volume, panning and period. Envelope values
// are recomputed from the segment's end points on every tick.
#include "engine/commands.h"
#include "engine/panning.h"

namespace vek::engine {

namespace {

// One envelope of an instrument record and a channel's position in it.
struct Envelope {
    uint32_t points_address;  // point 0 in the module image
    uint8_t last, sustain, loop_start, loop_end;
};

struct Position {
    uint32_t point;
    uint16_t tick;
};

EnvelopePoint point_at(Engine& e, const Envelope& env, uint32_t index) {
    return e.machine().mem().ref<EnvelopePoint>(env.points_address + 4 * index);
}

// The envelope's value for this tick, and the position for the next one.
uint8_t envelope_value(Engine& e, const Envelope& env, Position& pos, bool key_on) {
    // The loop is taken on the tick after its end point was reached.
    if (pos.tick != 0 && pos.point == env.loop_end) pos.point = env.loop_start;
    const EnvelopePoint p0 = point_at(e, env, pos.point);
    if (pos.point == env.last) return uint8_t(p0.value);  // held for ever

    const EnvelopePoint p1 = point_at(e, env, pos.point + 1);
    const int16_t d = int16_t(uint16_t(p1.value - p0.value));
    // A segment of length 0 is refused by the file checker; should one get
    // here it counts as 1 rather than divide by zero.
    const int16_t length = p0.ticks == 0 ? int16_t(1) : int16_t(p0.ticks);
    const int32_t q = int32_t(d) * int16_t(pos.tick) / length;  // truncates toward zero
    const uint8_t value = uint8_t(q + p0.value);

    // The envelope holds at its sustain point while the key is down.
    const bool held = pos.tick == 0 && key_on && pos.point == env.sustain;
    if (!held) {
        pos.tick = uint16_t(pos.tick + 1);
        if (pos.tick >= p0.ticks) {
            pos.tick = 0;
            pos.point += 1;
        }
    }
    return value;
}

Envelope volume_envelope(const InstrumentRecord& ins, uint32_t address) {
    return {address + uint32_t(offsetof(InstrumentRecord, volenv)), ins.volenv_last, ins.volenv_sustain,
            ins.volenv_loop_start, ins.volenv_loop_end};
}

Envelope panning_envelope(const InstrumentRecord& ins, uint32_t address) {
    return {address + uint32_t(offsetof(InstrumentRecord, panenv)), ins.panenv_last, ins.panenv_sustain,
            ins.panenv_loop_start, ins.panenv_loop_end};
}

}  // namespace

void Engine::shape_channel(ChannelRecord& ch) {
    const uint32_t address = ch.instrument_ptr;
    const InstrumentRecord& ins = instrument_at(address);
    const bool key_on = ch.key_on != 0;

    // Fade-out: this tick's volume was already scaled with the value before.
    if (!key_on) ch.fadeout_volume = ch.fadeout_volume > ins.fadeout ? uint16_t(ch.fadeout_volume - ins.fadeout) : 0;

    Position vol{ch.volenv_point, ch.volenv_tick};
    const uint8_t volume_value = envelope_value(*this, volume_envelope(ins, address), vol, key_on);
    ch.volenv_point = vol.point;
    ch.volenv_tick = vol.tick;
    ch.out_volume = uint8_t(uint32_t(volume_value) * ch.out_volume / 64);

    Position pan{ch.panenv_point, ch.panenv_tick};
    const uint8_t panning_value = envelope_value(*this, panning_envelope(ins, address), pan, key_on);
    ch.panenv_point = pan.point;
    ch.panenv_tick = pan.tick;
    ch.out_panning = shape_panning(ch.out_panning, panning_value);

    // Auto-vibrato, growing over the sweep; a positive waveform value raises
    // the pitch. The clamp applies on every tick, whatever the depth.
    const int8_t w = waveform_at(*this, uint32_t(ins.autovib_type) * 256 + ch.autovib_pos);
    int8_t v = int8_t((int16_t(w) * ins.autovib_depth) >> 4);
    if (ch.autovib_sweep_pos < ins.autovib_sweep) {
        v = int8_t(int32_t(v) * ch.autovib_sweep_pos / ins.autovib_sweep);
        ch.autovib_sweep_pos = uint8_t(ch.autovib_sweep_pos + 1);
    }
    const int8_t n = int8_t(-int32_t(v));
    ch.out_period = clamp_period(wrapping_add(ch.out_period, n));
    ch.autovib_pos = uint8_t(ch.autovib_pos + ins.autovib_rate);
}

}  // namespace vek::engine
