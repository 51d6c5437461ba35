// The virtual PC: what the player program sees of DOS, the DPMI host, the
// BIOS, the 8254 timer, the 8259 interrupt controller and the I/O bus.
//
// Everything the engine and the driver do to the machine goes through this
// class: port input and output (each access is one bus cycle of virtual
// time, after which a due interrupt is delivered), the interrupt flag,
// software interrupts for the DOS, DPMI, video BIOS and vector services,
// the stack pointer, flat memory, and the host functions that stand for the
// program's interrupt handlers. The machine knows nothing of songs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/clock.h"
#include "machine/console.h"
#include "machine/dos.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/pacer.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/port_bus.h"

namespace vek::machine {

class Pit;
class Pic;
class Dos;
class Console;
class Keyboard;
class Pacer;

// A fault of the virtual machine (stack overflow, a handler address that
// does not exist, a memory access outside memory): the program cannot go on.
class MachineFault : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A protected-mode far pointer: selector and 32-bit offset.
struct FarPtr {
    uint16_t selector = 0;
    uint32_t offset = 0;
    friend bool operator==(const FarPtr&, const FarPtr&) = default;
};

// Registers for a software interrupt (INT 21h, 31h, 61h, 10h): in and out.
struct Regs {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0;
    uint16_t ds = 0, es = 0;
    bool carry = false;  // set on return when the service failed
};

enum class RunMode {
    RealTime,  // paced by a Pacer (the audio device, else the wall clock)
    Offline,   // as fast as the host can
    Scripted,  // tests: keys at virtual times, console captured
};

// Where the console's characters go.
enum class ConsoleOutput {
    Default,  // the host's standard output in real time, else captured
    Host,     // the host's standard output, redrawn only when a line changes
    Capture,  // kept: Console::captured() and Console::screen()
};

// Where the keyboard's keys come from.
enum class KeyboardInput {
    Default,  // the host's standard input in real time, else the script only
    Host,     // the host's standard input (raw terminal, Ctrl-C, end of input)
    Script,   // only keys scripted with Keyboard::script_key() or press()
};

struct MachineConfig {
    RunMode mode = RunMode::Offline;
    uint32_t memory_size = 64u << 20;  // flat memory, bytes, 16..64 MB
    // The DOS environment as NAME=value strings, in order (empty strings are
    // left out: one would end the block). Fill it from host_environment()
    // to pass the host's environment on.
    std::vector<std::string> environment;
    // The command tail as DOS keeps it (leading blank included), at most 126 characters.
    std::string command_tail;
    ConsoleOutput console = ConsoleOutput::Default;
    KeyboardInput keyboard = KeyboardInput::Default;
};

// The host's environment as DOS strings.
std::vector<std::string> host_environment();

class Machine {
  public:
    explicit Machine(const MachineConfig& config);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // ---- memory, selectors --------------------------------------------------
    Memory& mem() { return *memory_; }
    uint16_t flat_data_selector() const;  // base 0
    uint16_t flat_code_selector() const;  // base 0
    uint16_t psp_selector() const;        // the program segment prefix
    uint16_t current_ds() const;          // the data segment register
    void load_ds(uint16_t selector);
    // Base address of a selector through the descriptor table; false if unknown.
    bool selector_base(uint16_t selector, uint32_t& base) const;

    // ---- the I/O bus, as the CPU uses it ------------------------------------
    // Each access costs one bus cycle and may deliver a due interrupt after it.
    // They are inline wherever they are made: a call would cost about as
    // much as the access itself.
    [[gnu::always_inline]] uint8_t in8(uint16_t port) {
        const uint8_t value = bus_->in8(port, now_);
        after_access();
        return value;
    }
    [[gnu::always_inline]] void out8(uint16_t port, uint8_t value) {
        bus_->out8(port, value, now_);
        after_access();
    }
    [[gnu::always_inline]] uint16_t in16(uint16_t port) {
        const uint16_t value = bus_->in16(port, now_);
        after_access();
        return value;
    }
    [[gnu::always_inline]] void out16(uint16_t port, uint16_t value) {
        bus_->out16(port, value, now_);
        after_access();
    }
    // 'count' byte reads of a port in a row whose values are not used, as a
    // delay loop makes them: each one bus cycle, as in8. When no interrupt
    // or pacing step can fall among them and the device takes them in one
    // call, the clock passes them in one step.
    void in8_repeated(uint16_t port, uint32_t count) {
        if (now_ + count < attention_at_ && bus_->in8_repeated(port, count, now_)) [[likely]] {
            now_ += count;
            return;
        }
        for (uint32_t i = 0; i < count; ++i) (void)in8(port);
    }
    // A busy wait on a bit: writes 'value' to 'select_port' and reads
    // 'read_port', again and again, until a read has a bit of 'mask' set,
    // and returns that read. Each access is one bus cycle as out8 and in8
    // make it; rounds that the device can tell would read the same again,
    // with no interrupt or pacing step among them, pass in one step of the
    // clock.
    uint8_t poll_until_set(uint16_t select_port, uint8_t value, uint16_t read_port, uint8_t mask) {
        for (;;) {
            out8(select_port, value);
            const uint8_t read = in8(read_port);
            if (read & mask) return read;
            skip_steady_polls(select_port, value, read_port);
        }
    }
    // `count` pairs of out16(address_port, first_value + i) and
    // out8(data_port, bytes[i]), with the same cost and effect as those
    // single accesses; handed to the device whole when one device has both
    // ports and nothing needs the machine's attention meanwhile.
    void out_address_data_run(uint16_t address_port, uint16_t first_value, uint16_t data_port, const uint8_t* bytes,
                              size_t count) {
        PortDevice* device = bus_->device_at(address_port);
        if (device && device == bus_->device_at(data_port) && now_ + 2 * count < attention_at_) {
            device->out_address_data_run(address_port, first_value, data_port, bytes, count, now_);
            now_ += 2 * count;
            // A device that asked for attention meanwhile gets it now.
            if (now_ >= attention_at_) [[unlikely]] after_access_slow();
            return;
        }
        for (size_t i = 0; i < count; ++i) {
            out16(address_port, uint16_t(first_value + i));
            out8(data_port, bytes[i]);
        }
    }
    PortBus& ports();

