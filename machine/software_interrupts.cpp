// Software interrupts: the DOS functions (INT 21h), the DPMI host (INT 31h)
// and the INT 61h vector service. All three vector services act on the one
// protected-mode vector table.
#include <string>

#include "machine/machine_impl.h"
#include "machine/service_costs.h"

namespace vek::machine {

using namespace layout;

namespace {

uint8_t ah(const Regs& r) { return uint8_t(r.eax >> 8); }
uint8_t al(const Regs& r) { return uint8_t(r.eax); }
uint8_t bl(const Regs& r) { return uint8_t(r.ebx); }
uint16_t low16(uint32_t v) { return uint16_t(v); }
void set_al(Regs& r, uint8_t v) { r.eax = (r.eax & ~0xFFu) | v; }
void set_ax(Regs& r, uint16_t v) { r.eax = (r.eax & ~0xFFFFu) | v; }

void fail(Regs& r, uint16_t code) {
    set_ax(r, code);
    r.carry = true;
}

constexpr uint16_t kDosInvalidFunction = 0x0001;
constexpr uint16_t kDosFileNotFound = 0x0002;
constexpr uint16_t kDosInvalidHandle = 0x0006;
constexpr uint16_t kDpmiUnsupported = 0x8001;
constexpr uint16_t kDpmiInvalidSelector = 0x8022;
constexpr uint32_t kMaxDosPath = 260;

// IRQ n's vector in protected mode: 08h-0Fh for the master controller,
// 70h-77h for the slave.
bool irq_vector(uint32_t irq, uint8_t& vector) {
    if (irq < 8) vector = uint8_t(kPicVectorBase + irq);
    else if (irq < 16) vector = uint8_t(0x70 + irq - 8);
    else return false;
    return true;
}

}  // namespace

void Machine::Impl::int86(uint8_t n, Regs& regs) {
    regs.carry = false;
    switch (n) {
        case 0x10: video_bios(regs); break;
        case 0x21: dos_function(regs); break;
        case 0x31: dpmi_function(regs); break;
        case 0x61: vector_service(regs); break;
        default: interrupt(n); break;  // through the vector table
    }
}

void Machine::Impl::dos_function(Regs& regs) {
    switch (ah(regs)) {
        case 0x02:  // character output (DL)
            dos->put_char(char(regs.edx));
            return;
        case 0x07:  // character input without echo
        case 0x08:
            set_al(regs, dos->getch());
            return;
        case 0x0B:  // input status: AL = FFh when a key waits
            set_al(regs, dos->kbhit() ? 0xFF : 0x00);
            return;
        case 0x25:  // set vector AL from DS:EDX
            spend(cost::kDosCall);
            vectors[al(regs)] = FarPtr{regs.ds, regs.edx};
            return;
        case 0x35:  // get vector AL into ES:EBX
            spend(cost::kDosCall);
            regs.es = vectors[al(regs)].selector;
            regs.ebx = vectors[al(regs)].offset;
            return;
        case 0x3D: {  // open DS:EDX (zero-terminated) for reading
            const Descriptor* d = descriptor(regs.ds);
            if (!d) return fail(regs, kDosFileNotFound);
            std::string path;
            for (uint32_t i = 0; i < kMaxDosPath; ++i) {
                char c = char(memory.r8(d->base + regs.edx + i));
                if (!c) break;
                path += c;
            }
            int32_t handle = dos->open(path);
            if (handle < 0) return fail(regs, kDosFileNotFound);
            set_ax(regs, uint16_t(handle));
            return;
        }
        case 0x3E:  // close BX
            if (dos->close(int32_t(low16(regs.ebx))) < 0) fail(regs, kDosInvalidHandle);
            return;
        case 0x3F: {  // read ECX bytes from BX into DS:EDX; EAX = bytes read
            const Descriptor* d = descriptor(regs.ds);
            int32_t got = d ? dos->read(int32_t(low16(regs.ebx)), d->base + regs.edx, regs.ecx) : -1;
            if (got < 0) return fail(regs, kDosInvalidHandle);
            regs.eax = uint32_t(got);
            return;
        }
        default:
            spend(cost::kDosCall);
            fail(regs, kDosInvalidFunction);
    }
}

void Machine::Impl::dpmi_function(Regs& regs) {
    spend(cost::kDpmiCall);
    switch (low16(regs.eax)) {
        case 0x0006: {  // segment base of BX into CX:DX
            const Descriptor* d = descriptor(low16(regs.ebx));
            if (!d) return fail(regs, kDpmiInvalidSelector);
            regs.ecx = (regs.ecx & ~0xFFFFu) | (d->base >> 16);
            regs.edx = (regs.edx & ~0xFFFFu) | (d->base & 0xFFFF);
            return;
        }
        case 0x0204:  // protected-mode vector BL into CX:EDX
            regs.ecx = (regs.ecx & ~0xFFFFu) | vectors[bl(regs)].selector;
            regs.edx = vectors[bl(regs)].offset;
            return;
        case 0x0205:  // set protected-mode vector BL from CX:EDX
            if (!descriptor(low16(regs.ecx))) return fail(regs, kDpmiInvalidSelector);
            vectors[bl(regs)] = FarPtr{low16(regs.ecx), regs.edx};
            return;
        default:
            fail(regs, kDpmiUnsupported);
    }
}

void Machine::Impl::vector_service(Regs& regs) {
    spend(cost::kVectorService);
    uint8_t vector = 0;
    switch (ah(regs)) {
        case 0x4A:  // handler of IRQ BX into CX:EDX
            if (!irq_vector(low16(regs.ebx), vector)) return fail(regs, 1);
            regs.ecx = (regs.ecx & ~0xFFFFu) | vectors[vector].selector;
            regs.edx = vectors[vector].offset;
            return;
        case 0x4B:  // handler of IRQ BX from CX:EDX
            if (!irq_vector(low16(regs.ebx), vector)) return fail(regs, 1);
            vectors[vector] = FarPtr{low16(regs.ecx), regs.edx};
            return;
        default:
            fail(regs, 1);
    }
}

}  // namespace vek::machine
