/*
 * Plays a song for a limited number of ticks on a machine built for that one call, and gives back
 * an empty string or one line on what went wrong. The order of the steps matters: the image is put
 * in memory, the rest is guarded, the engine loads the image, and only then are the tick bounds
 * armed and playing started. The foreground does nothing but halt, while a hook counts the ticks
 * that the loop's limits are checked against.
 */
#include "fuzz/short_play.h"

#include <cstddef>
#include <exception>
#include <optional>
#include <string>

#include "card/card_setup.h"
#include "card/gus_card.h"
#include "player/tick_hook.h"
#include "engine/engine.h"
#include "engine/state_block.h"
#include "machine/memory_layout.h"
#include "fuzz/card_front.h"
#include "fuzz/image_check.h"
#include "fuzz/song_memory.h"
#include "fuzz/tick_bounds.h"
#include "gf1/gf1.h"
#include "machine/machine.h"

namespace vek::fuzz {

namespace {

using machine::Ticks;

std::string play(std::span<const uint8_t> image, uint32_t start_order, const ShortPlayLimits& limits) {
    machine::MachineConfig config;
    config.memory_size = machine::layout::kMinMemory;
    config.environment = {std::string(card::kDefaultUltrasnd)};
    config.console = machine::ConsoleOutput::Capture;
    config.keyboard = machine::KeyboardInput::Script;
    machine::Machine m(config);
    card::GusCard gus(card::kDefaultCardPort, 0);
    // With the default limits a pause of 1000 machine clocks moves the card on by at most 16 * 16
    // = 256 of its own.
    CardFront card(m.ports(), card::kDefaultCardPort, gus, {limits.port_accesses_per_tick, limits.clocks_per_tick},
                   m.now(), 0, {limits.kept_pause, limits.card_clock_factor});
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
        // The hook writes to the two locals above, so its scope ends before theirs, on the early
        // return too.
        player::TickHook hook(e, [&](const player::TickEvent&) {
            ++ticks;
            last_tick_at = m.now();
            card.tick_ended();
        });
        const Ticks started = m.now();
        // Running out of time is no finding: at 2.5 seconds a tick, the default minute ends after
        // about 24 of the 100 ticks.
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
