#include "player/tick_run.h"

#include <string>

namespace vek::player {

namespace {

// Virtual time without a tick after which the run counts as hung: the
// slowest tempo (1) ticks every 2.5 seconds.
constexpr machine::Ticks kLongestSilence = 10ull * machine::kTimerInputHz;

}  // namespace

void run_ticks(driver::VirtualPc& pc, std::span<const uint8_t> image, const StartOptions& options,
               const TickCallback& after_tick) {
    machine::Machine& m = pc.machine();
    engine::Engine& e = pc.engine();
    start_song(pc, image, options);

    bool going = true;
    machine::Ticks last_tick_at = m.now();
    {
        TickHook hook(e, [&](const TickEvent& event) {
            last_tick_at = m.now();
            if (going) going = after_tick(event, e.state());
        });
        while (going) {
            m.halt();
            if (going && m.now() - last_tick_at > kLongestSilence)
                throw StartError("the engine stopped ticking after " + std::to_string(hook.ticks_seen()) + " ticks");
        }
    }
    e.player_stop();
}

}  // namespace vek::player
