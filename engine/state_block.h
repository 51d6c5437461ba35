// The player state block: 16384 bytes that the caller supplies and the engine
// keeps all of its state in. Every field sits at a fixed offset; the block
// lives in the virtual PC's flat memory and is reached through these packed
// structs, exactly as the real program's code addressed it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace vek::engine {

static_assert(std::endian::native == std::endian::little,
              "the state block and module image are little-endian in place");

#pragma pack(push, 1)

// A protected-mode far pointer as stored in memory: offset, then selector.
struct FarPointer {
    uint32_t offset;
    uint16_t selector;
};

// The module header, 0x750 bytes at offset 0 of a VEK file. In the state
// block's copy the 384 offsets of the two tables hold linear addresses.
struct ModuleHeader {
    uint8_t magic[4];              // 'V','E','K',0
    uint32_t song_length;          // played entries of order_list, <= 256
    uint32_t restart_order;        // order after the last one
    uint32_t channel_count;        // 1..32
    uint32_t unused_10;
    uint32_t instrument_count;     // <= 128, numbered from 1
    uint8_t initial_speed;         // ticks per row
    uint8_t initial_tempo;         // a tick lasts 2983615 / tempo counts
    uint8_t flags;                 // bit 0 linear, bit 1 no sample panning, bit 2 delta
    uint8_t unused_1b;
    uint32_t sample_data_offset;
    uint32_t sample_bytes_8bit;
    uint32_t sample_words_16bit;
    int32_t period_min;
    int32_t period_max;
    uint8_t initial_panning[32];
    uint8_t order_list[256];
    uint32_t instrument_offsets[128];
    uint32_t pattern_offsets[256];
};

inline constexpr uint8_t kFlagLinear = 0x01;
inline constexpr uint8_t kFlagNoSamplePanning = 0x02;
inline constexpr uint8_t kFlagDelta = 0x04;

struct EnvelopePoint {
    uint16_t ticks;  // ticks from this point to the next
    uint16_t value;  // 0..64
};

// A sample record, 16 bytes, inside an instrument record.
struct SampleRecord {
    uint8_t start[3];       // u24 card address of the first point
    uint8_t loop_start[3];  // u24 card address a looping voice returns to
    uint8_t end[3];         // u24 card address of the loop end or sample end
    uint8_t voice_mode;     // GF1 voice control bits: 2 16-bit, 3 loop, 4 bidirectional
    uint8_t volume;         // 0..64
    uint8_t panning;        // 0..255
    int16_t relative_pitch; // 1/256 semitone
    uint8_t unused_e[2];
};

inline uint32_t u24(const uint8_t (&b)[3]) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16;
}

// An instrument record, 256 bytes, followed by sample_count sample records.
struct InstrumentRecord {
    uint32_t sample_count;
    uint8_t note_to_sample[96];
    uint16_t fadeout;
    uint8_t autovib_type;
    uint8_t autovib_sweep;
    int8_t autovib_depth;
    uint8_t autovib_rate;
    uint8_t volenv_last;
    uint8_t volenv_sustain;
    uint8_t volenv_loop_start;
    uint8_t volenv_loop_end;
    EnvelopePoint volenv[12];
    uint8_t panenv_last;
    uint8_t panenv_sustain;
    uint8_t panenv_loop_start;
    uint8_t panenv_loop_end;
    EnvelopePoint panenv[12];
    uint8_t unused_d2[46];  // the converter keeps the instrument's name here
};

