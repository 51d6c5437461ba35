// Watches the engine's ticks from outside: a handler of our own on the timer
// interrupt that stands in front of the engine's handler. On every interrupt
// it first asks the before-interrupt callback (told whether the engine's
// handler is about to run a tick), then passes the interrupt on and, when
// that handler has run a tick (the voice update, then player_tick), reports
// it to the after-tick callback with the state block as player_tick left it.
// The engine is not changed.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/engine.h"
#include "machine/machine.h"

namespace vek::player {

struct TickEvent {
    uint64_t index;  // 0 for the first tick after player_start
    // Elapsed timer counts when the tick's interrupt came: what
    // player_get_time reads then, but counted on past 2^31 instead of
    // wrapping around.
    int64_t time;
};

class TickHook {
  public:
    // Runs on every interrupt before the engine's handler; tick_due tells
    // whether that handler runs a tick. Returning false keeps the interrupt
    // from the engine: it is only acknowledged at the interrupt controller.
    using BeforeInterrupt = std::function<bool(bool tick_due)>;
    using AfterTick = std::function<void(const TickEvent&)>;

    // Install after player_start, so that the engine's handler is the one
    // found on the timer interrupt.
    TickHook(engine::Engine& engine, AfterTick after_tick, BeforeInterrupt before = {});
    // Puts the engine's handler back if ours is still installed (player_stop
    // may already have restored the handler from before player_start).
    ~TickHook();
    TickHook(const TickHook&) = delete;
    TickHook& operator=(const TickHook&) = delete;

    uint64_t ticks_seen() const { return next_index_; }

  private:
    void on_interrupt();

    engine::Engine& engine_;
    AfterTick after_tick_;
    BeforeInterrupt before_;
    machine::FarPtr engine_handler_;
    machine::FarPtr own_handler_;
    uint64_t next_index_ = 0;
    uint32_t last_raw_time_ = 0;
    int64_t time_ = 0;
};

}  // namespace vek::player
