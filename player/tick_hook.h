// Watches the engine's ticks from outside: a handler of our own on the timer
// interrupt that passes every interrupt on to the engine's handler and, when
// that handler has run a tick (the voice update, then player_tick), reports
// it with the state block as player_tick left it. The engine is not changed.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/engine.h"
#include "machine/machine.h"

namespace vek::driver {

struct TickEvent {
    uint64_t index;  // 0 for the first tick after player_start
    // Elapsed timer counts when the tick's interrupt came: what
    // player_get_time reads then, but counted on past 2^31 instead of
    // wrapping around.
    int64_t time;
};

class TickHook {
  public:
    using Callback = std::function<void(const TickEvent&)>;

    // Install after player_start, so that the engine's handler is the one
    // found on the timer interrupt.
    TickHook(engine::Engine& engine, Callback after_tick);
    // Puts the engine's handler back if ours is still installed (player_stop
    // may already have restored the handler from before player_start).
    ~TickHook();
    TickHook(const TickHook&) = delete;
    TickHook& operator=(const TickHook&) = delete;

    uint64_t ticks_seen() const { return next_index_; }

  private:
    void on_interrupt();

    engine::Engine& engine_;
    Callback after_tick_;
    machine::FarPtr engine_handler_;
    machine::FarPtr own_handler_;
    uint64_t next_index_ = 0;
    uint32_t last_raw_time_ = 0;
    int64_t time_ = 0;
};

}  // namespace vek::driver