// One channel's record, 256 bytes.
struct ChannelRecord {
    uint8_t voice_on;
    uint32_t sample_start;
    uint32_t sample_end;
    uint32_t loop_start;
    uint8_t voice_mode;
    uint8_t stop_request;
    uint8_t start_request;
    uint32_t start_offset;  // 0xFFFFFFFF = no restart
    uint16_t gus_frequency;
    uint16_t gus_volume;
    uint8_t gus_pan;
    uint8_t volume;
    uint8_t out_volume;
    uint8_t panning;
    uint8_t out_panning;
    int32_t period;
    int32_t out_period;
    uint8_t instrument;
    uint32_t instrument_ptr;
    int16_t relative_pitch;
    uint8_t key_on;
    uint16_t fadeout_volume;
    uint8_t autovib_pos;
    uint8_t autovib_sweep_pos;
    uint32_t volenv_point;
    uint16_t volenv_tick;
    uint32_t panenv_point;
    uint16_t panenv_tick;
    uint8_t sample_volume;
    uint8_t sample_panning;
    uint8_t effect;  // 0xFF = none
    uint8_t volcmd;
    int32_t porta_target;
    uint32_t porta_speed;
    uint8_t volslide_mem;
    uint8_t globalslide_mem;
    uint8_t volcol_slide_param;
    uint8_t panslide_mem;
    uint8_t finevol_up_mem;
    uint8_t finevol_down_mem;
    uint32_t porta_up_mem;
    uint32_t porta_down_mem;
    uint8_t fineporta_up_mem;
    uint8_t fineporta_down_mem;
    uint8_t xfineporta_up_mem;
    uint8_t xfineporta_down_mem;
    uint8_t vibrato_speed;
    uint8_t vibrato_pos;   // vibrato_pos and vibrato_wave read together as
    uint8_t vibrato_wave;  // one u16 give the index wave * 256 + position
    uint8_t vibrato_depth;
    uint8_t tremolo_speed;
    uint8_t tremolo_pos;
    uint8_t tremolo_wave;
    uint8_t tremolo_depth;
    uint8_t loop_count;
    uint8_t loop_row;
    uint8_t arpeggio_step;
    uint8_t arpeggio_offsets[3];
    uint8_t fx_tick;
    uint8_t retrig_count;
    uint8_t retrig_interval;
    uint8_t retrig_volume;
    uint8_t last_note;
    uint8_t offset_mem;
    uint8_t glissando;
    uint8_t tremor_count;
    uint8_t tremor_period;
    uint8_t tremor_on;
    uint8_t unused[141];
};

inline constexpr uint32_t kNoStartOffset = 0xFFFFFFFF;
inline constexpr uint32_t kNoJump = 0xFFFFFFFF;
inline constexpr uint8_t kNoEffect = 0xFF;

struct StateBlock {
    // globals, 90 bytes
    uint8_t global_volume;
    uint8_t master_volume;
    uint8_t sync_value;
    uint8_t tick;
    uint8_t speed;
    uint8_t row_start;
    uint32_t row;
    uint32_t pattern_cursor;  // linear address
    uint32_t pattern_rows;
    uint32_t order;
    uint32_t jump_order;  // kNoJump = none
    uint32_t jump_row;
    uint8_t pattern_delay;
    uint8_t cell_note;
    uint8_t cell_instrument;
    uint8_t cell_volume;
    uint8_t cell_effect;
    uint8_t cell_param;
    uint8_t delayed_trigger;
    uint8_t timer_mode;
    FarPointer old_timer_vector;
    uint32_t saved_stack_esp;
    uint16_t saved_stack_ss;
    uint32_t bios_accumulator;
    uint32_t pit_count;
    uint32_t time_counter;
    uint32_t in_tick;
    uint32_t tick_period;
    uint32_t tick_remaining;
    uint16_t data_selector;
    uint32_t max_pit_count;
    uint32_t gus_port;
    uint32_t active_voices;
    uint8_t porta_note;
    uint8_t key_off_cell;

    ModuleHeader header;          // offsets relocated to addresses
    uint16_t volume_table[257];
    ChannelRecord channels[32];
    uint8_t private_stack[1024];  // the tick's stack; starts at the top end
    int8_t waveforms[4][256];     // sine, rising ramp, square, falling ramp
    uint8_t rest[3668];
};

#pragma pack(pop)

inline constexpr uint32_t kStateBlockSize = 16384;

