#include "fuzz/inputs.h"

#include <algorithm>
#include <exception>

#include "card/card_setup.h"
#include "fuzz/byte_reader.h"
#include "machine/machine.h"
#include "machine/memory_layout.h"

namespace vek::fuzz {

namespace {

using machine::Ticks;

constexpr uint16_t kCardBase = 0x240;
// The program stops once this much virtual time has passed: four of the
// BIOS clock's ticks and, with the timer at its fastest, some hundred
// thousand interrupts; most of a longer budget went to delivering them.
constexpr Ticks kTimeBudget = machine::kTimerInputHz / 4;
// Where the BIOS clock starts: this many of its ticks before midnight.
constexpr uint32_t kTicksBeforeMidnight = 4096;

// The program's bytes, with its port operand.
class Program : public ByteReader {
  public:
    using ByteReader::ByteReader;
    uint16_t port() {
        const uint8_t p = u8();
        switch (p >> 5) {
            case 0: return uint16_t(0x40 + (p & 3));
            case 1: return uint16_t(0x20 + (p & 1));
            case 2: case 3: return uint16_t(kCardBase + (p & 15));
            case 4: case 5: return uint16_t(kCardBase + 0x100 + (p & 15));
            case 6: return uint16_t(kCardBase + 0x102 + (p % 6));
            default: return u16();
        }
    }
};

// An interrupt can come when one is ready, or the timer counts and IRQ 0
// would be taken; halting without one is the program's fault, not the
// machine's.
bool interrupt_can_come(machine::Machine& m) {
    return m.pic().ready() || (m.pic().would_accept(0) && m.pit().next_event() != machine::kNever);
}

void run(Program& program, machine::Machine& m) {
    const Ticks start = m.now();
    while (!program.done() && m.now() - start < kTimeBudget) {
        const uint8_t op = program.u8();
        switch (op & 7) {
            case 0: {
                const uint16_t port = program.port();
                m.out8(port, program.u8());
                break;
            }
            case 1: (void)m.in8(program.port()); break;
            case 2: {
                const uint16_t port = program.port();
                m.out16(port, program.u16());
                break;
            }
            case 3: (void)m.in16(program.port()); break;
            case 4: {
                const uint16_t clocks = program.u16();
                // Within what is left of the budget: with a fast timer every
                // clock of it can bring an interrupt.
                const Ticks wanted = Ticks(clocks) << (program.u8() & 7);
                m.spend(std::min(wanted, kTimeBudget - (m.now() - start)));
                break;
            }
            case 5:
                if (program.u8() & 1) m.sti(); else m.cli();
                break;
            case 6:
                if (interrupt_can_come(m)) m.halt();
                break;
            default: {
                const uint8_t voice = program.u8();
                const uint8_t reg = program.u8();
                const uint16_t value = program.u16();
                m.out8(kCardBase + 0x102, voice);
                m.out8(kCardBase + 0x103, reg);
                m.out16(kCardBase + 0x104, value);
                break;
            }
        }
    }
    m.sync_devices();
}

}  // namespace

std::string port_input(std::span<const uint8_t> bytes) {
    machine::MachineConfig config;
    config.environment = {};
    config.memory_size = 16u << 20;
    config.console = machine::ConsoleOutput::Capture;
    config.keyboard = machine::KeyboardInput::Script;
    try {
        machine::Machine m(config);
        // The BIOS clock a few ticks before midnight, so that a short
        // program with a fast timer sees the day roll over.
        m.mem().w32(machine::layout::kBiosTickCount, machine::layout::kBiosTicksPerDay - kTicksBeforeMidnight);
        auto card = card::install_card(m, kCardBase);
        Program program(bytes);
        run(program, m);
        card->card().flush();
    } catch (const machine::MachineFault& fault) {
        const std::string what = fault.what();
        if (what.rfind("interrupt storm", 0) == 0) return {};
        return "machine fault: " + what;
    } catch (const std::exception& error) {
        return std::string("exception: ") + error.what();
    }
    return {};
}

}  // namespace vek::fuzz
