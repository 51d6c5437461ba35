// The engine's control interface: load, start, stop, master volume, and the
// position and sync readings. The time reading and the timer hooks live in
// timer.cpp, the loading of the module's data in loader.cpp.
#include <cstring>

#include "engine/engine.h"
#include "gf1/gf1.h"

namespace vek::engine {

namespace {

constexpr uint8_t kMagic[4] = {'V', 'E', 'K', 0};
constexpr uint8_t kFullVolume = 64;
// Stands in for a tempo of 0, which would divide by zero.
constexpr uint8_t kDefaultTempo = 125;

}  // namespace

Engine::Engine(machine::Machine& machine) : machine_(machine) {
    timer_handler_offset_ = machine_.register_code([this] { timer_handler(); });
}

uint32_t Engine::player_load(uint32_t gus_port, uint8_t timer_mode, uint32_t state_block,
                             uint32_t max_pit_count, uint32_t module_image) {
    state_pointer_ = state_block;
    state_ = nullptr;
    std::memset(machine_.mem().at(state_block, kStateBlockSize), 0, kStateBlockSize);
    state_ = &machine_.mem().ref<StateBlock>(state_block);

    StateBlock& s = state();
    s.timer_mode = timer_mode;
    // An interval outside 1..65536 is taken as the timer's longest.
    s.max_pit_count =
        (max_pit_count == 0 || max_pit_count > kLongestTimerInterval) ? kLongestTimerInterval : max_pit_count;
    s.gus_port = gus_port;
    s.master_volume = kFullVolume;

    if (std::memcmp(machine_.mem().at(module_image, sizeof kMagic), kMagic, sizeof kMagic) != 0) return 0;
    load_module(module_image);
    return 1;
}

void Engine::player_start(uint32_t start_order) {
    StateBlock& s = state();
    s.jump_order = start_order;
    s.order = start_order;
    s.row = 0;

    gf1::gf1_start(*this);

    std::memset(s.channels, 0, sizeof s.channels);
    for (uint32_t i = 0; i < 32; ++i) s.channels[i].panning = s.header.initial_panning[i];

    s.global_volume = kFullVolume;
    s.jump_row = 0;
    s.sync_value = 0;
    s.speed = s.header.initial_speed;
    s.tick = uint8_t(s.speed - 1);  // the first tick then begins a row
    const uint8_t tempo = s.header.initial_tempo != 0 ? s.header.initial_tempo : kDefaultTempo;
    s.tick_period = kTickPeriodTempo / tempo;

    install_timer();
}

void Engine::player_stop() {
    remove_timer();
    gf1::gf1_stop(*this);
}

void Engine::player_set_volume(uint8_t volume) { state().master_volume = volume; }

uint8_t Engine::player_get_sync() { return state().sync_value; }

uint16_t Engine::player_get_position() {
    const uint32_t flags = machine_.save_flags();
    machine_.cli();
    const StateBlock& s = state();
    const uint16_t position = uint16_t((s.order & 0xFF) << 8 | (s.row & 0xFF));
    machine_.restore_flags(flags);
    return position;
}

}  // namespace vek::engine