// Region sizes and positions.
static_assert(sizeof(ModuleHeader) == 0x750);
static_assert(sizeof(EnvelopePoint) == 4);
static_assert(sizeof(SampleRecord) == 16);
static_assert(sizeof(InstrumentRecord) == 256);
static_assert(sizeof(ChannelRecord) == 256);
static_assert(sizeof(StateBlock) == kStateBlockSize);
static_assert(offsetof(StateBlock, header) == 90);
static_assert(offsetof(StateBlock, volume_table) == 90 + 0x750);
static_assert(offsetof(StateBlock, channels) == 2476);
static_assert(offsetof(StateBlock, private_stack) == 10668);
static_assert(offsetof(StateBlock, waveforms) == 11692);
static_assert(offsetof(StateBlock, rest) == 12716);

// Module header fields.
static_assert(offsetof(ModuleHeader, song_length) == 0x04);
static_assert(offsetof(ModuleHeader, restart_order) == 0x08);
static_assert(offsetof(ModuleHeader, channel_count) == 0x0C);
static_assert(offsetof(ModuleHeader, instrument_count) == 0x14);
static_assert(offsetof(ModuleHeader, initial_speed) == 0x18);
static_assert(offsetof(ModuleHeader, initial_tempo) == 0x19);
static_assert(offsetof(ModuleHeader, flags) == 0x1A);
static_assert(offsetof(ModuleHeader, sample_data_offset) == 0x1C);
static_assert(offsetof(ModuleHeader, sample_bytes_8bit) == 0x20);
static_assert(offsetof(ModuleHeader, sample_words_16bit) == 0x24);
static_assert(offsetof(ModuleHeader, period_min) == 0x28);
static_assert(offsetof(ModuleHeader, period_max) == 0x2C);
static_assert(offsetof(ModuleHeader, initial_panning) == 0x30);
static_assert(offsetof(ModuleHeader, order_list) == 0x50);
static_assert(offsetof(ModuleHeader, instrument_offsets) == 0x150);
static_assert(offsetof(ModuleHeader, pattern_offsets) == 0x350);

// Instrument and sample record fields.
static_assert(offsetof(InstrumentRecord, note_to_sample) == 0x04);
static_assert(offsetof(InstrumentRecord, fadeout) == 0x64);
static_assert(offsetof(InstrumentRecord, autovib_type) == 0x66);
static_assert(offsetof(InstrumentRecord, autovib_rate) == 0x69);
static_assert(offsetof(InstrumentRecord, volenv_last) == 0x6A);
static_assert(offsetof(InstrumentRecord, volenv) == 0x6E);
static_assert(offsetof(InstrumentRecord, panenv_last) == 0x9E);
static_assert(offsetof(InstrumentRecord, panenv) == 0xA2);
static_assert(offsetof(InstrumentRecord, unused_d2) == 0xD2);
static_assert(offsetof(SampleRecord, loop_start) == 0x3);
static_assert(offsetof(SampleRecord, end) == 0x6);
static_assert(offsetof(SampleRecord, voice_mode) == 0x9);
static_assert(offsetof(SampleRecord, volume) == 0xA);
static_assert(offsetof(SampleRecord, panning) == 0xB);
static_assert(offsetof(SampleRecord, relative_pitch) == 0xC);

