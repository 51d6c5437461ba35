// The timer interrupt scheduler: hooking and unhooking the handler of
// interrupt 8, the handler itself (timekeeping, the previous handler's
// 65536-count rate, the next interval, the tick on the private stack) and the
// elapsed-time reading.
//
// The timer is reprogrammed on every interrupt so that an interrupt falls
// exactly on every tick: an interval is the rest of the way to the next tick,
// at most max_pit_count counts.
#include <cstddef>

#include "engine/engine.h"
#include "gf1/gf1.h"

namespace vek::engine {

namespace {

constexpr uint8_t kTimerInterrupt = 8;
constexpr uint16_t kPitChannel0 = 0x40;
constexpr uint16_t kPitControl = 0x43;
constexpr uint8_t kChannel0Rate = 0x34;   // channel 0, low then high byte, mode 2, binary
constexpr uint8_t kChannel0Latch = 0x00;  // channel 0, latch the count
constexpr uint16_t kPicCommand = 0x20;
constexpr uint8_t kNonSpecificEoi = 0x20;
constexpr uint32_t kStandardCount = 65536;
// Bits 16-23 of bios_accumulator: a full 65536 counts have passed.
constexpr uint32_t kAccumulatorCarry = 0x00FF0000;

// Vector services.
constexpr uint8_t kDpmiInterrupt = 0x31;
constexpr uint32_t kDpmiGetVector = 0x0204;
constexpr uint32_t kDpmiSetVector = 0x0205;
constexpr uint8_t kDosInterrupt = 0x21;
constexpr uint32_t kDosGetTimerVector = 0x3500 | kTimerInterrupt;
constexpr uint32_t kDosSetTimerVector = 0x2500 | kTimerInterrupt;
constexpr uint8_t kVectorServiceInterrupt = 0x61;
constexpr uint32_t kServiceGetHandler = 0x4A00;  // AH = 4Ah
constexpr uint32_t kServiceSetHandler = 0x4B00;  // AH = 4Bh
constexpr uint32_t kTimerIrq = 0;

// What the handler saves: eight general registers and DS, ES, FS, GS.
constexpr uint32_t kSavedRegisters = 12;
// The tick's own use of the private stack, reserved as one frame.
constexpr uint32_t kTickFrameWords = 128 / 4;

void program_channel0(machine::Machine& m, uint32_t count) {
    m.out8(kPitControl, kChannel0Rate);
    m.out8(kPitChannel0, uint8_t(count));       // 65536 goes out as 0, 0
    m.out8(kPitChannel0, uint8_t(count >> 8));
}

// Hooks handler on interrupt 8 with the vector service of the timer mode.
void set_timer_vector(machine::Machine& m, uint8_t mode, const FarPointer& handler) {
    machine::Regs r;
    switch (mode) {
        case kTimerDpmi:
            r.eax = kDpmiSetVector;
            r.ebx = kTimerInterrupt;
            r.ecx = handler.selector;
            r.edx = handler.offset;
            m.int86(kDpmiInterrupt, r);
            break;
        case kTimerDos:
            r.eax = kDosSetTimerVector;
            r.ds = handler.selector;
            r.edx = handler.offset;
            m.int86(kDosInterrupt, r);
            break;
        case kTimerInt61:
            r.eax = kServiceSetHandler;
            r.ebx = kTimerIrq;
            r.ecx = handler.selector;
            r.edx = handler.offset;
            m.int86(kVectorServiceInterrupt, r);
            break;
        default:
            break;
    }
}

// The handler now on interrupt 8 as the timer mode's service reports it.
FarPointer get_timer_vector(machine::Machine& m, uint8_t mode) {
    machine::Regs r;
    switch (mode) {
        case kTimerDpmi:
            r.eax = kDpmiGetVector;
            r.ebx = kTimerInterrupt;
            m.int86(kDpmiInterrupt, r);
            return {r.edx, uint16_t(r.ecx)};
        case kTimerDos:
            r.eax = kDosGetTimerVector;
            m.int86(kDosInterrupt, r);
            return {r.ebx, r.es};
        case kTimerInt61:
            r.eax = kServiceGetHandler;
            r.ebx = kTimerIrq;
            m.int86(kVectorServiceInterrupt, r);
            return {r.edx, uint16_t(r.ecx)};
        default:
            return {0, 0};
    }
}

bool hooks_timer(uint8_t mode) { return mode == kTimerDpmi || mode == kTimerDos || mode == kTimerInt61; }

}  // namespace

void Engine::install_timer() {
    StateBlock& s = state();
    s.data_selector = machine_.current_ds();
    s.tick_remaining = 0;
    s.bios_accumulator = 0;
    s.in_tick = 0;
    s.pit_count = kStandardCount;
    // -(65536 + tick_period): the first interrupt comes after 65536 counts
    // and runs the first tick; the time reaches 0 one period later.
    s.time_counter = 0xFFFF0000u - s.tick_period;

    if (hooks_timer(s.timer_mode)) {
        s.old_timer_vector = get_timer_vector(machine_, s.timer_mode);
        set_timer_vector(machine_, s.timer_mode, {timer_handler_offset_, machine_.flat_code_selector()});
    }
    program_channel0(machine_, s.pit_count);
}

void Engine::remove_timer() {
    const StateBlock& s = state();
    if (hooks_timer(s.timer_mode)) set_timer_vector(machine_, s.timer_mode, s.old_timer_vector);
    program_channel0(machine_, kStandardCount);
}

void Engine::timer_handler() {
    machine::Machine& m = machine_;

    // The machine keeps no general registers of ours, so their slots are
    // placeholders; DS is the one the handler changes and puts back.
    const uint16_t interrupted_ds = m.current_ds();
    m.push_zeros32(kSavedRegisters - 4);
    m.push32(interrupted_ds);
    m.push_zeros32(3);  // ES, FS, GS
    StateBlock& s = state();
    m.load_ds(s.data_selector);

    s.time_counter += s.pit_count;
    s.bios_accumulator += s.pit_count;

    if (s.bios_accumulator & kAccumulatorCarry) {
        s.bios_accumulator &= ~kAccumulatorCarry;
        m.call_as_interrupt({s.old_timer_vector.selector, s.old_timer_vector.offset});
    }

    m.out8(kPicCommand, kNonSpecificEoi);

    // The tick is due when the interval that has just ended reached it, and
    // only then: after a tempo change the rest of the way can equal the new
    // period without the tick being there yet.
    const bool tick_due = interval_reaches_tick(s);
    if (tick_due) {
        s.tick_remaining = s.tick_period;
    } else {
        s.tick_remaining -= s.max_pit_count;
    }
    s.pit_count = s.tick_remaining < s.max_pit_count ? s.tick_remaining : s.max_pit_count;
    program_channel0(m, s.pit_count);

    if (tick_due && s.in_tick == 0) {
        s.in_tick = 1;
        s.saved_stack_esp = m.esp();
        s.saved_stack_ss = m.ss();
        const uint32_t stack_floor = state_pointer_ + uint32_t(offsetof(StateBlock, private_stack));
        m.switch_stack(s.data_selector, stack_floor + uint32_t(sizeof s.private_stack), stack_floor);
        m.push_zeros32(kTickFrameWords);
        m.sti();
        gf1::gf1_voice_update(*this);
        player_tick();
        m.cli();
        m.drop32(kTickFrameWords);
        m.restore_stack(s.saved_stack_ss, s.saved_stack_esp);
        s.in_tick = 0;
    }

    m.drop32(3);
    const uint16_t ds = uint16_t(m.pop32());
    m.drop32(kSavedRegisters - 4);
    m.load_ds(ds);
}

uint32_t Engine::player_get_time() {
    machine::Machine& m = machine_;
    const uint32_t flags = m.save_flags();
    m.cli();
    m.out8(kPitControl, kChannel0Latch);
    const uint8_t low = m.in8(kPitChannel0);
    const uint8_t high = m.in8(kPitChannel0);
    const StateBlock& s = state();
    const uint32_t time = s.time_counter + s.pit_count - uint32_t(low | high << 8);
    m.restore_flags(flags);
    return time;
}

}  // namespace vek::engine
