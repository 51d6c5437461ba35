// Volume and panning effects: volume slides (alone and with tone portamento
// or vibrato), set and fine volume, global volume and its slide, panning
// set, coarse and slide, tremolo with its waveform, and tremor.
#include <algorithm>

#include "engine/commands.h"

namespace vek::engine {

// ---- volume slide (0x0A) and its combinations (0x05, 0x06) ----------------------

// 0x05, 0x06 and 0x0A share one memory; the combinations leave the tone
// portamento's speed and the vibrato's speed and depth alone.
void volume_slide_memory_first(Engine& e, ChannelRecord& ch) {
    const uint8_t p = e.state().cell_param;
    if (p != 0) ch.volslide_mem = p;
}

void volume_slide_step(Engine& e, ChannelRecord& ch) {
    const uint8_t m = ch.volslide_mem;
    int32_t v = ch.volume;
    if (!is_row_tick(e)) {
        // An up speed in the high nibble wins; the low nibble then counts for nothing.
        v = high_nibble(m) == 0 ? std::max(v - m, 0) : std::min(v + high_nibble(m), 64);
    }
    set_volume(ch, uint8_t(v));
}

void tone_porta_volume_slide_every(Engine& e, ChannelRecord& ch) {
    tone_portamento_step(e, ch);
    volume_slide_step(e, ch);
}

void vibrato_volume_slide_every(Engine& e, ChannelRecord& ch) {
    vibrato_step(e, ch);
    volume_slide_step(e, ch);
}

// ---- set volume (0x0C), fine volume (0x2E, 0x2F) ------------------------------

void set_volume_first(Engine& e, ChannelRecord& ch) { set_volume(ch, std::min(e.state().cell_param, uint8_t(64))); }

void fine_volume_up_first(Engine& e, ChannelRecord& ch) {
    const uint8_t p = e.state().cell_param;
    if (p != 0) ch.finevol_up_mem = p;
    set_volume(ch, uint8_t(std::min(int32_t(ch.volume) + ch.finevol_up_mem, 64)));
}

void fine_volume_down_first(Engine& e, ChannelRecord& ch) {
    const uint8_t p = e.state().cell_param;
    if (p != 0) ch.finevol_down_mem = p;
    set_volume(ch, uint8_t(std::max(int32_t(ch.volume) - ch.finevol_down_mem, 0)));
}

// ---- global volume (0x10) and its slide (0x11) ---------------------------------

void set_global_volume_first(Engine& e, ChannelRecord&) {
    StateBlock& s = e.state();
    s.global_volume = std::min(s.cell_param, uint8_t(64));
}

void global_volume_slide_first(Engine& e, ChannelRecord& ch) {
    const uint8_t p = e.state().cell_param;
    if (p != 0) ch.globalslide_mem = p;
}

void global_volume_slide_every(Engine& e, ChannelRecord& ch) {
    if (is_row_tick(e)) return;
    StateBlock& s = e.state();
    const uint8_t m = ch.globalslide_mem;
    const int32_t g = s.global_volume;
    s.global_volume = uint8_t(high_nibble(m) == 0 ? std::max(g - m, 0) : std::min(g + high_nibble(m), 64));
}

// ---- panning: set (0x08), coarse (0x2C), slide (0x19) ----------------------------

void set_panning_first(Engine& e, ChannelRecord& ch) { set_panning(ch, e.state().cell_param); }

void coarse_panning_first(Engine& e, ChannelRecord& ch) {
    const uint8_t p = e.state().cell_param;
    set_panning(ch, uint8_t((p << 4) | p));
}

void panning_slide_first(Engine& e, ChannelRecord& ch) {
    const uint8_t p = e.state().cell_param;
    if (p != 0) ch.panslide_mem = p;
}

// The high nibble is the speed to the left, the low nibble the speed to the
// right; a left speed wins.
void panning_slide_every(Engine& e, ChannelRecord& ch) {
    const uint8_t m = ch.panslide_mem;
    int32_t v = ch.panning;
    if (!is_row_tick(e)) v = high_nibble(m) == 0 ? hold_panning(v + m) : hold_panning(v - high_nibble(m));
    set_panning(ch, uint8_t(v));
}

// ---- tremolo (0x07) and its waveform (0x2B) -----------------------------------

void tremolo_first(Engine& e, ChannelRecord& ch) {
    const uint8_t p = e.state().cell_param;
    if (low_nibble(p) != 0) ch.tremolo_depth = uint8_t(low_nibble(p) * 4);
    if (high_nibble(p) != 0) ch.tremolo_speed = uint8_t(high_nibble(p) * 4);
}

// Tremolo shapes the tick's volume only; the row volume stays.
void tremolo_every(Engine& e, ChannelRecord& ch) {
    const int8_t w = waveform_at(e, uint32_t(ch.tremolo_wave) * 256 + ch.tremolo_pos);
    const int32_t offset = (int32_t(w) * ch.tremolo_depth) >> 6;  // rounds toward minus infinity
    ch.out_volume = hold_volume(int32_t(ch.out_volume) + offset);
    if (!is_row_tick(e)) ch.tremolo_pos = uint8_t(ch.tremolo_pos + ch.tremolo_speed);
}

void tremolo_waveform_first(Engine& e, ChannelRecord& ch) { ch.tremolo_wave = e.state().cell_param & 3; }

// ---- tremor (0x1D) -----------------------------------------------------------

// The channel sounds for x + 1 counts, then is silent for y + 1.
void tremor_first(Engine& e, ChannelRecord& ch) {
    const uint8_t p = e.state().cell_param;
    if (p == 0) return;  // the running cycle goes on
    ch.tremor_on = uint8_t(high_nibble(p) + 1);
    ch.tremor_period = uint8_t(high_nibble(p) + low_nibble(p) + 2);
    ch.tremor_count = 0;
}

void tremor_every(Engine& e, ChannelRecord& ch) {
    if (ch.tremor_count >= ch.tremor_on) ch.out_volume = 0;
    if (is_row_tick(e)) return;
    ch.tremor_count = uint8_t(ch.tremor_count + 1);
    if (ch.tremor_count >= ch.tremor_period) ch.tremor_count = 0;
}

}  // namespace vek::engine
