// A virtual PC with one engine, a buffer laid out as the driver lays it out
// (state block, then the module image) and small songs built in code.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "format/module_builder.h"
#include "machine/machine.h"

namespace vek::engine::testing {

// A timer mode that hooks nothing: the test runs the ticks by hand.
inline constexpr uint8_t kTimerNone = 3;
inline constexpr uint8_t kMarkerEffect = 0x0E;  // an effect code with no action

inline machine::MachineConfig quiet_config() {
    machine::MachineConfig config;
    config.mode = machine::RunMode::Scripted;
    config.environment = {"PATH=C:\\"};
    return config;
}

// Patterns whose rows carry a marker on the last channel: effect 0x0E (no
// action) with the parameter 'order * 16 + row' style id that the test
// chooses; read_row leaves the last channel's cell behind, so cell_param
// names the row just read.
inline void mark_row(format::Pattern& p, uint32_t row, uint32_t channel, uint8_t id) {
    format::Event& e = p.at(row, channel);
    e.effect = kMarkerEffect;
    e.param = id;
}

// channels channels, one silent instrument, patterns of 'rows' rows each,
// every row marked with (pattern << 5 | row) on the last channel.
inline format::ModuleSpec marked_song(uint32_t patterns, uint32_t rows, uint32_t channels = 4) {
    format::ModuleSpec spec;
    spec.channels = channels;
    for (uint32_t n = 0; n < patterns; ++n) {
        format::Pattern& p = spec.add_pattern(rows);
        for (uint32_t r = 0; r < rows; ++r) mark_row(p, r, channels - 1, uint8_t(n << 5 | r));
    }
    format::Instrument& ins = spec.add_instrument();
    format::Sample smp;
    smp.data8 = std::vector<int8_t>(64, 0);
    ins.samples.push_back(smp);
    spec.orders.clear();
    for (uint32_t n = 0; n < patterns; ++n) spec.orders.push_back(uint8_t(n));
    return spec;
}

// Members are public so that a test can also run several of these side by side.
// A copy of a packed field, for checks that take their arguments by reference.
template <class T>
T value(T field) { return field; }

class EngineTest : public ::testing::Test {
  public:
    explicit EngineTest(const machine::MachineConfig& config = quiet_config()) : machine(config), engine(machine) {}

    // Places the image behind a fresh state block in the machine's heap.
    void place(const std::vector<uint8_t>& image) {
        buffer = machine.dos().malloc(uint32_t(image.size()) + kStateBlockSize);
        ASSERT_NE(buffer, 0u);
        std::memcpy(machine.mem().at(image_address(), uint32_t(image.size())), image.data(), image.size());
        image_size = uint32_t(image.size());
    }
    uint32_t image_address() const { return buffer + kStateBlockSize; }

    uint32_t load(const format::ModuleSpec& spec, uint8_t timer_mode = kTimerNone, uint32_t max_pit_count = 65536,
                  uint32_t port = 0) {
        place(format::build_module(spec));
        return engine.player_load(port, timer_mode, buffer, max_pit_count, image_address());
    }

    StateBlock& s() { return engine.state(); }
    ChannelRecord& channel(uint32_t k) { return engine.state().channels[k]; }
    std::vector<uint8_t> block_bytes() {
        const uint8_t* p = machine.mem().at(buffer, kStateBlockSize);
        return {p, p + kStateBlockSize};
    }

    machine::Machine machine;
    Engine engine;
    uint32_t buffer = 0;
    uint32_t image_size = 0;
};

}  // namespace vek::engine::testing
