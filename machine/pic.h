// The 8259 programmable interrupt controller, master only (ports 20h/21h).
//
// Devices raise interrupt lines (edge: the request latches in the request
// register). The CPU acknowledges the highest-priority request that is not
// masked and not blocked by an equal or higher one in service; the handler
// ends it with an end-of-interrupt command.
//
//   port 20h write: 20h non-specific EOI, 60h+n specific EOI of IRQ n,
//                   0Ah / 0Bh select reading the request / in-service register
//                   (initialisation words, bit 4 set, are not supported: ignored)
//   port 20h read:  request or in-service register, as selected
//   port 21h:       mask register (a set bit masks that IRQ)
#pragma once

#include <cstdint>

#include "machine/port_bus.h"

namespace vek::machine {

inline constexpr uint16_t kPicCommandPort = 0x20;
inline constexpr uint16_t kPicDataPort = 0x21;
inline constexpr uint8_t kPicNonSpecificEoi = 0x20;
inline constexpr uint8_t kPicVectorBase = 0x08;  // IRQ 0..7 -> INT 08h..0Fh
// Only the timer is unmasked at boot: no other device here has a handler.
inline constexpr uint8_t kPicBootMask = 0xFE;

class Pic : public PortDevice {
  public:
    Pic() { update(); }

    // A device's interrupt line: the request latches until acknowledged.
    void raise(uint8_t irq) { request_ |= uint8_t(1u << irq); update(); }

    // True when a request could be delivered now (interrupt flag aside).
    bool ready() const { return ready_; }
    // True when a request of this IRQ would be delivered (not masked, nothing
    // of equal or higher priority in service).
    bool would_accept(uint8_t irq) const;
    // INTA: takes the highest-priority ready request into service; returns
    // its IRQ. Call only when ready().
    uint8_t acknowledge();
    uint8_t vector_of(uint8_t irq) const { return uint8_t(kPicVectorBase + irq); }

    uint8_t request() const { return request_; }
    uint8_t in_service() const { return in_service_; }
    uint8_t mask() const { return mask_; }

    uint8_t in8(uint16_t port, Ticks now) override;
    void out8(uint16_t port, uint8_t value, Ticks now) override;

  private:
    void update();

    uint8_t request_ = 0;
    uint8_t in_service_ = 0;
    uint8_t mask_ = kPicBootMask;
    bool read_in_service_ = false;
    bool ready_ = false;
};

}  // namespace vek::machine
