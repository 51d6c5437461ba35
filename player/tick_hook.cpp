#include "driver/tick_hook.h"

namespace vek::driver {

namespace {

constexpr uint8_t kTimerVector = 8;

}  // namespace

TickHook::TickHook(engine::Engine& engine, Callback after_tick)
    : engine_(engine), after_tick_(std::move(after_tick)) {
    machine::Machine& m = engine_.machine();
    engine_handler_ = m.vector(kTimerVector);
    own_handler_ = {m.flat_code_selector(), m.register_code([this] { on_interrupt(); })};
    m.set_vector(kTimerVector, own_handler_);
}

TickHook::~TickHook() {
    machine::Machine& m = engine_.machine();
    if (m.vector(kTimerVector) == own_handler_) m.set_vector(kTimerVector, engine_handler_);
}

void TickHook::on_interrupt() {
    machine::Machine& m = engine_.machine();
    const engine::StateBlock& s = engine_.state();
    // The handler runs a tick when the interval that has just ended reached
    // the next tick and no tick is running; it decides that from these
    // fields before the tick can change any of them.
    const uint32_t remaining_after = s.tick_remaining > s.max_pit_count ? s.tick_remaining - s.max_pit_count
                                                                          : s.tick_period;
    const bool tick_runs = s.in_tick == 0 && remaining_after == s.tick_period;
    const uint32_t raw_time = s.time_counter + s.pit_count;

    m.call_as_interrupt(engine_handler_);

    if (!tick_runs) return;
    // The first tick comes before the time reaches 0; from then on the
    // counter only grows, by less than 2^32 from one tick to the next.
    time_ = next_index_ == 0 ? int64_t(int32_t(raw_time)) : time_ + int64_t(uint32_t(raw_time - last_raw_time_));
    last_raw_time_ = raw_time;
    after_tick_(TickEvent{next_index_++, time_});
}

}  // namespace vek::driver
