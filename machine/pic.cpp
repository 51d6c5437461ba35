/*
 * Tracks requests, interrupts in service and the mask as bit sets, and derives from them whether
 * an interrupt can be delivered. Acknowledging moves a request into service, and an
 * end-of-interrupt command takes it out again. Readiness is cached, so any change to the sets has
 * to be followed by update().
 */
#include "machine/pic.h"

#include <bit>

namespace vek::machine {

namespace {
// Lowest set bit = highest priority; 8 when none is set.
int highest_priority(uint8_t bits) { return bits ? std::countr_zero(bits) : 8; }
}  // namespace

bool Pic::would_accept(uint8_t irq) const {
    if (mask_ & (1u << irq)) return false;
    return int(irq) < highest_priority(in_service_);
}

void Pic::update() {
    // With no unmasked request the left side is 8, which is never below the right. An equal
    // priority blocks too: with IRQ 0 in service, a new IRQ 0 waits for the end-of-interrupt.
    ready_ = highest_priority(uint8_t(request_ & ~mask_)) < highest_priority(in_service_);
}

uint8_t Pic::acknowledge() {
    auto irq = uint8_t(highest_priority(uint8_t(request_ & ~mask_)));
    request_ &= uint8_t(~(1u << irq));
    in_service_ |= uint8_t(1u << irq);
    update();
    return irq;
}

uint8_t Pic::in8(uint16_t port, Ticks) {
    if (port == kPicDataPort) return mask_;
    return read_in_service_ ? in_service_ : request_;
}

void Pic::out8(uint16_t port, uint8_t value, Ticks) {
    if (port == kPicDataPort) {
        mask_ = value;
    } else if ((value & 0x18) == 0x00) {  // OCW2: end-of-interrupt commands
        uint8_t command = value & 0xE0;
        if (command == kPicNonSpecificEoi) {
            int irq = highest_priority(in_service_);
            if (irq < 8) in_service_ &= uint8_t(~(1u << irq));
        } else if (command == 0x60) {
            in_service_ &= uint8_t(~(1u << (value & 7)));
        }
    } else if ((value & 0x18) == 0x08) {  // OCW3: register to read
        if (value & 0x02) read_in_service_ = value & 0x01;
    }
    update();
}

}  // namespace vek::machine
