// Where a song ends. The engine plays forever: after its last order it goes
// on at the restart order. A song has played once when the sequencer is
// about to read a row in a state it has read before: the same order, row
// and pattern-loop state of every channel. This is told from outside the
// engine, without changing it: the tick hook looks at the state block before
// each tick and passes the interrupt on.
//
// The same handler does the fade-out at the end (through player_set_volume,
// as the example player does on a key) and stops the run.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <vector>

#include "engine/engine.h"
#include "engine/state_block.h"
#include "machine/clock.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "player/tick_hook.h"

namespace vek::player {

// The channels the state block has room for.
inline constexpr size_t kStateChannels = std::extent_v<decltype(engine::StateBlock::channels)>;

// The sequencer's place when it reads a row, kept in place (no allocation).
struct RowState {
    uint32_t order = 0;
    uint32_t row = 0;
    // loop_count, loop_row of each of the song's channels; zero past them.
    std::array<uint8_t, 2 * kStateChannels> loops{};
    friend bool operator==(const RowState&, const RowState&) = default;
    // Spelt out: the browser build's standard library has no <=> for arrays.
    friend bool operator<(const RowState& a, const RowState& b) {
        return std::tie(a.order, a.row, a.loops) < std::tie(b.order, b.row, b.loops);
    }
};

// The row that the coming tick reads, worked out from the state block as
// the tick will find it (the way the sequencer moves on: the next row, the
// pending jump or the next order, restart after the last, a start row the
// pattern does not have entered at row 0, loop states cleared on leaving
// the order); nullopt when that tick reads no row.
std::optional<RowState> row_read_by_next_tick(const engine::StateBlock& s, const machine::Memory& memory);

// Passes through the song: a pass ends when a row is about to be read in a
// state that the pass has read before; that row begins the next pass.
class PassCounter {
  public:
    // Notes a row read; true when it begins a new pass (always so with
    // ends_pass).
    bool visit(const RowState& row, bool ends_pass = false);
    uint32_t passes_completed() const { return passes_; }
    // Rows read in the first pass (all rows read while it lasts).
    uint64_t first_pass_rows() const { return passes_ > 0 ? first_pass_rows_ : rows_; }

  private:
    // Adds the row to the pass's record; false when it was there.
    bool remember(const RowState& row);
    void forget();

    // The pass's record: its rows in the order read, and a table of open
    // addressing over them, each slot a row's hash (high half) and its
    // index + 1 (0: empty). The rows lie side by side, so that a look-up
    // between two ticks' work touches few cache lines.
    std::vector<RowState> seen_;
    std::vector<uint64_t> slots_;
    uint32_t passes_ = 0;
    uint64_t rows_ = 0;
    uint64_t first_pass_rows_ = 0;
};

// How a run ends.
struct EndRule {
    // Passes through the song before it ends; 0: it never ends by itself.
    uint32_t loops = 1;
    // The fade-out after the last pass, in timer counts; 0 stops at once.
    uint32_t fade_counts = 0;
    // The master volume the song plays at (0..64); fades go down from it.
    uint8_t volume = 64;
    // A pass that goes on this long without coming back to a row it has
    // read ends the run (a song that never repeats).
    std::optional<machine::Ticks> longest;
    // The order the song started at: in the first pass a row read in an
    // order before it ends the pass, so a song started part way plays to
    // its end and not round again to where it began.
    uint32_t first_order = 0;
};

enum class EndReason { Running, SongEnd, FadedOut, Longest, Stopped };

// The master volume d timer counts into a fade of `counts` from `volume`:
// 64 - d / step with step = counts / 64 + 1 (so never 0 from 64) scaled to
// the starting volume, rounded up; the volume itself for d <= 0.
uint8_t fade_volume(uint8_t volume, int64_t d, uint32_t counts);

// The watch, on the tick hook. Install it after player_start (the engine's
// handler must be the one on the timer interrupt); it puts that handler
// back when it goes, unless player_stop has already unhooked both.
//
// The song is heard from the second tick on: the first one computes the
// values that the voice update of the second sends to the card. The run's
// time and ticks count from there, and a pass ends with the interrupt that
// would run the tick after the one that read the repeated row, so the last
// row's last tick is heard in full and nothing of the repeat is.
class SongWatch {
  public:
    using SoundStart = std::function<void()>;

