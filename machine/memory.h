// Flat memory of the virtual PC, addressed by 32-bit linear addresses.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

namespace vek::machine {

void throw_memory_fault(uint32_t address, uint32_t length);

class Memory {
  public:
    explicit Memory(uint32_t size);
    ~Memory();
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    uint32_t size() const { return size_; }

    // Host view of [address, address + length); a MachineFault when any of
    // it lies outside memory.
    uint8_t* at(uint32_t address, uint32_t length = 1) {
        if (uint64_t(address) + length > size_) throw_memory_fault(address, length);
        return data_ + address;
    }
    const uint8_t* at(uint32_t address, uint32_t length = 1) const {
        if (uint64_t(address) + length > size_) throw_memory_fault(address, length);
        return data_ + address;
    }

    uint8_t r8(uint32_t a) const { return *at(a, 1); }
    uint16_t r16(uint32_t a) const { uint16_t v; std::memcpy(&v, at(a, 2), 2); return v; }
    uint32_t r32(uint32_t a) const { uint32_t v; std::memcpy(&v, at(a, 4), 4); return v; }
    void w8(uint32_t a, uint8_t v) { *at(a, 1) = v; }
    void w16(uint32_t a, uint16_t v) { std::memcpy(at(a, 2), &v, 2); }
    void w32(uint32_t a, uint32_t v) { std::memcpy(at(a, 4), &v, 4); }

    // A typed view of a packed record at a linear address.
    template <class T>
    T& ref(uint32_t address) { return *reinterpret_cast<T*>(at(address, sizeof(T))); }

  private:
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
};

}  // namespace vek::machine
