/*
 * Logs each port access and passes it on to the inner device if there is one. Reads go through
 * answer first, because the log needs the value; writes are logged first and then forwarded. The
 * filters return copies in the order of access, so they stay valid after clear.
 */
#include "support/recording_port.h"

#include <iomanip>

namespace vek::testing {

std::ostream& operator<<(std::ostream& os, const PortAccess& a) {
    // Hex and uppercase stick to a stream, so the caller's flags are put back at the end. An 8-bit
    // write prints as out8(0x343 <- 0x4C).
    const std::ios::fmtflags flags = os.flags();
    os << (a.is_write() ? "out" : "in") << int(a.width) << "(0x" << std::hex << std::uppercase << a.port
       << (a.is_write() ? " <- 0x" : " -> 0x") << a.value << ")";
    os.flags(flags);
    return os;
}

std::vector<PortAccess> RecordingPort::writes() const {
    std::vector<PortAccess> out;
    for (const PortAccess& a : accesses_) if (a.is_write()) out.push_back(a);
    return out;
}

std::vector<PortAccess> RecordingPort::reads() const {
    std::vector<PortAccess> out;
    for (const PortAccess& a : accesses_) if (!a.is_write()) out.push_back(a);
    return out;
}

std::vector<PortAccess> RecordingPort::to_port(uint16_t port) const {
    std::vector<PortAccess> out;
    for (const PortAccess& a : accesses_) if (a.port == port) out.push_back(a);
    return out;
}

// The inner device comes before the reader, which is not asked while one is set.
uint16_t RecordingPort::answer(uint16_t port, uint8_t width, machine::Ticks now) {
    if (inner_) return width == 8 ? inner_->in8(port, now) : inner_->in16(port, now);
    if (reader_) return reader_(port, width);
    return width == 8 ? 0xFF : 0xFFFF;
}

uint8_t RecordingPort::in8(uint16_t port, machine::Ticks now) {
    // A reader returns 16 bits even for width 8; the cast keeps the low byte, for the log and the
    // caller alike.
    const uint8_t v = uint8_t(answer(port, 8, now));
    accesses_.push_back(PortAccess::in8(port, v));
    return v;
}

void RecordingPort::out8(uint16_t port, uint8_t value, machine::Ticks now) {
    accesses_.push_back(PortAccess::out8(port, value));
    if (inner_) inner_->out8(port, value, now);
}

uint16_t RecordingPort::in16(uint16_t port, machine::Ticks now) {
    const uint16_t v = answer(port, 16, now);
    accesses_.push_back(PortAccess::in16(port, v));
    return v;
}

void RecordingPort::out16(uint16_t port, uint16_t value, machine::Ticks now) {
    accesses_.push_back(PortAccess::out16(port, value));
    if (inner_) inner_->out16(port, value, now);
}

}  // namespace vek::testing
