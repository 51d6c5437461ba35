// The inside of the virtual PC, shared by the files that implement Machine.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "machine/console.h"
#include "machine/dos.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/memory_layout.h"
#include "machine/pacer.h"
#include "machine/pic.h"
#include "machine/pit.h"

namespace vek::machine {

struct Descriptor {
    uint16_t selector;
    uint32_t base;
    uint32_t limit;
};

struct Machine::Impl {
    Impl(Machine& self, const MachineConfig& config);

    // ---- boot (machine.cpp) ---------------------------------------------------
    void build_psp_and_environment(const MachineConfig& config);
    const Descriptor* descriptor(uint16_t selector) const;
    uint32_t add_code(std::function<void()> fn);

    // ---- the CPU (cpu.cpp) ----------------------------------------------------
    // After a bus access that reached the attention time: a due timer
    // period and a ready interrupt are dealt with at once.
    void after_access() {
        if (now >= pit.next_event() || now >= pace_at) catch_up();
        if (interrupt_flag && pic.ready()) deliver_ready();
        refresh_attention();
    }
    // Brings the machine's attention time up to date with the timer, the
    // pacing, the interrupt flag and the controller.
    void refresh_attention() {
        self.attention_at_ = interrupt_flag && pic.ready() ? 0 : std::min(pit.next_event(), pace_at);
    }
    // The next access looks at everything (after a change that
    // refresh_attention would see, made where it cannot be called).
    void need_attention() { self.attention_at_ = 0; }
    void catch_up();             // timer requests and pacing up to now
    void deliver_ready();        // delivers ready interrupts while IF is set
    void interrupt(uint8_t vector);  // INT n: frame pushed, IF cleared, handler, iret
    void run_code(FarPtr target);
    void return_from_interrupt(uint32_t expected_eip);
    Ticks next_interrupt_due();  // earliest time an interrupt could be delivered
    // Advances devices whose events have come; false when one named an event
    // that does not move on (it would hang the machine).
    void advance_due_devices(bool all);
    void pace();
    void spend(Ticks clocks);
    void halt();
    // Inline: the timer handler pushes and pops some ninety words a tick.
    void push32(uint32_t value) {
        if (uint64_t(stack.esp) < uint64_t(stack.floor) + 4) stack_overflow();
        stack.esp -= 4;
        memory.w32(stack.base + stack.esp, value);
        if (!saved_stacks.empty()) max_switched_depth = std::max(max_switched_depth, stack.top - stack.esp);
    }
    uint32_t pop32() {
        if (uint64_t(stack.esp) + 4 > stack.top) stack_underflow();
        const uint32_t value = memory.r32(stack.base + stack.esp);
        stack.esp += 4;
        return value;
    }
    void push_zeros32(uint32_t words) {
        const uint32_t bytes = 4 * words;
        const uint32_t low = stack.base + (stack.esp - bytes);
        if (uint64_t(stack.esp) < uint64_t(stack.floor) + bytes || uint64_t(stack.base) + stack.esp > UINT32_MAX ||
            !memory.holds(low, bytes)) {
            for (uint32_t i = 0; i < words; ++i) push32(0);  // faults where that push would
            return;
        }
        std::memset(memory.at(low, bytes), 0, bytes);
        stack.esp -= bytes;
        if (!saved_stacks.empty()) max_switched_depth = std::max(max_switched_depth, stack.top - stack.esp);
    }
    void drop32(uint32_t words) {
        const uint32_t bytes = 4 * words;
        if (uint64_t(stack.esp) + bytes > stack.top || uint64_t(stack.base) + stack.esp + bytes > UINT32_MAX + uint64_t(1) ||
            !memory.holds(stack.base + stack.esp, bytes)) {
            for (uint32_t i = 0; i < words; ++i) pop32();
            return;
        }
        stack.esp += bytes;
    }
    [[noreturn]] void stack_overflow() const;
    [[noreturn]] void stack_underflow() const;
    uint32_t flags() const { return 0x0002u | (interrupt_flag ? 0x0200u : 0u); }

    // ---- software interrupts (software_interrupts.cpp, bios.cpp) ---------------
    void int86(uint8_t n, Regs& regs);
    void dos_function(Regs& regs);
    void dpmi_function(Regs& regs);
    void vector_service(Regs& regs);
    void video_bios(Regs& regs);
    void bios_timer_tick();

    Machine& self;
    RunMode mode;
    Memory memory;
    PortBus bus;
    Ticks& now;  // the machine's clock

    Pic pic;
    Pit pit{pic};
    // The controller's and the timer's ports: an access to them may change
    // when the next interrupt comes, so the machine looks after it.
    class SystemPorts : public PortDevice {
      public:
        SystemPorts(Impl& impl, PortDevice& device) : impl_(impl), device_(device) {}
        uint8_t in8(uint16_t port, Ticks now) override {
            impl_.need_attention();
            return device_.in8(port, now);
        }
        void out8(uint16_t port, uint8_t value, Ticks now) override {
            impl_.need_attention();
            device_.out8(port, value, now);
        }
      private:
        Impl& impl_;
        PortDevice& device_;
    };
    SystemPorts pic_access{*this, pic}, pit_access{*this, pit};
    PortBus::Handle pic_ports, pit_ports;

    // CPU state
    bool interrupt_flag = true;
    uint16_t ds = layout::kFlatDataSelector;
    std::array<FarPtr, 256> vectors{};

    // Stacks: the current one, and those switched away from.
    struct Stack {
        uint16_t ss;
        uint32_t base, esp, floor, top;
    };
    Stack stack{};
    std::vector<Stack> saved_stacks;
    uint32_t max_switched_depth = 0;

    // Host code: functions by code address (a deque keeps them in place
    // while they run and others are registered).
    std::deque<std::function<void()>> code;
    uint32_t code_base = 0;
    uint32_t running_code = 0;  // code address pushed as the interrupted EIP
    uint32_t program_code = 0;  // the foreground program's own code
    uint32_t default_handler = 0;

    std::vector<Descriptor> descriptors;
    uint32_t environment_size = 0;

    std::vector<TimedDevice*> devices;
    std::shared_ptr<Pacer> pacer;
    Ticks pace_at = kNever;

    std::unique_ptr<Console> console;
    std::unique_ptr<Keyboard> keyboard;
    std::unique_ptr<Dos> dos;
};

}  // namespace vek::machine
