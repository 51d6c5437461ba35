#include "player/tick_hook.h"

namespace vek::player {

namespace {

constexpr uint8_t kTimerVector = 8;
constexpr uint16_t kPicCommand = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;

}  // namespace

TickHook::TickHook(engine::Engine& engine, AfterTick after_tick, BeforeInterrupt before)
    : engine_(engine), after_tick_(std::move(after_tick)), before_(std::move(before)) {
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
    // Decided from the block before the engine's handler changes it.
    const bool tick_runs = engine::interrupt_runs_tick(s);
    if (before_ && !before_(tick_runs)) {
        m.out8(kPicCommand, kEndOfInterrupt);
        return;
    }
    const uint32_t raw_time = s.time_counter + s.pit_count;

    m.call_as_interrupt(engine_handler_);

    if (!tick_runs) return;
    // The first tick comes before the time reaches 0; from then on the
    // counter only grows, by less than 2^32 from one tick to the next.
    time_ = next_index_ == 0 ? int64_t(int32_t(raw_time)) : time_ + int64_t(uint32_t(raw_time - last_raw_time_));
    last_raw_time_ = raw_time;
    const TickEvent event{next_index_++, time_};
    if (after_tick_) after_tick_(event);
}

}  // namespace vek::player
