// Volume-column commands: set volume, volume slides, fine volume, vibrato
// speed and vibrato, set panning, panning slides and tone portamento. The
// argument v is the low nibble of the volume byte (cell_volume by the time
// these run); the command is the channel's volcmd. Vibrato (B) and tone
// portamento (F) share the pitch effects' every-tick routines.
#include <algorithm>

#include "engine/commands.h"

namespace vek::engine {

namespace {

uint8_t argument(Engine& e) { return low_nibble(e.state().cell_volume); }

}  // namespace

// Commands 1..4: the volume byte minus 0x10.
void volcol_set_volume_first(Engine& e, ChannelRecord& ch) {
    set_volume(ch, uint8_t((ch.volcmd - 1) * 16 + argument(e)));
}

void volcol_volume_64_first(Engine&, ChannelRecord& ch) { set_volume(ch, 64); }

// Commands 6, 7, D and E keep no memory: every one stores its v, 0 as well.
void volcol_store_slide_first(Engine& e, ChannelRecord& ch) { ch.volcol_slide_param = argument(e); }

void volcol_slide_down_every(Engine& e, ChannelRecord& ch) {
    int32_t n = ch.volume;
    if (!is_row_tick(e)) n = std::max(n - ch.volcol_slide_param, 0);
    set_volume(ch, uint8_t(n));
}

void volcol_slide_up_every(Engine& e, ChannelRecord& ch) {
    int32_t n = ch.volume;
    if (!is_row_tick(e)) n = std::min(n + ch.volcol_slide_param, 64);
    set_volume(ch, uint8_t(n));
}

void volcol_fine_down_first(Engine& e, ChannelRecord& ch) {
    set_volume(ch, uint8_t(std::max(int32_t(ch.volume) - argument(e), 0)));
}

void volcol_fine_up_first(Engine& e, ChannelRecord& ch) {
    set_volume(ch, uint8_t(std::min(int32_t(ch.volume) + argument(e), 64)));
}

// Sets the speed only: a later vibrato (effect 0x04 or command B) uses it.
void volcol_vibrato_speed_first(Engine& e, ChannelRecord& ch) {
    const uint8_t v = argument(e);
    if (v != 0) ch.vibrato_speed = uint8_t(v * 4);
}

void volcol_vibrato_depth_first(Engine& e, ChannelRecord& ch) {
    const uint8_t v = argument(e);
    if (v != 0) ch.vibrato_depth = uint8_t(v * 4);
}

void volcol_set_panning_first(Engine& e, ChannelRecord& ch) {
    const uint8_t v = argument(e);
    set_panning(ch, uint8_t((v << 4) | v));
}

void volcol_pan_left_every(Engine& e, ChannelRecord& ch) {
    int32_t n = ch.panning;
    if (!is_row_tick(e)) n = hold_panning(n - ch.volcol_slide_param);
    set_panning(ch, uint8_t(n));
}

void volcol_pan_right_every(Engine& e, ChannelRecord& ch) {
    int32_t n = ch.panning;
    if (!is_row_tick(e)) n = hold_panning(n + ch.volcol_slide_param);
    set_panning(ch, uint8_t(n));
}

// v semitones per tick in linear mode: the speed of effect 0x03 with v * 16.
void volcol_tone_porta_first(Engine& e, ChannelRecord& ch) {
    const uint8_t v = argument(e);
    if (v != 0) ch.porta_speed = uint32_t(v) * 256;
}

}  // namespace vek::engine