    // on_sound_start runs right before the second tick, at its time;
    // before_tick right before each tick that runs (after the watch's own
    // look at it), at its time.
    SongWatch(engine::Engine& engine, const EndRule& rule, SoundStart on_sound_start = {},
              std::function<void()> before_tick = {});
    ~SongWatch();
    SongWatch(const SongWatch&) = delete;
    SongWatch& operator=(const SongWatch&) = delete;

    // Passes through the song before it ends (0: never by itself); from
    // the next tick on.
    void set_loops(uint32_t loops);
    // The fade after the last pass, in timer counts; 0 stops at once.
    void set_end_fade(uint32_t counts) { rule_.fade_counts = counts; }
    // The volume the song plays at, which a fade starts from; the engine's
    // master volume is set to it unless a fade runs.
    void set_volume(uint8_t volume);
    // The longest a pass may go on without a repeated row; nullopt: no limit.
    void set_longest(std::optional<machine::Ticks> longest) { rule_.longest = longest; }
    const EndRule& rule() const { return rule_; }

    bool started() const { return sounding_; }
    bool finished() const { return reason_ != EndReason::Running; }
    EndReason reason() const { return reason_; }
    // Virtual time at which the song began to sound, and of the end (the
    // interrupt at which the run stopped, or the stop() call).
    machine::Ticks start_time() const { return start_; }
    machine::Ticks end_time() const { return end_; }
    machine::Ticks elapsed() const;  // from the start to the end, or to now
    // Ticks run from the start to the end.
    uint64_t ticks() const { return ticks_; }
    const PassCounter& passes() const { return passes_; }

    // Starts a fade of `counts` timer counts now; with stop_when_done the
    // run ends with the first interrupt after it.
    void begin_fade(uint32_t counts, bool stop_when_done);
    bool fading() const { return fading_; }
    // Ends the run now; later interrupts are acknowledged and go no further.
    void stop();

  private:
    // False when the interrupt must not reach the engine.
    bool on_interrupt(bool tick);
    // False when the run ended at this tick, which then does not run.
    bool before_tick(machine::Ticks now);
    void end_here(EndReason reason);

    engine::Engine& engine_;
    machine::Machine& machine_;
    EndRule rule_;
    SoundStart on_sound_start_;
    std::function<void()> before_tick_;

    EndReason reason_ = EndReason::Running;
    bool sounding_ = false;
    machine::Ticks start_ = 0;
    machine::Ticks pass_start_ = 0;
    machine::Ticks end_ = 0;
    uint64_t engine_ticks_ = 0;  // every tick since player_start
    uint64_t ticks_ = 0;
    PassCounter passes_;
    bool passes_done_ = false;  // the row just read repeats the last pass's first

    bool fading_ = false;
    bool fade_stops_ = false;
    uint32_t fade_counts_ = 0;
    machine::Ticks fade_start_ = 0;
    // Last: its handler goes first when the watch goes.
    TickHook hook_;
};

// The length of a song as the engine plays it without a card.
struct SongLength {
    machine::Ticks duration = 0;  // from the start of its sound to the end of the passes
    uint64_t rows = 0;            // rows read in the first pass
    uint64_t ticks = 0;
    bool complete = true;         // false when a pass went on for the longest length
};

SongLength measure_song(std::span<const uint8_t> image, uint32_t start_order, uint32_t loops,
                        machine::Ticks longest);

// The longest pass that song-end detection waits for, an hour of music.
inline constexpr machine::Ticks kLongestSong = 3600ull * machine::kTimerInputHz;

}  // namespace vek::player
