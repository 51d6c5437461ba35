// Boot of the virtual PC and the Machine interface.
#include "machine/machine.h"

#include <algorithm>
#include <cstdio>

#include "machine/line_writer.h"
#include "machine/machine_impl.h"

namespace vek::machine {

using namespace layout;

namespace {

// Runs in Impl's initializer list, so a bad configuration throws before the memory is created. The
// command tail is checked here too, because build_psp_and_environment relies on its length
// fitting.
uint32_t checked_memory_size(const MachineConfig& config) {
    if (config.memory_size < kMinMemory || config.memory_size > kMaxMemory) {
        throw std::invalid_argument("the virtual PC's memory must be 16 to 64 MB");
    }
    if (config.command_tail.size() > kMaxCommandTail) {
        throw std::invalid_argument("the command tail is longer than DOS allows (126 characters)");
    }
    return config.memory_size;
}

}  // namespace

// Machine::impl_ is still null while this constructor runs, so nothing called from here with self
// may use a Machine method that goes through impl_. The bus and memory pointers are set first, as
// Machine's inline accessors read them directly.
Machine::Impl::Impl(Machine& machine, const MachineConfig& config)
    : self(machine), mode(config.mode), memory(checked_memory_size(config)), now(machine.now_) {
    self.bus_ = &bus;
    self.memory_ = &memory;
    build_psp_and_environment(config);

    // The layout is stacked upwards: environment, stack, code slots, then the heap. This needs
    // environment_size, so the environment must be built before this line. The floor is rounded up
    // to 4 KB: an environment ending at 0x2345 gives a floor of 0x3000. The stack grows down from
    // code_base, its first esp.
    uint32_t stack_floor = align_up(kEnvironmentAddress + environment_size, 0x1000);
    stack = Stack{kFlatDataSelector, 0, stack_floor + kStackSize, stack_floor, stack_floor + kStackSize};
    code_base = stack_floor + kStackSize;
    uint32_t code_end = code_base + kCodeSlots * kCodeSlotSize;

    // Slot 0 is the foreground program itself: not callable as a handler.
    code.emplace_back();
    program_code = running_code = code_base;
    // Every vector first points at this empty function, so an interrupt nobody has hooked simply
    // returns. The timer's vector is replaced after the fill, which would otherwise overwrite it.
    default_handler = add_code([] {});
    uint32_t bios_tick = add_code([this] { bios_timer_tick(); });
    vectors.fill(FarPtr{kFlatCodeSelector, default_handler});
    vectors[kPicVectorBase + kPitIrq] = FarPtr{kFlatCodeSelector, bios_tick};

    pic_ports = bus.map(kPicCommandPort, 2, &pic_access);
    pit_ports = bus.map(kPitChannel0Port, 4, &pit_access);
    pit.boot(kPitStandardCount, now);

    ConsoleOutput output = config.console;
    if (output == ConsoleOutput::Default) {
        output = mode == RunMode::RealTime ? ConsoleOutput::Host : ConsoleOutput::Capture;
    }
    console = output == ConsoleOutput::Host ? std::make_unique<Console>(stdout_line_writer())
                                            : std::make_unique<Console>();
    keyboard = std::make_unique<Keyboard>();
    KeyboardInput input = config.keyboard;
    if (input == KeyboardInput::Default) {
        input = mode == RunMode::RealTime ? KeyboardInput::Host : KeyboardInput::Script;
    }
    if (input == KeyboardInput::Host) keyboard->use_host_input();

    // The heap starts above the whole range of code slots, including those not yet used, so
    // functions registered later get addresses that no DOS allocation covers.
    dos = std::make_unique<Dos>(self, std::max(kLowestHeapAddress, code_end), memory.size());
    if (mode == RunMode::RealTime) pace_at = 0;
    refresh_attention();
}

void Machine::Impl::build_psp_and_environment(const MachineConfig& config) {
    // The environment: each string ended by a zero byte, an empty string last.
    uint32_t at = kEnvironmentAddress;
    // The entries A=1 and B=2 take 4 bytes each with their zero bytes, and the final zero makes
    // environment_size 9, so the selector's limit is 8. With no entries the size is 1 and the
    // limit 0.
    for (const std::string& entry : config.environment) {
        if (entry.empty()) continue;
        std::copy(entry.begin(), entry.end(), memory.at(at, uint32_t(entry.size())));
        at += uint32_t(entry.size());
        memory.w8(at++, 0);
    }
    memory.w8(at++, 0);
    environment_size = at - kEnvironmentAddress;

    memory.w8(kPspAddress + 0, 0xCD);  // INT 20h, as every PSP begins
    memory.w8(kPspAddress + 1, 0x20);
    memory.w16(kPspAddress + kPspEnvironmentSelector, kEnvironmentSelector);
    const std::string& tail = config.command_tail;
    memory.w8(kPspAddress + kPspCommandTail, uint8_t(tail.size()));
    // The range asked for is one byte longer than the tail: it covers the carriage return written
    // next and is not empty when the tail is. At the full 126 characters, the length byte, text
    // and carriage return fill 128 bytes.
    std::copy(tail.begin(), tail.end(), memory.at(kPspAddress + kPspCommandTail + 1, uint32_t(tail.size()) + 1));
    memory.w8(kPspAddress + kPspCommandTail + 1 + uint32_t(tail.size()), '\r');

    descriptors = {
        {kFlatCodeSelector, 0, 0xFFFFFFFF},
        {kFlatDataSelector, 0, 0xFFFFFFFF},
        {kPspSelector, kPspAddress, kPspSize - 1},
        {kEnvironmentSelector, kEnvironmentAddress, environment_size - 1},
    };
}

// An address is the slot's index times kCodeSlotSize above code_base, so removing or reordering
// entries in code would change what addresses already handed out refer to. The limit check keeps
// new addresses below the code_end reserved at boot.
uint32_t Machine::Impl::add_code(std::function<void()> fn) {
    if (code.size() >= kCodeSlots) throw MachineFault("no room left for more host code");
    if (!fn) throw std::invalid_argument("register_code needs a function");
    uint32_t address = code_base + uint32_t(code.size()) * kCodeSlotSize;
    code.push_back(std::move(fn));
    return address;
}

const Descriptor* Machine::Impl::descriptor(uint16_t selector) const {
    for (const Descriptor& d : descriptors) {
        if (d.selector == selector) return &d;
    }
    return nullptr;
}

// ---- Machine ------------------------------------------------------------------

Machine::Machine(const MachineConfig& config) : impl_(std::make_unique<Impl>(*this, config)) {}

// This body runs before impl_ is destroyed, so a held-back console line can still be drawn.
Machine::~Machine() {
    if (impl_->console) impl_->console->flush();
}

uint16_t Machine::flat_data_selector() const { return kFlatDataSelector; }
uint16_t Machine::flat_code_selector() const { return kFlatCodeSelector; }
uint16_t Machine::psp_selector() const { return kPspSelector; }
uint16_t Machine::current_ds() const { return impl_->ds; }

// Selector 0 is accepted without a descriptor, as the processor allows a null selector in DS. An
// unknown selector throws before ds is touched, so the old value stays.
void Machine::load_ds(uint16_t selector) {
    if (selector != 0 && !impl_->descriptor(selector)) {
        char text[80];
        std::snprintf(text, sizeof text, "general protection: loading DS with unknown selector %04X", selector);
        throw MachineFault(text);
    }
    impl_->ds = selector;
}

bool Machine::selector_base(uint16_t selector, uint32_t& base) const {
    const Descriptor* d = impl_->descriptor(selector);
    if (!d) return false;
    base = d->base;
    return true;
}

void Machine::after_access_slow() { impl_->after_access(); }

// A round is two accesses; the rounds end before the access after which
// the machine must look at its timer, pacing and interrupts.
void Machine::skip_steady_polls(uint16_t select_port, uint8_t value, uint16_t read_port) {
    // Leaves when not even one whole round fits, which also keeps the subtraction below from
    // wrapping when attention_at_ is 0 or already past. With now_ 100 and attention_at_ 107, most
    // is (107 - 100 - 1) / 2 = 3, so the clock reaches 106 at the latest and the next access
    // triggers the slow path on time.
    if (attention_at_ <= now_ + 2) return;
    PortDevice* device = bus_->device_at(read_port);
    // One device must own both ports, since only then can it tell whether writing the select port
    // again would change the next read.
    if (device == nullptr || device != bus_->device_at(select_port)) return;
    const uint64_t most = (attention_at_ - now_ - 1) / 2;
    now_ += 2 * device->repeat_polls(select_port, value, read_port, now_, most);
}

PortBus& Machine::ports() { return impl_->bus; }

void Machine::cli() {
    impl_->interrupt_flag = false;
    impl_->refresh_attention();
}

// The flag must be set before deliver_ready, and the attention time is worked out last, from the
// state the delivery leaves behind. Handlers can therefore run inside this call.
void Machine::sti() {
    impl_->interrupt_flag = true;
    impl_->catch_up();
    impl_->deliver_ready();
    impl_->refresh_attention();
}

bool Machine::interrupts_enabled() const { return impl_->interrupt_flag; }
uint32_t Machine::save_flags() const { return impl_->flags(); }

void Machine::restore_flags(uint32_t f) {
    // 0x200 is bit 9, the interrupt flag. Restoring it goes through sti, so a waiting interrupt
    // may be delivered before this returns.
    if (f & 0x200) {
        sti();
    } else {
        cli();
    }
}

void Machine::halt() { impl_->halt(); }
void Machine::spend(Ticks clocks) { impl_->spend(clocks); }

uint32_t Machine::esp() const { return impl_->stack.esp; }
uint16_t Machine::ss() const { return impl_->stack.ss; }
void Machine::push32(uint32_t value) { impl_->push32(value); }
uint32_t Machine::pop32() { return impl_->pop32(); }
void Machine::push_zeros32(uint32_t words) { impl_->push_zeros32(words); }
void Machine::drop32(uint32_t words) { impl_->drop32(words); }

// Both checks come before the current stack is saved, so a fault leaves everything as it was. The
// new esp is stored twice: as the moving pointer and as the top from which depth is measured.
void Machine::switch_stack(uint16_t ss, uint32_t esp, uint32_t floor) {
    const Descriptor* d = impl_->descriptor(ss);
    if (!d) {
        char text[80];
        std::snprintf(text, sizeof text, "stack switch to unknown selector %04X", ss);
        throw MachineFault(text);
    }
    if (esp < floor) throw MachineFault("stack switch to a stack pointer below its floor");
    impl_->saved_stacks.push_back(impl_->stack);
    impl_->stack = Impl::Stack{ss, d->base, esp, floor, esp};
}

// Switches nest and must be undone in reverse order. The caller has to name exactly the ss and esp
// that were left, so a skipped or doubled restore is caught here.
void Machine::restore_stack(uint16_t ss, uint32_t esp) {
    if (impl_->saved_stacks.empty()) throw MachineFault("stack restored with no stack switched away from");
    const Impl::Stack& saved = impl_->saved_stacks.back();
    if (saved.ss != ss || saved.esp != esp) {
        char text[128];
        std::snprintf(text, sizeof text, "stack restored to %04X:%08X, but it was switched away from %04X:%08X", ss,
                      esp, saved.ss, saved.esp);
        throw MachineFault(text);
    }
    // The copy must come before pop_back, because saved refers to the element being removed.
    impl_->stack = saved;
    impl_->saved_stacks.pop_back();
}

uint32_t Machine::max_switched_stack_depth() const { return impl_->max_switched_depth; }

uint32_t Machine::register_code(std::function<void()> fn) { return impl_->add_code(std::move(fn)); }

void Machine::call_as_interrupt(FarPtr target) {
    // pushf, then a far call: the handler's iret pops all three.
    uint32_t eip = impl_->running_code;
    // Flags, selector and return offset are pushed as 32-bit words, so an esp of 0x1000 becomes
    // 0x0FF4 on entry to the handler.
    impl_->push32(impl_->flags());
    impl_->push32(kFlatCodeSelector);
    impl_->push32(eip);
    impl_->run_code(target);
    impl_->return_from_interrupt(eip);
    // Another interrupt may have become ready while the handler ran with interrupts off. It is
    // delivered now if the flag is on again, rather than after the next port access.
    if (impl_->interrupt_flag && impl_->pic.ready()) impl_->deliver_ready();
    impl_->refresh_attention();
}

FarPtr Machine::vector(uint8_t n) const { return impl_->vectors[n]; }
void Machine::set_vector(uint8_t n, FarPtr handler) { impl_->vectors[n] = handler; }
void Machine::int86(uint8_t n, Regs& regs) { impl_->int86(n, regs); }

// Whoever holds the timer or the controller may change them.
Pit& Machine::pit() {
    impl_->need_attention();
    return impl_->pit;
}
Pic& Machine::pic() {
    impl_->need_attention();
    return impl_->pic;
}
Dos& Machine::dos() { return *impl_->dos; }
Console& Machine::console() { return *impl_->console; }
Keyboard& Machine::keyboard() { return *impl_->keyboard; }
RunMode Machine::mode() const { return impl_->mode; }

void Machine::set_pacer(std::shared_ptr<Pacer> pacer) {
    impl_->pacer = std::move(pacer);
    impl_->need_attention();
}

// Only the pointer is kept, so a device must be detached before it is destroyed. Attaching it
// twice has no further effect, which keeps sync_devices from advancing it twice.
void Machine::attach_timed_device(TimedDevice* device) {
    if (std::find(impl_->devices.begin(), impl_->devices.end(), device) == impl_->devices.end()) {
        impl_->devices.push_back(device);
    }
}

// Detaching a device that is not attached changes nothing.
void Machine::detach_timed_device(TimedDevice* device) {
    auto& devices = impl_->devices;
    devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
}

// Devices are advanced in the order they were attached.
void Machine::sync_devices() {
    for (TimedDevice* device : impl_->devices) device->advance_to(impl_->now);
}

}  // namespace vek::machine
