// A device for tests that records every port access made to it (port,
// width, direction, value) and answers reads from a device behind it, from
// a function the test gives, or with all ones.
//
//   RecordingPort rec(&card);                 // records, the card answers
//   auto handle = rec.attach(machine.ports(), 0x240, 0x10);
//   ...
//   EXPECT_EQ(rec.accesses()[0], PortAccess::out8(0x343, 0x4C));
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "machine/port_bus.h"

namespace vek::testing {

struct PortAccess {
    enum class Direction : uint8_t { In, Out };

    uint16_t port = 0;
    uint8_t width = 8;  // 8 or 16
    Direction direction = Direction::Out;
    uint16_t value = 0;  // written, or read back

    static PortAccess out8(uint16_t port, uint8_t v) { return {port, 8, Direction::Out, v}; }
    static PortAccess out16(uint16_t port, uint16_t v) { return {port, 16, Direction::Out, v}; }
    static PortAccess in8(uint16_t port, uint8_t v) { return {port, 8, Direction::In, v}; }
    static PortAccess in16(uint16_t port, uint16_t v) { return {port, 16, Direction::In, v}; }

    bool is_write() const { return direction == Direction::Out; }
    friend bool operator==(const PortAccess&, const PortAccess&) = default;
};

std::ostream& operator<<(std::ostream& os, const PortAccess& a);

class RecordingPort : public machine::PortDevice {
  public:
    // Reads a value of the given width (8 or 16) from a port.
    using Reader = std::function<uint16_t(uint16_t port, uint8_t width)>;

    explicit RecordingPort(machine::PortDevice* inner = nullptr) : inner_(inner) {}

    // Answers reads that no inner device answers.
    void set_reader(Reader reader) { reader_ = std::move(reader); }

    // Maps the recorder on count ports from first; unmapped again when the
    // handle goes.
    [[nodiscard]] machine::PortBus::Handle attach(machine::PortBus& bus, uint16_t first, uint32_t count) {
        return bus.map(first, count, this);
    }

    const std::vector<PortAccess>& accesses() const { return accesses_; }
    void clear() { accesses_.clear(); }
    // Only the accesses of one direction, or to one port.
    std::vector<PortAccess> writes() const;
    std::vector<PortAccess> reads() const;
    std::vector<PortAccess> to_port(uint16_t port) const;

    uint8_t in8(uint16_t port, machine::Ticks now) override;
    void out8(uint16_t port, uint8_t value, machine::Ticks now) override;
    uint16_t in16(uint16_t port, machine::Ticks now) override;
    void out16(uint16_t port, uint16_t value, machine::Ticks now) override;

  private:
    uint16_t answer(uint16_t port, uint8_t width, machine::Ticks now);

    machine::PortDevice* inner_;
    Reader reader_;
    std::vector<PortAccess> accesses_;
};

}  // namespace vek::testing
