// Pitch effects: arpeggio, portamento up and down, tone portamento with
// glissando, vibrato with its waveform, fine and extra fine portamento.
// A smaller period is a higher pitch in both frequency modes.
#include "engine/commands.h"

namespace vek::engine {

// ---- arpeggio (0x00) ----------------------------------------------------------

void arpeggio_first(Engine& e, ChannelRecord& ch) {
    const uint8_t p = e.state().cell_param;
    ch.arpeggio_offsets[0] = 0;
    ch.arpeggio_offsets[1] = high_nibble(p);
    ch.arpeggio_offsets[2] = low_nibble(p);
    // Parameter 0 is no arpeggio at all: no every-tick part on this row.
    if (p == 0) ch.effect = kNoEffect;
}

void arpeggio_every(Engine& e, ChannelRecord& ch) {
    const uint8_t n = ch.arpeggio_offsets[ch.arpeggio_step];
    if (e.linear_mode()) {
        ch.out_period = e.clamp_period(wrapping_sub(ch.out_period, uint32_t(n) * 256));
    } else {
        const uint64_t raised = uint64_t(semitone_ratio_table[n & 15]) * uint32_t(ch.out_period);
        ch.out_period = e.clamp_period(int32_t(uint32_t(raised >> 15)));
    }
    ch.arpeggio_step = ch.arpeggio_step >= 2 ? 0 : uint8_t(ch.arpeggio_step + 1);
}

// ---- portamento up and down (0x01, 0x02) ----------------------------------------

void porta_up_first(Engine& e, ChannelRecord& ch) {
    const uint8_t p = e.state().cell_param;
    if (p != 0) ch.porta_up_mem = uint32_t(p) * 16;
}

void porta_up_every(Engine& e, ChannelRecord& ch) {
    if (is_row_tick(e)) return;
    set_period(ch, e.clamp_period(wrapping_sub(ch.period, ch.porta_up_mem)));
}

void porta_down_first(Engine& e, ChannelRecord& ch) {
    const uint8_t p = e.state().cell_param;
    if (p != 0) ch.porta_down_mem = uint32_t(p) * 16;
}

void porta_down_every(Engine& e, ChannelRecord& ch) {
    if (is_row_tick(e)) return;
    set_period(ch, e.clamp_period(wrapping_add(ch.period, int32_t(ch.porta_down_mem))));
}

// ---- tone portamento (0x03) -----------------------------------------------------

void tone_porta_first(Engine& e, ChannelRecord& ch) {
    const uint8_t p = e.state().cell_param;
    if (p != 0) ch.porta_speed = uint32_t(p) * 16;
}

void tone_portamento_step(Engine& e, ChannelRecord& ch) {
    int32_t q = ch.period;
    const int32_t target = ch.porta_target;
    if (!is_row_tick(e) && q != target) {
        if (q > target) {
            q = wrapping_sub(q, ch.porta_speed);
            if (q < target) q = target;
        } else {
            q = wrapping_add(q, int32_t(ch.porta_speed));
            if (q > target) q = target;
        }
    }
    // No period limits here: the slide ends on its target.
    ch.period = q;
    // Glissando rounds only what is heard, so the slide itself stays smooth.
    ch.out_period = ch.glissando == 0 ? q : glissando_round(e, ch, q);
}

int32_t glissando_round(Engine& e, ChannelRecord& ch, int32_t q) {
    const int32_t r = ch.relative_pitch;
    if (e.linear_mode()) {
        // Nearest period of the sample's semitone grid; half-way goes to the
        // larger period (the lower note).
        const int32_t grid = int32_t(uint32_t(wrapping_add(wrapping_add(q, r), 128)) & ~uint32_t(0xFF));
        return wrapping_sub(grid, uint32_t(r));
    }
    // Period mode: the nearest of the 96 note periods of the sample, the
    // lower note on a tie.
    int32_t best = 0;
    uint32_t best_distance = 0;
    for (int32_t note = 1; note <= 96; ++note) {
        const int16_t pitch = int16_t(uint16_t((note - 49) * 256 + r));
        const int32_t candidate = int32_t(Engine::pitch_to_factor(pitch));
        const int32_t diff = wrapping_sub(candidate, uint32_t(q));
        const uint32_t distance = diff < 0 ? uint32_t(0) - uint32_t(diff) : uint32_t(diff);
        if (note == 1 || distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

// ---- vibrato (0x04) and its waveform (0x28) -----------------------------------

void vibrato_first(Engine& e, ChannelRecord& ch) {
    const uint8_t p = e.state().cell_param;
    if (low_nibble(p) != 0) ch.vibrato_depth = uint8_t(low_nibble(p) * 4);
    if (high_nibble(p) != 0) ch.vibrato_speed = uint8_t(high_nibble(p) * 4);
}

void vibrato_step(Engine& e, ChannelRecord& ch) {
    const int8_t w = waveform_at(e, uint32_t(ch.vibrato_wave) * 256 + ch.vibrato_pos);
    const int32_t offset = (int32_t(w) * ch.vibrato_depth) >> 3;  // rounds toward minus infinity
    ch.out_period = e.clamp_period(wrapping_add(ch.out_period, offset));
    // The row tick shows the current position; it moves from the next tick on.
    if (!is_row_tick(e)) ch.vibrato_pos = uint8_t(ch.vibrato_pos + ch.vibrato_speed);
}

void vibrato_waveform_first(Engine& e, ChannelRecord& ch) { ch.vibrato_wave = e.state().cell_param & 3; }

// ---- glissando control (0x27) -------------------------------------------------

void glissando_control_first(Engine& e, ChannelRecord& ch) { ch.glissando = e.state().cell_param; }

// ---- fine and extra fine portamento (0x25, 0x26, 0x21) ------------------------

void fine_porta_up_first(Engine& e, ChannelRecord& ch) {
    const uint8_t p = e.state().cell_param;
    if (p != 0) ch.fineporta_up_mem = p;
    set_period(ch, e.clamp_period(wrapping_sub(ch.period, uint32_t(ch.fineporta_up_mem) * 16)));
}

void fine_porta_down_first(Engine& e, ChannelRecord& ch) {
    const uint8_t p = e.state().cell_param;
    if (p != 0) ch.fineporta_down_mem = p;
    set_period(ch, e.clamp_period(wrapping_add(ch.period, int32_t(ch.fineporta_down_mem) * 16)));
}

void extra_fine_porta_first(Engine& e, ChannelRecord& ch) {
    const uint8_t p = e.state().cell_param;
    const uint8_t y = low_nibble(p);
    switch (high_nibble(p)) {
        case 1:
            if (y != 0) ch.xfineporta_up_mem = y;
            set_period(ch, e.clamp_period(wrapping_sub(ch.period, uint32_t(ch.xfineporta_up_mem) * 4)));
            break;
        case 2:
            if (y != 0) ch.xfineporta_down_mem = y;
            set_period(ch, e.clamp_period(wrapping_add(ch.period, int32_t(ch.xfineporta_down_mem) * 4)));
            break;
        default:
            break;  // other sub-commands do nothing
    }
}

}  // namespace vek::engine
