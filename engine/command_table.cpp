// The command table: one entry per index, first-tick parts of the effects,
// every-tick parts of the effects, then the same two runs for the
// volume-column commands. Entries without an action share command_nothing.
#include <iterator>

#include "engine/commands.h"

namespace vek::engine {

void command_nothing(Engine&, ChannelRecord&) {}

namespace {

constexpr Command none = command_nothing;

// The rows, counted by the compiler: a row left out fails the size check.
constexpr Command kRows[] = {
    // ---- first-tick parts of effects 0x00..0x33 -------------------------------
    arpeggio_first,               // 0x00 0  arpeggio
    porta_up_first,               // 0x01 1  portamento up
    porta_down_first,             // 0x02 2  portamento down
    tone_porta_first,             // 0x03 3  tone portamento
    vibrato_first,                // 0x04 4  vibrato
    volume_slide_memory_first,    // 0x05 5  tone portamento and volume slide
    volume_slide_memory_first,    // 0x06 6  vibrato and volume slide
    tremolo_first,                // 0x07 7  tremolo
    set_panning_first,            // 0x08 8  set panning
    none,                         // 0x09 9  sample offset (note_trigger applies it)
    volume_slide_memory_first,    // 0x0A A  volume slide
    position_jump_first,          // 0x0B B  position jump
    set_volume_first,             // 0x0C C  set volume
    pattern_break_first,          // 0x0D D  pattern break
    none,                         // 0x0E E  (extended commands have codes of their own)
    set_speed_tempo_first,        // 0x0F F  set speed or tempo
    set_global_volume_first,      // 0x10 G  set global volume
    global_volume_slide_first,    // 0x11 H  global volume slide
    none,                         // 0x12 I
    none,                         // 0x13 J
    store_fx_tick_first,          // 0x14 K  key off
    set_envelope_position_first,  // 0x15 L  set envelope position
    none,                         // 0x16 M
    none,                         // 0x17 N
    none,                         // 0x18 O
    panning_slide_first,          // 0x19 P  panning slide
    none,                         // 0x1A Q
    multi_retrigger_first,        // 0x1B R  multi retrigger
    set_sync_first,               // 0x1C S  set sync value
    tremor_first,                 // 0x1D T  tremor
    none,                         // 0x1E U
    none,                         // 0x1F V
    set_sync_first,               // 0x20 W  set sync value
    extra_fine_porta_first,       // 0x21 X  extra fine portamento
    none,                         // 0x22 Y
    none,                         // 0x23 Z
    none,                         // 0x24 E0
    fine_porta_up_first,          // 0x25 E1 fine portamento up
    fine_porta_down_first,        // 0x26 E2 fine portamento down
    glissando_control_first,      // 0x27 E3 glissando control
    vibrato_waveform_first,       // 0x28 E4 vibrato waveform
    none,                         // 0x29 E5
    pattern_loop_first,           // 0x2A E6 pattern loop
    tremolo_waveform_first,       // 0x2B E7 tremolo waveform
    coarse_panning_first,         // 0x2C E8 set coarse panning
    store_fx_tick_first,          // 0x2D E9 retrigger
    fine_volume_up_first,         // 0x2E EA fine volume up
    fine_volume_down_first,       // 0x2F EB fine volume down
    store_fx_tick_first,          // 0x30 EC note cut
    store_fx_tick_first,          // 0x31 ED note delay
    pattern_delay_first,          // 0x32 EE pattern delay
    set_sync_first,               // 0x33 EF set sync value

    // ---- every-tick parts of effects, 0x34 + code -----------------------------
    arpeggio_every,                  // 0x34 0  arpeggio
    porta_up_every,                  // 0x35 1  portamento up
    porta_down_every,                // 0x36 2  portamento down
    tone_portamento_step,            // 0x37 3  tone portamento
    vibrato_step,                    // 0x38 4  vibrato
    tone_porta_volume_slide_every,   // 0x39 5  tone portamento and volume slide
    vibrato_volume_slide_every,      // 0x3A 6  vibrato and volume slide
    tremolo_every,                   // 0x3B 7  tremolo
    none,                            // 0x3C 8  set panning
    none,                            // 0x3D 9  sample offset
    volume_slide_step,               // 0x3E A  volume slide
    none,                            // 0x3F B  position jump
    none,                            // 0x40 C  set volume
    none,                            // 0x41 D  pattern break
    none,                            // 0x42 E
    none,                            // 0x43 F  set speed or tempo
    none,                            // 0x44 G  set global volume
    global_volume_slide_every,       // 0x45 H  global volume slide
    none,                            // 0x46 I
    none,                            // 0x47 J
    key_off_every,                   // 0x48 K  key off
    none,                            // 0x49 L  set envelope position
    none,                            // 0x4A M
    none,                            // 0x4B N
    none,                            // 0x4C O
    panning_slide_every,             // 0x4D P  panning slide
    none,                            // 0x4E Q
    multi_retrigger_every,           // 0x4F R  multi retrigger
    none,                            // 0x50 S  set sync value
    tremor_every,                    // 0x51 T  tremor
    none,                            // 0x52 U
    none,                            // 0x53 V
    none,                            // 0x54 W  set sync value
    none,                            // 0x55 X  extra fine portamento
    none,                            // 0x56 Y
    none,                            // 0x57 Z
    none,                            // 0x58 E0
    none,                            // 0x59 E1 fine portamento up
    none,                            // 0x5A E2 fine portamento down
    none,                            // 0x5B E3 glissando control
    none,                            // 0x5C E4 vibrato waveform
    none,                            // 0x5D E5
    none,                            // 0x5E E6 pattern loop
    none,                            // 0x5F E7 tremolo waveform
    none,                            // 0x60 E8 set coarse panning
    retrigger_every,                 // 0x61 E9 retrigger
    none,                            // 0x62 EA fine volume up
    none,                            // 0x63 EB fine volume down
    note_cut_every,                  // 0x64 EC note cut
    note_delay_every,                // 0x65 ED note delay
    none,                            // 0x66 EE pattern delay
    none,                            // 0x67 EF set sync value

    // ---- first-tick parts of volume-column commands, 0x68 + command ----------
    none,                          // 0x68 0 none
    volcol_set_volume_first,       // 0x69 1 set volume 0..15
    volcol_set_volume_first,       // 0x6A 2 set volume 16..31
    volcol_set_volume_first,       // 0x6B 3 set volume 32..47
    volcol_set_volume_first,       // 0x6C 4 set volume 48..63
    volcol_volume_64_first,        // 0x6D 5 set volume 64
    volcol_store_slide_first,      // 0x6E 6 volume slide down
    volcol_store_slide_first,      // 0x6F 7 volume slide up
    volcol_fine_down_first,        // 0x70 8 fine volume down
    volcol_fine_up_first,          // 0x71 9 fine volume up
    volcol_vibrato_speed_first,    // 0x72 A set vibrato speed
    volcol_vibrato_depth_first,    // 0x73 B vibrato
    volcol_set_panning_first,      // 0x74 C set panning
    volcol_store_slide_first,      // 0x75 D panning slide left
    volcol_store_slide_first,      // 0x76 E panning slide right
    volcol_tone_porta_first,       // 0x77 F tone portamento

    // ---- every-tick parts of volume-column commands, 0x78 + command ----------
    none,                      // 0x78 0 none
    none,                      // 0x79 1 set volume
    none,                      // 0x7A 2 set volume
    none,                      // 0x7B 3 set volume
    none,                      // 0x7C 4 set volume
    none,                      // 0x7D 5 set volume 64
    volcol_slide_down_every,   // 0x7E 6 volume slide down
    volcol_slide_up_every,     // 0x7F 7 volume slide up
    none,                      // 0x80 8 fine volume down
    none,                      // 0x81 9 fine volume up
    none,                      // 0x82 A set vibrato speed
    vibrato_step,              // 0x83 B vibrato
    none,                      // 0x84 C set panning
    volcol_pan_left_every,     // 0x85 D panning slide left
    volcol_pan_right_every,    // 0x86 E panning slide right
    tone_portamento_step,      // 0x87 F tone portamento
};
static_assert(std::size(kRows) == kCommandCount);

}  // namespace

constexpr std::array<Command, kCommandCount> kCommandTable = std::to_array(kRows);
static_assert(kCommandTable.size() == kCommandCount);
static_assert(kEveryTickEffect == kFirstTickEffect + kEffectLimit);
static_assert(kFirstTickVolcmd == kEveryTickEffect + kEffectLimit);
static_assert(kEveryTickVolcmd == kFirstTickVolcmd + 16);
static_assert(kCommandCount == kEveryTickVolcmd + 16);

void Engine::dispatch_command(uint32_t index, ChannelRecord& ch) { kCommandTable[index](*this, ch); }

bool effect_has_action(uint8_t code) {
    if (code >= kEffectLimit) return false;
    // Note triggering applies the offset; the table has nothing for it.
    if (code == kEffectSampleOffset) return true;
    return kCommandTable[kFirstTickEffect + code] != command_nothing ||
           kCommandTable[kEveryTickEffect + code] != command_nothing;
}

}  // namespace vek::engine
