// The CPU of the virtual PC as the program sees it: the interrupt flag,
// interrupt delivery through the vector table, the stack, and the passing
// of time while the foreground works or waits.
#include <algorithm>
#include <cstdio>

#include "machine/machine_impl.h"
#include "machine/wall_clock_pacer.h"

namespace vek::machine {

namespace {

// Real-time pacing is looked at about once per millisecond of virtual time.
constexpr Ticks kPaceStep = kTimerInputHz / 1000;
// An interrupt that is due again whenever its handler returns leaves the
// interrupted code no time at all: a real PC stalls there for ever. A ready
// interrupt is delivered once or twice in a row in any working program.
constexpr uint32_t kMostBackToBackInterrupts = 65536;

[[noreturn]] void fault(const char* format, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
    char text[192];
    std::snprintf(text, sizeof text, format, a, b, c);
    throw MachineFault(text);
}

}  // namespace

void Machine::Impl::catch_up() {
    if (now >= pit.next_event()) pit.advance_to(now);
    if (now >= pace_at) pace();
    refresh_attention();
}

void Machine::Impl::pace() {
    if (mode != RunMode::RealTime) return;
    if (!pacer) pacer = std::make_shared<WallClockPacer>();
    pacer->pace(now);
    pace_at = now + kPaceStep;
}

void Machine::Impl::deliver_ready() {
    uint32_t delivered = 0;
    while (interrupt_flag && pic.ready()) {
        uint8_t irq = pic.acknowledge();
        if (++delivered > kMostBackToBackInterrupts) {
            fault("interrupt storm: IRQ %u fell due again before its handler returned, %u times in a row, "
                  "so the interrupted code never runs (a timer period shorter than the handler)",
                  irq, kMostBackToBackInterrupts);
        }
        interrupt(pic.vector_of(irq));
        if (now >= pit.next_event()) pit.advance_to(now);
    }
    refresh_attention();
}

void Machine::Impl::interrupt(uint8_t vector) {
    uint32_t eip = running_code;
    push32(flags());
    push32(layout::kFlatCodeSelector);
    push32(eip);
    interrupt_flag = false;
    run_code(vectors[vector]);
    return_from_interrupt(eip);
}

void Machine::Impl::run_code(FarPtr target) {
    uint32_t slot = target.offset - code_base;
    uint32_t index = slot / layout::kCodeSlotSize;
    if (target.selector != layout::kFlatCodeSelector || target.offset < code_base ||
        slot % layout::kCodeSlotSize != 0 || index >= code.size() || !code[index]) {
        fault("call to %04X:%08X: no code there", target.selector, target.offset);
    }
    struct Running {
        uint32_t& current;
        uint32_t saved;
        ~Running() { current = saved; }
    } running{running_code, running_code};
    running_code = target.offset;
    code[index]();
}

void Machine::Impl::return_from_interrupt(uint32_t expected_eip) {
    uint32_t eip = pop32();
    uint32_t cs = pop32();
    uint32_t eflags = pop32();
    if (eip != expected_eip || cs != layout::kFlatCodeSelector) {
        fault("interrupt return to %04X:%08X instead of %08X: the handler left its stack unbalanced", cs, eip,
              expected_eip);
    }
    interrupt_flag = eflags & 0x200;
    refresh_attention();
}

Ticks Machine::Impl::next_interrupt_due() {
    if (pic.ready()) return now;
    Ticks due = pic.would_accept(kPitIrq) ? pit.next_event() : kNever;
    for (TimedDevice* device : devices) due = std::min(due, device->next_event());
    return due;
}

void Machine::Impl::advance_due_devices(bool all) {
    if (now >= pit.next_event()) pit.advance_to(now);
    for (TimedDevice* device : devices) {
        if (!all && device->next_event() > now) continue;
        device->advance_to(now);
        if (device->next_event() <= now) {
            fault("a timed device still names an event at or before now (%u) after catching up to it: "
                  "the machine would wait forever",
                  uint32_t(now));
        }
    }
}

void Machine::Impl::spend(Ticks clocks) {
    // The foreground needs 'clocks' of its own; handlers that run on the way
    // delay its end by the time they take.
    Ticks end = now + clocks;
    while (interrupt_flag) {
        Ticks due = next_interrupt_due();
        if (due > end) break;
        if (due > now) now = due;
        Ticks handlers_start = now;
        advance_due_devices(false);
        if (now >= pace_at) pace();
        deliver_ready();
        end += now - handlers_start;
    }
    now = end;
    catch_up();  // brings the attention time up to date as well
}

void Machine::Impl::halt() {
    interrupt_flag = true;
    catch_up();
    if (pic.ready()) {
        deliver_ready();
        return;
    }
    for (;;) {
        Ticks due = next_interrupt_due();
        if (due == kNever) {
            throw MachineFault("halt with no interrupt that can come: the timer is stopped, or IRQ 0 "
                               "is masked or still in service, and no device has an event");
        }
        if (due > now) now = due;
        advance_due_devices(true);
        pace();
        if (pic.ready()) {
            deliver_ready();
            return;
        }
    }
}

void Machine::Impl::stack_overflow() const {
    fault("stack overflow: push at %04X:%08X, below the stack's floor %08X", stack.ss, stack.esp - 4, stack.floor);
}

void Machine::Impl::stack_underflow() const {
    fault("stack underflow: pop at %04X:%08X, above the stack's top %08X", stack.ss, stack.esp, stack.top);
}

}  // namespace vek::machine
