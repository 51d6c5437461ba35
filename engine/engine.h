// The playback engine: its seven entry points and the operations behind them.
//
// One Engine belongs to one virtual PC. Like the real program it keeps a
// single piece of state outside the player state block: the state pointer,
// the linear address of the block, which player_load sets and every entry
// point and the timer interrupt handler fetch first. Everything else lives in
// the block and in the module image, both in the machine's flat memory.
//
// The per-tick operations act on "the current channel"; here it is passed as
// a reference to its record, standing for the register the real code kept it
// in.
#pragma once

#include <array>
#include <cstdint>

#include "engine/state_block.h"
#include "machine/machine.h"

namespace vek::engine {

// Timer counts per second as the engine reckons them.
inline constexpr uint32_t kCountsPerSecond = 0x123456;  // 1193046
// Counts per tick times the tempo.
inline constexpr uint32_t kTickPeriodTempo = 2983615;   // 0x2D86BF

// The timer's own longest period, 65536 counts: the longest interval the
// example player passes to player_load.
inline constexpr uint32_t kLongestTimerInterval = 65536;

// Card frequency constants: 494 converts a linear-mode period, 94929
// (6848^2 / 494, rounded) a period-mode one, so both modes meet.
inline constexpr uint64_t kLinearDivisor = 494;
inline constexpr uint64_t kPeriodDividend = 94929;
// Periods below this are used as the frequency value itself; it keeps the
// period-mode division away from zero.
inline constexpr uint32_t kSmallestDividedPeriod = 100;

// Timer hooking methods (player_load's timer mode).
inline constexpr uint8_t kTimerDpmi = 0;
inline constexpr uint8_t kTimerDos = 1;
inline constexpr uint8_t kTimerInt61 = 2;

// semitone_ratio_table[k] = 32768 * 2^(-k / 12), rounded, k = 0..15: one
// semitone per step, in units of 1/32768.
extern const std::array<uint16_t, 16> semitone_ratio_table;

// True when the timer interval now ending reaches the next tick, read from
// the block as the handler finds it before it moves on to the next interval.
inline bool interval_reaches_tick(const StateBlock& s) { return s.tick_remaining <= s.max_pit_count; }

// True when the timer interrupt now coming runs a tick: the interval reaches
// it and no tick is running.
inline bool interrupt_runs_tick(const StateBlock& s) { return s.in_tick == 0 && interval_reaches_tick(s); }

class Engine {
  public:
    explicit Engine(machine::Machine& machine);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // ---- entry points ----------------------------------------------------------
    uint32_t player_load(uint32_t gus_port, uint8_t timer_mode, uint32_t state_block,
                         uint32_t max_pit_count, uint32_t module_image);
    void player_start(uint32_t start_order);
    void player_stop();
    void player_set_volume(uint8_t volume);
    uint8_t player_get_sync();
    uint16_t player_get_position();
    uint32_t player_get_time();

    // ---- the machine and the block ----------------------------------------------
    machine::Machine& machine() { return machine_; }
    uint32_t state_pointer() const { return state_pointer_; }
    StateBlock& state() {
#if VEK_GUARDED_MEMORY
        return machine_.mem().ref<StateBlock>(state_pointer_);  // guards may change between accesses
#else
        return state_ ? *state_ : machine_.mem().ref<StateBlock>(state_pointer_);
#endif
    }

    // Module data read in place through linear addresses.
    InstrumentRecord& instrument_at(uint32_t address) { return machine_.mem().ref<InstrumentRecord>(address); }
    SampleRecord& sample_at(uint32_t instrument_address, uint32_t sample) {
        return machine_.mem().ref<SampleRecord>(instrument_address + 0x100 + 16 * sample);
    }
    uint8_t byte_at(uint32_t address) { return machine_.mem().r8(address); }

    // ---- loading (module format) ------------------------------------------------
    // Steps 5-9 of player_load for an image with a good magic.
    void load_module(uint32_t module_image);

    // ---- timer interrupt scheduler ---------------------------------------------
    void install_timer();
    void remove_timer();
    void timer_handler();
    // Code address of timer_handler in the flat code selector.
    uint32_t timer_handler_offset() const { return timer_handler_offset_; }

    // ---- sequencer --------------------------------------------------------------
    void player_tick();
    void advance_position();  // row tick: next row, pending jumps, pattern change
    void read_row();          // decode the row at pattern_cursor, channel by channel

    // ---- tables and pitch ---------------------------------------------------------
    void build_tables();
    static uint32_t pitch_to_factor(int32_t x);
    int32_t clamp_period(int32_t x);
    void scale_volume(ChannelRecord& ch);
    void channel_card_values(ChannelRecord& ch);
    // The card's frequency value for a working period (also used by the
    // converter, which chooses samples' rates and pitches by it).
    static uint16_t frequency_value(int32_t out_period, bool linear, uint32_t active_voices);
    // The linear pitch value of a note (1..96) with a relative pitch, in 16 bits.
    static int32_t note_pitch(uint8_t note, int16_t relative_pitch);
    // The pitch value that note_trigger gives note (1..96) with a relative pitch.
    int32_t note_period(uint8_t note, int16_t relative_pitch);
    bool linear_mode() { return state().header.flags & kFlagLinear; }

    // ---- song logic -------------------------------------------------------------
    void note_trigger(ChannelRecord& ch);
    void shape_channel(ChannelRecord& ch);
    void dispatch_command(uint32_t index, ChannelRecord& ch);

  private:
    machine::Machine& machine_;
    uint32_t state_pointer_ = 0;
    // The block in host memory once player_load found it inside memory (the
    // memory neither moves nor shrinks): the engine reaches it thousands of
    // times a tick, and the address needs no second look.
    StateBlock* state_ = nullptr;
    uint32_t timer_handler_offset_ = 0;
};

}  // namespace vek::engine
