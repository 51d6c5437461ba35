// A timer period shorter than the interrupt handler leaves the interrupted
// code no time at all; the machine reports it as a fault instead of
// delivering interrupts for ever.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "player/tick_run.h"
#include "driver/virtual_pc.h"
#include "format/module_builder.h"
#include "machine/machine.h"

namespace vek::fuzz {
namespace {

// Runs f and gives the message of the MachineFault it throws ("" for none).
template <class F>
std::string machine_fault_of(F f) {
    try {
        f();
    } catch (const machine::MachineFault& fault) {
        return fault.what();
    }
    return "";
}

TEST(InterruptStorm, TimerCountOfOneFaultsTheMachineInsteadOfHanging) {
    machine::MachineConfig config;
    config.environment = {};
    config.console = machine::ConsoleOutput::Capture;
    config.keyboard = machine::KeyboardInput::Script;
    machine::Machine m(config);
    const std::string fault = machine_fault_of([&] {
        m.out8(0x43, 0x34);  // channel 0, low then high byte, mode 2
        m.out8(0x40, 0x01);
        m.out8(0x40, 0x00);
        m.halt();
    });
    EXPECT_NE(fault.find("interrupt storm: IRQ 0"), std::string::npos) << fault;
}

TEST(InterruptStorm, EngineWithALongestIntervalOfOneFaultsInsteadOfHanging) {
    format::ModuleSpec spec;
    spec.channels = 1;
    spec.add_pattern(4);
    const std::vector<uint8_t> song = format::build_module(spec);
    for (const bool card : {false, true}) {
        SCOPED_TRACE(card ? "with the card" : "without a card");
        driver::VirtualPcConfig config;
        config.environment = {};
        driver::VirtualPc pc(config);
        player::StartOptions options;
        options.no_card = !card;
        options.max_pit_count = 1;
        const std::string fault = machine_fault_of([&] {
            player::run_ticks(pc, song, options, [](const player::TickEvent& e, const engine::StateBlock&) {
                return e.index < 10;
            });
        });
        EXPECT_NE(fault.find("interrupt storm"), std::string::npos) << fault;
    }
}

// The shortest interval that still leaves the handler time: the song ticks.
TEST(InterruptStorm, ShortIntervalsThatLeaveTheHandlerTimeStillTick) {
    format::ModuleSpec spec;
    spec.channels = 1;
    spec.add_pattern(4);
    const std::vector<uint8_t> song = format::build_module(spec);
    driver::VirtualPcConfig config;
    config.environment = {};
    driver::VirtualPc pc(config);
    player::StartOptions options;
    options.no_card = true;
    options.max_pit_count = 64;
    uint64_t ticks = 0;
    player::run_ticks(pc, song, options, [&](const player::TickEvent& e, const engine::StateBlock&) {
        ticks = e.index + 1;
        return ticks < 3;
    });
    EXPECT_EQ(ticks, 3u);
}

}  // namespace
}  // namespace vek::fuzz
