// A small virtual PC for the device tests: scripted mode, captured console,
// an empty environment unless a test gives one.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "machine/console.h"
#include "machine/dos.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/pic.h"
#include "machine/pit.h"

namespace vek::machine::testing {

inline MachineConfig scripted_config() {
    MachineConfig config;
    config.mode = RunMode::Scripted;
    config.memory_size = 16u << 20;
    return config;
}

class MachineTest : public ::testing::Test {
  protected:
    MachineTest() : m(scripted_config()) {}

    // Channel 0 in mode 2 with this count (65536 written as 0).
    void program_timer(uint32_t count) {
        m.out8(kPitControlPort, 0x34);
        m.out8(kPitChannel0Port, uint8_t(count));
        m.out8(kPitChannel0Port, uint8_t(count >> 8));
    }

    uint16_t latched_count() {
        m.out8(kPitControlPort, 0x00);
        uint8_t low = m.in8(kPitChannel0Port);
        return uint16_t(low | m.in8(kPitChannel0Port) << 8);
    }

    // Hooks IRQ 0 with a handler that notes the time it runs and, unless
    // told otherwise, sends the end-of-interrupt.
    void hook_timer(bool send_eoi = true) {
        uint32_t code = m.register_code([this, send_eoi] {
            times.push_back(m.now());
            if (send_eoi) m.out8(kPicCommandPort, kPicNonSpecificEoi);
        });
        m.set_vector(8, FarPtr{m.flat_code_selector(), code});
    }

    Machine m;
    std::vector<Ticks> times;
};

}  // namespace vek::machine::testing
