// The I/O port bus: 8- and 16-bit accesses dispatched by port to devices.
// An unmapped port reads all ones and ignores writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "machine/clock.h"
#include "machine/zeroed_buffer.h"

namespace vek::machine {

class PortDevice;

// Functions a device may give for one of its ports, which the bus then
// calls straight away instead of the device's general in8/out8/in16/out16
// with the port to tell apart (nullptr: the general one). Each must act
// exactly as the general function does for that port.
struct PortHandlers {
    uint8_t (*in8)(PortDevice& device, uint16_t port, Ticks now) = nullptr;
    void (*out8)(PortDevice& device, uint16_t port, uint8_t value, Ticks now) = nullptr;
    uint16_t (*in16)(PortDevice& device, uint16_t port, Ticks now) = nullptr;
    void (*out16)(PortDevice& device, uint16_t port, uint16_t value, Ticks now) = nullptr;
};

// A device on the bus. 'now' is the virtual time of the access; a device
// that renders or counts catches up to it before it answers.
class PortDevice {
  public:
    virtual ~PortDevice() = default;
    virtual uint8_t in8(uint16_t port, Ticks now) = 0;
    virtual void out8(uint16_t port, uint8_t value, Ticks now) = 0;
    // A 16-bit access to an 8-bit device is two byte accesses, low port first.
    virtual uint16_t in16(uint16_t port, Ticks now) {
        uint8_t lo = in8(port, now);
        return uint16_t(lo | in8(uint16_t(port + 1), now) << 8);
    }
    virtual void out16(uint16_t port, uint16_t value, Ticks now) {
        out8(port, uint8_t(value), now);
        out8(uint16_t(port + 1), uint8_t(value >> 8), now);
    }
    // The handlers for one of the device's ports, asked when it is mapped.
    virtual PortHandlers handlers(uint16_t /*port*/) { return {}; }
    // Byte reads of one port, 'count' of them in a row, the first at 'now'
    // and each one bus cycle after the one before, whose values the program
    // does not use (it passes time). A device whose reads of the port change
    // nothing may take them all in one call and return true, ending in the
    // state the reads one by one would leave; false (the default) leaves
    // them to be made one by one.
    virtual bool in8_repeated(uint16_t /*port*/, uint32_t /*count*/, Ticks /*now*/) { return false; }
    // A busy wait's rounds, each a byte write of 'value' to 'select_port'
    // and a byte read of 'read_port' one bus cycle later, the first round's
    // write at 'now' and each round two cycles after the one before, when
    // the round just before 'now' was the same. A device that can tell that
    // some of these rounds, at most 'most', read what that round read and
    // change nothing may take them in one call, ending in the state they
    // would leave, and return their number; 0 (the default) leaves them to
    // be made one by one.
    virtual uint64_t repeat_polls(uint16_t /*select_port*/, uint8_t /*value*/, uint16_t /*read_port*/,
                                  Ticks /*now*/, uint64_t /*most*/) {
        return 0;
    }
    // `count` pairs of accesses, one bus cycle each from `now` on: a 16-bit
    // write of `first_value + i` (16 bits, wrapping) to address_port, then
    // bytes[i] to data_port, as a card memory upload makes them. A device
    // may take the whole run at once, as long as it ends as the single
    // accesses would have left it.
    virtual void out_address_data_run(uint16_t address_port, uint16_t first_value, uint16_t data_port,
                                      const uint8_t* bytes, size_t count, Ticks now) {
        for (size_t i = 0; i < count; ++i) {
            out16(address_port, uint16_t(first_value + i), now + 2 * i);
            out8(data_port, bytes[i], now + 2 * i + 1);
        }
    }
};

class PortBus {
  public:
    // Ownership of a mapping: unmaps its ports when destroyed.
    class Handle {
      public:
        Handle() = default;
        Handle(PortBus* bus, uint16_t first, uint32_t count) : bus_(bus), first_(first), count_(count) {}
        Handle(Handle&& o) noexcept { *this = static_cast<Handle&&>(o); }
        Handle& operator=(Handle&& o) noexcept {
            if (this != &o) { reset(); bus_ = o.bus_; first_ = o.first_; count_ = o.count_; o.bus_ = nullptr; }
            return *this;
        }
        ~Handle() { reset(); }
        void reset() { if (bus_) bus_->unmap(first_, count_); bus_ = nullptr; }
      private:
        PortBus* bus_ = nullptr;
        uint16_t first_ = 0;
        uint32_t count_ = 0;
    };

    // Every port unmapped: an all-zero table has no device and no handlers.
    PortBus() : ports_(kPorts) {}

    [[nodiscard]] Handle map(uint16_t first, uint32_t count, PortDevice* device) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint16_t port = uint16_t(first + i);
            PortHandlers h = device->handlers(port);
            if (!h.in8) h.in8 = [](PortDevice& d, uint16_t p, Ticks now) { return d.in8(p, now); };
            if (!h.out8) h.out8 = [](PortDevice& d, uint16_t p, uint8_t v, Ticks now) { d.out8(p, v, now); };
            if (!h.in16) h.in16 = [](PortDevice& d, uint16_t p, Ticks now) { return d.in16(p, now); };
            if (!h.out16) h.out16 = [](PortDevice& d, uint16_t p, uint16_t v, Ticks now) { d.out16(p, v, now); };
            ports_[port] = Port{device, h};
        }
        return Handle(this, first, count);
    }
    void unmap(uint16_t first, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) ports_[uint16_t(first + i)] = Port{};
    }
    PortDevice* device_at(uint16_t port) const { return ports_[port].device; }

    uint8_t in8(uint16_t port, Ticks now) {
        const Port& p = ports_[port];
        return p.device ? p.handlers.in8(*p.device, port, now) : 0xFF;
    }
    void out8(uint16_t port, uint8_t v, Ticks now) {
        const Port& p = ports_[port];
        if (p.device) p.handlers.out8(*p.device, port, v, now);
    }
    uint16_t in16(uint16_t port, Ticks now) {
        const Port& p = ports_[port];
        return p.device ? p.handlers.in16(*p.device, port, now) : 0xFFFF;
    }
    void out16(uint16_t port, uint16_t v, Ticks now) {
        const Port& p = ports_[port];
        if (p.device) p.handlers.out16(*p.device, port, v, now);
    }
    // An unmapped port's reads change nothing.
    bool in8_repeated(uint16_t port, uint32_t count, Ticks now) {
        PortDevice* d = ports_[port].device;
        return !d || d->in8_repeated(port, count, now);
    }

  private:
    static constexpr size_t kPorts = 65536;
    struct Port {
        PortDevice* device = nullptr;
        PortHandlers handlers;
    };
    ZeroedBuffer<Port> ports_;
};

}  // namespace vek::machine