// Global fields.
static_assert(offsetof(StateBlock, row) == 6);
static_assert(offsetof(StateBlock, pattern_cursor) == 10);
static_assert(offsetof(StateBlock, pattern_rows) == 14);
static_assert(offsetof(StateBlock, order) == 18);
static_assert(offsetof(StateBlock, jump_order) == 22);
static_assert(offsetof(StateBlock, jump_row) == 26);
static_assert(offsetof(StateBlock, pattern_delay) == 30);
static_assert(offsetof(StateBlock, cell_note) == 31);
static_assert(offsetof(StateBlock, cell_param) == 35);
static_assert(offsetof(StateBlock, delayed_trigger) == 36);
static_assert(offsetof(StateBlock, timer_mode) == 37);
static_assert(offsetof(StateBlock, old_timer_vector) == 38);
static_assert(offsetof(StateBlock, saved_stack_esp) == 44);
static_assert(offsetof(StateBlock, saved_stack_ss) == 48);
static_assert(offsetof(StateBlock, bios_accumulator) == 50);
static_assert(offsetof(StateBlock, pit_count) == 54);
static_assert(offsetof(StateBlock, time_counter) == 58);
static_assert(offsetof(StateBlock, in_tick) == 62);
static_assert(offsetof(StateBlock, tick_period) == 66);
static_assert(offsetof(StateBlock, tick_remaining) == 70);
static_assert(offsetof(StateBlock, data_selector) == 74);
static_assert(offsetof(StateBlock, max_pit_count) == 76);
static_assert(offsetof(StateBlock, gus_port) == 80);
static_assert(offsetof(StateBlock, active_voices) == 84);
static_assert(offsetof(StateBlock, porta_note) == 88);
static_assert(offsetof(StateBlock, key_off_cell) == 89);

// Channel record fields.
static_assert(offsetof(ChannelRecord, sample_start) == 1);
static_assert(offsetof(ChannelRecord, sample_end) == 5);
static_assert(offsetof(ChannelRecord, loop_start) == 9);
static_assert(offsetof(ChannelRecord, voice_mode) == 13);
static_assert(offsetof(ChannelRecord, start_offset) == 16);
static_assert(offsetof(ChannelRecord, gus_frequency) == 20);
static_assert(offsetof(ChannelRecord, gus_volume) == 22);
static_assert(offsetof(ChannelRecord, gus_pan) == 24);
static_assert(offsetof(ChannelRecord, volume) == 25);
static_assert(offsetof(ChannelRecord, period) == 29);
static_assert(offsetof(ChannelRecord, out_period) == 33);
static_assert(offsetof(ChannelRecord, instrument) == 37);
static_assert(offsetof(ChannelRecord, instrument_ptr) == 38);
static_assert(offsetof(ChannelRecord, relative_pitch) == 42);
static_assert(offsetof(ChannelRecord, key_on) == 44);
static_assert(offsetof(ChannelRecord, fadeout_volume) == 45);
static_assert(offsetof(ChannelRecord, volenv_point) == 49);
static_assert(offsetof(ChannelRecord, volenv_tick) == 53);
static_assert(offsetof(ChannelRecord, panenv_point) == 55);
static_assert(offsetof(ChannelRecord, panenv_tick) == 59);
static_assert(offsetof(ChannelRecord, effect) == 63);
static_assert(offsetof(ChannelRecord, volcmd) == 64);
static_assert(offsetof(ChannelRecord, porta_target) == 65);
static_assert(offsetof(ChannelRecord, porta_speed) == 69);
static_assert(offsetof(ChannelRecord, porta_up_mem) == 79);
static_assert(offsetof(ChannelRecord, porta_down_mem) == 83);
static_assert(offsetof(ChannelRecord, vibrato_speed) == 91);
static_assert(offsetof(ChannelRecord, vibrato_pos) == 92);
static_assert(offsetof(ChannelRecord, vibrato_wave) == 93);
static_assert(offsetof(ChannelRecord, tremolo_pos) == 96);
static_assert(offsetof(ChannelRecord, tremolo_wave) == 97);
static_assert(offsetof(ChannelRecord, loop_count) == 99);
static_assert(offsetof(ChannelRecord, arpeggio_offsets) == 102);
static_assert(offsetof(ChannelRecord, fx_tick) == 105);
static_assert(offsetof(ChannelRecord, last_note) == 109);
static_assert(offsetof(ChannelRecord, tremor_on) == 114);
static_assert(offsetof(ChannelRecord, unused) == 115);

}  // namespace vek::engine
