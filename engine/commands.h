// The command table: first-tick and every-tick parts of every effect and
// volume-column command, 136 entries, and the routines they share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/engine.h"
#include "engine/vek_vocabulary.h"

namespace vek::engine {

// An entry of the command table: acts on the current channel and the globals.
using Command = void (*)(Engine& engine, ChannelRecord& ch);

inline constexpr uint32_t kCommandCount = 136;
inline constexpr uint32_t kFirstTickEffect = 0x00;   // + effect code 0x00..0x33
inline constexpr uint32_t kEveryTickEffect = 0x34;   // + effect code
inline constexpr uint32_t kFirstTickVolcmd = 0x68;   // + volume-column command 0..15
inline constexpr uint32_t kEveryTickVolcmd = 0x78;   // + volume-column command

extern const std::array<Command, kCommandCount> kCommandTable;

// The shared no-op entry.
void command_nothing(Engine& e, ChannelRecord& ch);

// Routines shared by several commands.
void tone_portamento_step(Engine& e, ChannelRecord& ch);
void vibrato_step(Engine& e, ChannelRecord& ch);
void volume_slide_step(Engine& e, ChannelRecord& ch);
int32_t glissando_round(Engine& e, ChannelRecord& ch, int32_t q);
uint8_t volume_change(uint8_t volume, uint8_t selector);  // held to 0..64

// ---- small helpers of the commands ------------------------------------------

// The tick on which the row was read (not a pattern-delay repetition).
inline bool is_row_tick(Engine& e) { return e.state().row_start != 0; }
inline uint8_t high_nibble(uint8_t p) { return uint8_t(p >> 4); }
inline uint8_t low_nibble(uint8_t p) { return uint8_t(p & 0x0F); }

// Pitch arithmetic wraps at 32 bits, as the registers it was done in.
inline int32_t wrapping_add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t wrapping_sub(int32_t a, uint32_t b) { return int32_t(uint32_t(a) - b); }

// Entry index (wave * 256 + position) of the four waveform tables, read from
// the block as the machine holds it.
inline int8_t waveform_at(Engine& e, uint32_t index) {
    return int8_t(e.byte_at(e.state_pointer() + uint32_t(offsetof(StateBlock, waveforms)) + index));
}

inline uint8_t hold_volume(int32_t v) { return uint8_t(v < 0 ? 0 : v > 64 ? 64 : v); }
inline uint8_t hold_panning(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// A row value and its working value change together.
inline void set_volume(ChannelRecord& ch, uint8_t v) { ch.volume = v; ch.out_volume = v; }
inline void set_panning(ChannelRecord& ch, uint8_t v) { ch.panning = v; ch.out_panning = v; }
inline void set_period(ChannelRecord& ch, int32_t v) { ch.period = v; ch.out_period = v; }

// ---- pitch effects (effects_pitch.cpp) --------------------------------------
void arpeggio_first(Engine& e, ChannelRecord& ch);
void arpeggio_every(Engine& e, ChannelRecord& ch);
void porta_up_first(Engine& e, ChannelRecord& ch);
void porta_up_every(Engine& e, ChannelRecord& ch);
void porta_down_first(Engine& e, ChannelRecord& ch);
void porta_down_every(Engine& e, ChannelRecord& ch);
void tone_porta_first(Engine& e, ChannelRecord& ch);
void vibrato_first(Engine& e, ChannelRecord& ch);
void extra_fine_porta_first(Engine& e, ChannelRecord& ch);
void fine_porta_up_first(Engine& e, ChannelRecord& ch);
void fine_porta_down_first(Engine& e, ChannelRecord& ch);
void glissando_control_first(Engine& e, ChannelRecord& ch);
void vibrato_waveform_first(Engine& e, ChannelRecord& ch);

// ---- volume and panning effects (effects_volume.cpp) ------------------------
void volume_slide_memory_first(Engine& e, ChannelRecord& ch);  // 0x05, 0x06, 0x0A
void tone_porta_volume_slide_every(Engine& e, ChannelRecord& ch);
void vibrato_volume_slide_every(Engine& e, ChannelRecord& ch);
void tremolo_first(Engine& e, ChannelRecord& ch);
void tremolo_every(Engine& e, ChannelRecord& ch);
void set_panning_first(Engine& e, ChannelRecord& ch);
void set_volume_first(Engine& e, ChannelRecord& ch);
void set_global_volume_first(Engine& e, ChannelRecord& ch);
void global_volume_slide_first(Engine& e, ChannelRecord& ch);
void global_volume_slide_every(Engine& e, ChannelRecord& ch);
void panning_slide_first(Engine& e, ChannelRecord& ch);
void panning_slide_every(Engine& e, ChannelRecord& ch);
void tremor_first(Engine& e, ChannelRecord& ch);
void tremor_every(Engine& e, ChannelRecord& ch);
void tremolo_waveform_first(Engine& e, ChannelRecord& ch);
void coarse_panning_first(Engine& e, ChannelRecord& ch);
void fine_volume_up_first(Engine& e, ChannelRecord& ch);
void fine_volume_down_first(Engine& e, ChannelRecord& ch);

// ---- flow, timing and note-control effects (effects_flow.cpp) ---------------
void position_jump_first(Engine& e, ChannelRecord& ch);
void pattern_break_first(Engine& e, ChannelRecord& ch);
void set_speed_tempo_first(Engine& e, ChannelRecord& ch);
void store_fx_tick_first(Engine& e, ChannelRecord& ch);  // 0x14, 0x2D, 0x30, 0x31
void key_off_every(Engine& e, ChannelRecord& ch);
void set_envelope_position_first(Engine& e, ChannelRecord& ch);
void multi_retrigger_first(Engine& e, ChannelRecord& ch);
void multi_retrigger_every(Engine& e, ChannelRecord& ch);
void set_sync_first(Engine& e, ChannelRecord& ch);  // 0x1C, 0x20, 0x33
void pattern_loop_first(Engine& e, ChannelRecord& ch);
void retrigger_every(Engine& e, ChannelRecord& ch);
void note_cut_every(Engine& e, ChannelRecord& ch);
void note_delay_every(Engine& e, ChannelRecord& ch);
void pattern_delay_first(Engine& e, ChannelRecord& ch);

// ---- volume-column commands (volume_column.cpp) -----------------------------
void volcol_set_volume_first(Engine& e, ChannelRecord& ch);  // commands 1..4
void volcol_volume_64_first(Engine& e, ChannelRecord& ch);
void volcol_store_slide_first(Engine& e, ChannelRecord& ch);  // commands 6, 7, D, E
void volcol_slide_down_every(Engine& e, ChannelRecord& ch);
void volcol_slide_up_every(Engine& e, ChannelRecord& ch);
void volcol_fine_down_first(Engine& e, ChannelRecord& ch);
void volcol_fine_up_first(Engine& e, ChannelRecord& ch);
void volcol_vibrato_speed_first(Engine& e, ChannelRecord& ch);
void volcol_vibrato_depth_first(Engine& e, ChannelRecord& ch);
void volcol_set_panning_first(Engine& e, ChannelRecord& ch);
void volcol_pan_left_every(Engine& e, ChannelRecord& ch);
void volcol_pan_right_every(Engine& e, ChannelRecord& ch);
void volcol_tone_porta_first(Engine& e, ChannelRecord& ch);

}  // namespace vek::engine
