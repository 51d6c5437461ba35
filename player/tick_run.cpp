#include "driver/tick_run.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "gf1/gf1.h"

namespace vek::driver {

namespace {

std::string hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(v));
    return text;
}

// Virtual time without a tick after which the run counts as hung: the
// slowest tempo (1) ticks every 2.5 seconds.
constexpr machine::Ticks kLongestSilence = 10ull * machine::kTimerInputHz;

}  // namespace

void check_tick_run_options(uint64_t memory, const TickRunOptions& options, uint64_t image_size) {
    if (options.max_pit_count < 1 || options.max_pit_count > kLongestTimerInterval)
        throw TickRunError("the longest timer interval must lie in 1..65536, not " +
                           std::to_string(options.max_pit_count));
    const uint64_t end = uint64_t(options.state_address) + engine::kStateBlockSize + image_size;
    if (options.state_address < kLowestStateAddress)
        throw TickRunError("state address " + hex(options.state_address) + " lies in the machine's own areas below " +
                           hex(kLowestStateAddress));
    if (end > memory)
        throw TickRunError("state address " + hex(options.state_address) + ": the state block and the " +
                           std::to_string(image_size) + "-byte module image end at " + hex(end) +
                           ", beyond the machine's " + hex(memory) + " bytes of memory");
}

void check_tick_run_options(const VirtualPc& pc, const TickRunOptions& options, uint64_t image_size) {
    check_tick_run_options(pc.memory_size(), options, image_size);
}

void run_ticks(VirtualPc& pc, std::span<const uint8_t> image, const TickRunOptions& options,
               const TickCallback& after_tick) {
    check_tick_run_options(pc, options, image.size());
    machine::Machine& m = pc.machine();
    engine::Engine& e = pc.engine();

    const uint32_t state = options.state_address;
    const uint32_t module = state + engine::kStateBlockSize;
    if (!image.empty()) std::memcpy(m.mem().at(module, uint32_t(image.size())), image.data(), image.size());

    const uint32_t port =
        options.no_card ? 0 : gf1::find_card_port(m, gf1::environment_address(m, m.psp_selector()));
    if (e.player_load(port, engine::kTimerDos, state, options.max_pit_count, module) == 0)
        throw TickRunError("the engine refused the module image (wrong magic)");
    e.player_start(options.start_order);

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
                throw TickRunError("the engine stopped ticking after " + std::to_string(hook.ticks_seen()) + " ticks");
        }
    }
    e.player_stop();
}

}  // namespace vek::driver
