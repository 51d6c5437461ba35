#include "fuzz/short_play.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "card/card_setup.h"
#include "card/gus_card.h"
#include "card/gus_registers.h"
#include "player/tick_hook.h"
#include "engine/engine.h"
#include "engine/state_block.h"
#include "machine/memory_layout.h"
#include "fuzz/image_check.h"
#include "fuzz/song_memory.h"
#include "fuzz/tick_bounds.h"
#include "gf1/gf1.h"
#include "machine/machine.h"

namespace vek::fuzz {

namespace {

using machine::Ticks;

// The card on the bus behind a clock of its own: the machine's time with
// every pause between two accesses longer than the kept pause shortened to
// it, times the card's clock factor. It also bounds what one tick may do
// with the card (tick_bounds.h), once armed.
class ShortClockCard : public machine::PortDevice {
  public:
    ShortClockCard(machine::Machine& m, const ShortPlayLimits& limits)
        : card_(card::kDefaultCardPort, 0),
          limits_(limits),
          bounds_(limits.port_accesses_per_tick, limits.clocks_per_tick),
          last_access_(m.now()) {
        machine::PortBus& bus = m.ports();
        low_ = bus.map(uint16_t(card::kDefaultCardPort + card::kLowWindow), card::kWindowSize, this);
        high_ = bus.map(uint16_t(card::kDefaultCardPort + card::kHighWindow), card::kWindowSize, this);
    }

    // The engine's in-tick flag, a host view taken once the block is set up.
    void arm(const uint8_t* in_tick) { bounds_.arm(in_tick); }
    // Called when a tick has ended; the next access in a tick begins a new one.
    void tick_ended() { bounds_.tick_ended(); }

    uint8_t in8(uint16_t port, Ticks now) override { return card_.in8(port, card_time(now)); }
    void out8(uint16_t port, uint8_t value, Ticks now) override { card_.out8(port, value, card_time(now)); }
    uint16_t in16(uint16_t port, Ticks now) override { return card_.in16(port, card_time(now)); }
    void out16(uint16_t port, uint16_t value, Ticks now) override { card_.out16(port, value, card_time(now)); }

  private:
    Ticks card_time(Ticks now) {
        bounds_.count(now);
        card_now_ += std::min(now - last_access_, limits_.kept_pause) * limits_.card_clock_factor;
        last_access_ = now;
        return card_now_;
    }

    card::GusCard card_;
    const ShortPlayLimits& limits_;
    TickBounds bounds_;
    Ticks last_access_;
    Ticks card_now_ = 0;
    // Declared last: they unmap before the card goes.
    machine::PortBus::Handle low_, high_;
};

std::string play(std::span<const uint8_t> image, uint32_t start_order, const ShortPlayLimits& limits) {
    machine::MachineConfig config;
    config.memory_size = machine::layout::kMinMemory;
    config.environment = {std::string(card::kDefaultUltrasnd)};
    config.console = machine::ConsoleOutput::Capture;
    config.keyboard = machine::KeyboardInput::Script;
    machine::Machine m(config);
    ShortClockCard card(m, limits);
    engine::Engine e(m);
    machine::Memory& mem = m.mem();

    const std::optional<SongMemory> song = place_song(mem, image);
    if (!song) return {};  // does not fit: not played
    const uint32_t port = gf1::find_card_port(m, gf1::environment_address(m, m.psp_selector()));
    guard_song(m, *song);
    if (e.player_load(port, engine::kTimerDos, song->state, engine::kLongestTimerInterval, song->module) != 1)
        return "the engine refused the image (wrong magic)";
    card.arm(mem.at(song->state + uint32_t(offsetof(engine::StateBlock, in_tick)), sizeof(uint32_t)));
    e.player_start(start_order);

    uint64_t ticks = 0;
    Ticks last_tick_at = m.now();
    {
        player::TickHook hook(e, [&](const player::TickEvent&) {
            ++ticks;
            last_tick_at = m.now();
            card.tick_ended();
        });
        const Ticks started = m.now();
        while (ticks < limits.ticks && m.now() - started < limits.clocks) {
            m.halt();
            if (m.now() - last_tick_at > kLongestSilence)
                return "the engine stopped ticking after " + std::to_string(ticks) + " ticks";
        }
    }
    e.player_stop();
    return image_difference(mem, song->module, image);
}

}  // namespace

std::string play_short(std::span<const uint8_t> image, uint32_t start_order, const ShortPlayLimits& limits) {
    return finding_of([&] { return play(image, start_order, limits); });
}

}  // namespace vek::fuzz
