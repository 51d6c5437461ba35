// The fuzz programs' bytes read in order, a missing byte reading as 0, so
// that every input is a whole program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vek::fuzz {

class ByteReader {
  public:
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool done() const { return at_ >= bytes_.size(); }
    uint8_t u8() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
    // Low byte first.
    uint16_t u16() {
        const uint8_t low = u8();
        return uint16_t(low | u8() << 8);
    }

  private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

}  // namespace vek::fuzz
