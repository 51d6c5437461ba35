// Flow, timing and note-control effects: position jump, pattern break,
// pattern loop, pattern delay, speed and tempo, sync value, key off, set
// envelope position, note cut, note delay, retrigger and multi retrigger.
// The flow effects only leave requests that the sequencer carries out at
// the next row tick; the retriggers ask the voice update for a restart.
#include "engine/commands.h"

namespace vek::engine {

namespace {

constexpr uint8_t kLastSpeed = 0x1F;  // parameters above are tempos

// A tick-parameter effect fires on the tick that equals its parameter, never
// on the row tick (but on tick 0 of a pattern-delay repetition).
bool fx_tick_due(Engine& e, const ChannelRecord& ch) {
    const StateBlock& s = e.state();
    return s.row_start == 0 && s.tick == ch.fx_tick;
}

struct EnvelopePosition {
    uint32_t point;
    uint16_t tick;
};

// p ticks after the envelope's start, or its last point if it is shorter.
EnvelopePosition envelope_position_after(Engine& e, uint32_t points_address, uint8_t last, uint8_t p) {
    machine::Memory& mem = e.machine().mem();
    uint32_t r = p;
    uint32_t i = 0;
    while (i != last) {
        const uint16_t ticks = mem.r16(points_address + 4 * i + uint32_t(offsetof(EnvelopePoint, ticks)));
        if (r < ticks) break;
        r -= ticks;
        ++i;
    }
    if (i == last) r = 0;
    return {i, uint16_t(r)};
}

}  // namespace

// ---- position jump (0x0B), pattern break (0x0D) -------------------------------

void position_jump_first(Engine& e, ChannelRecord&) {
    StateBlock& s = e.state();
    s.jump_order = s.cell_param;
    s.jump_row = 0;
}

// A break keeps the target of a jump made earlier on the row; its row counts
// in either order.
void pattern_break_first(Engine& e, ChannelRecord&) {
    StateBlock& s = e.state();
    if (s.jump_order == kNoJump) s.jump_order = s.order + 1;
    // Decimal digits without a range test: 0..165.
    s.jump_row = uint32_t(high_nibble(s.cell_param)) * 10 + low_nibble(s.cell_param);
}

// ---- pattern loop (0x2A) -------------------------------------------------------

void pattern_loop_first(Engine& e, ChannelRecord& ch) {
    StateBlock& s = e.state();
    const uint8_t p = s.cell_param;
    if (p == 0) {
        ch.loop_row = uint8_t(s.row);
        return;
    }
    ch.loop_count = uint8_t(ch.loop_count + 1);
    if (ch.loop_count <= p) {
        // A jump within the current order keeps every channel's loop state.
        s.jump_row = ch.loop_row;
        s.jump_order = s.order;
    } else {
        // Done: a later loop without its own start repeats only what follows.
        ch.loop_count = 0;
        ch.loop_row = uint8_t(s.row + 1);
    }
}

// ---- pattern delay (0x32), speed and tempo (0x0F), sync (0x1C, 0x20, 0x33) --

void pattern_delay_first(Engine& e, ChannelRecord&) {
    StateBlock& s = e.state();
    s.pattern_delay = s.cell_param;
}

void set_speed_tempo_first(Engine& e, ChannelRecord&) {
    StateBlock& s = e.state();
    const uint8_t p = s.cell_param;
    if (p == 0) return;
    if (p <= kLastSpeed)
        s.speed = p;
    else
        s.tick_period = kTickPeriodTempo / p;
}

void set_sync_first(Engine& e, ChannelRecord&) {
    StateBlock& s = e.state();
    s.sync_value = s.cell_param;
}

// ---- the tick-parameter effects: key off, retrigger, note cut, note delay -----

void store_fx_tick_first(Engine& e, ChannelRecord& ch) { ch.fx_tick = e.state().cell_param; }

void key_off_every(Engine& e, ChannelRecord& ch) {
    if (!fx_tick_due(e, ch)) return;
    ch.key_on = 0;
    // Without a volume envelope the note falls silent at once instead of fading.
    if (ch.instrument_ptr != 0 && e.instrument_at(ch.instrument_ptr).volenv_last == 0) ch.fadeout_volume = 0;
}

void note_cut_every(Engine& e, ChannelRecord& ch) {
    if (!fx_tick_due(e, ch)) return;
    set_volume(ch, 0);  // the sample plays on, silent
}

void note_delay_every(Engine& e, ChannelRecord& ch) {
    if (!fx_tick_due(e, ch)) return;
    StateBlock& s = e.state();
    s.delayed_trigger = 1;
    s.cell_note = ch.last_note;
    s.cell_instrument = ch.instrument;
    s.cell_effect = kNoEffect;
    s.cell_volume = 0;
    e.note_trigger(ch);
}

// The row tick included.
void retrigger_every(Engine& e, ChannelRecord& ch) {
    if (ch.fx_tick != 0 && e.state().tick % ch.fx_tick == 0) ch.start_offset = 0;
}

// ---- multi retrigger (0x1B) ----------------------------------------------------

void multi_retrigger_first(Engine& e, ChannelRecord& ch) {
    const uint8_t p = e.state().cell_param;
    if (p == 0) return;  // stored values and the running count go on
    ch.retrig_interval = low_nibble(p);
    ch.retrig_volume = high_nibble(p);
    ch.retrig_count = 0;
}

// Restarts on every (interval + 1)-th tick, the row tick included.
void multi_retrigger_every(Engine&, ChannelRecord& ch) {
    const uint8_t k = ch.retrig_count;
    ch.retrig_count = uint8_t(k + 1);
    if (k != ch.retrig_interval) return;
    ch.retrig_count = 0;
    ch.start_offset = 0;
    if (ch.retrig_volume == 0 || ch.retrig_volume == 8) return;
    set_volume(ch, volume_change(ch.volume, ch.retrig_volume));
}

uint8_t volume_change(uint8_t volume, uint8_t selector) {
    const int32_t v = volume;
    int32_t r = v;
    switch (selector & 0x0F) {
        case 0x1: r = v - 1; break;
        case 0x2: r = v - 2; break;
        case 0x3: r = v - 4; break;
        case 0x4: r = v - 8; break;
        case 0x5: r = v - 16; break;
        case 0x6: r = (v + v / 4) / 2; break;  // about five eighths
        case 0x7: r = v / 2; break;
        case 0x9: r = v + 1; break;
        case 0xA: r = v + 2; break;
        case 0xB: r = v + 4; break;
        case 0xC: r = v + 8; break;
        case 0xD: r = v + 16; break;
        case 0xE: r = v + v / 2; break;
        case 0xF: r = 2 * v; break;
        default: break;  // 0 and 8 leave the volume as it is
    }
    return hold_volume(r);
}

// ---- set envelope position (0x15) ----------------------------------------------

void set_envelope_position_first(Engine& e, ChannelRecord& ch) {
    if (ch.instrument_ptr == 0) return;
    const uint8_t p = e.state().cell_param;
    const InstrumentRecord& ins = e.instrument_at(ch.instrument_ptr);
    const EnvelopePosition vol = envelope_position_after(
        e, ch.instrument_ptr + uint32_t(offsetof(InstrumentRecord, volenv)), ins.volenv_last, p);
    const EnvelopePosition pan = envelope_position_after(
        e, ch.instrument_ptr + uint32_t(offsetof(InstrumentRecord, panenv)), ins.panenv_last, p);
    ch.volenv_point = vol.point;
    ch.volenv_tick = vol.tick;
    ch.panenv_point = pan.point;
    ch.panenv_tick = pan.tick;
}

}  // namespace vek::engine