    // ---- the CPU --------------------------------------------------------------
    void cli();
    void sti();  // delivers a due interrupt at once
    bool interrupts_enabled() const;
    uint32_t save_flags() const;     // pushf: the interrupt flag is bit 9
    void restore_flags(uint32_t f);  // popf: restores the interrupt flag
    // Waits for the next interrupt: virtual time jumps to the next device
    // event and the interrupt is delivered (enables interrupts, like sti;hlt).
    void halt();
    // The foreground is busy for the given time (a service, a computation):
    // the clock moves on and interrupts that fall due are delivered on the way,
    // each at the time it fell due.
    void spend(Ticks clocks);

    // ---- stacks ---------------------------------------------------------------
    uint32_t esp() const;
    uint16_t ss() const;
    void push32(uint32_t value);  // MachineFault below the stack's floor
    uint32_t pop32();
    // As many push32(0) / pop32() calls with the words popped dropped, in
    // one step where none of them faults (one by one where one does).
    void push_zeros32(uint32_t words);
    void drop32(uint32_t words);
    // Switch to another stack whose lowest usable address is floor; the
    // previous stack (and its floor) is remembered until restore_stack.
    void switch_stack(uint16_t ss, uint32_t esp, uint32_t floor);
    void restore_stack(uint16_t ss, uint32_t esp);
    // Deepest use (in bytes below the top it was switched to) of any stack
    // switched to with switch_stack since the machine started.
    uint32_t max_switched_stack_depth() const;

    // ---- host code ------------------------------------------------------------
    // Registers a host function as code at an address of the flat code
    // selector. A function used as an interrupt handler returns with iret.
    uint32_t register_code(std::function<void()> fn);
    // Calls the handler at target as an interrupt: flags pushed, then a far
    // call; the handler's iret pops both.
    void call_as_interrupt(FarPtr target);

    // ---- interrupts -----------------------------------------------------------
    // The protected-mode interrupt vector table.
    FarPtr vector(uint8_t n) const;
    void set_vector(uint8_t n, FarPtr handler);
    // A software interrupt: INT 10h (AH=01h cursor shape), INT 21h (25h, 35h,
    // and the services the driver uses), INT 31h (DPMI 0204h, 0205h, 0006h),
    // INT 61h (AH=4Ah get / 4Bh set the handler of IRQ BX).
    void int86(uint8_t n, Regs& regs);

    // ---- time and devices -----------------------------------------------------
    Ticks now() const { return now_; }
    Pit& pit();
    Pic& pic();
    Dos& dos();
    Console& console();
    Keyboard& keyboard();
    RunMode mode() const;
    // Time pacing in real-time mode (the audio device or the wall clock).
    void set_pacer(std::shared_ptr<Pacer> pacer);
    // A device that needs to hear about time (catch-up on jumps, next event).
    void attach_timed_device(TimedDevice* device);
    void detach_timed_device(TimedDevice* device);
    // Brings every timed device up to now (for instance before reading audio).
    void sync_devices();

  private:
    struct Impl;

    // The access took one bus cycle; at the attention time the timer, the
    // pacing and the interrupt controller are looked at.
    void after_access() {
        if (++now_ >= attention_at_) [[unlikely]] after_access_slow();
    }
    void after_access_slow();
    // The rounds of poll_until_set that the device takes at once.
    void skip_steady_polls(uint16_t select_port, uint8_t value, uint16_t read_port);

    // What a port access needs, kept here rather than in Impl so that the
    // engine's many accesses are inline: the clock, one device call and one
    // compare. attention_at_ is the earliest time at which an access must do
    // more: a timer event or a pacing step falls due, or 0 while an
    // interrupt is ready to be delivered; whatever changes one of those
    // brings it up to date.
    Ticks now_ = 0;
    Ticks attention_at_ = 0;
    PortBus* bus_ = nullptr;
    Memory* memory_ = nullptr;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vek::machine
