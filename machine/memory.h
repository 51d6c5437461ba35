// Flat memory of the virtual PC, addressed by 32-bit linear addresses.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#if VEK_GUARDED_MEMORY
#include <array>
#include <initializer_list>
#endif

namespace vek::machine {

void throw_memory_fault(uint32_t address, uint32_t length);
#if VEK_GUARDED_MEMORY
void throw_guard_fault(uint32_t address, uint32_t length);
#endif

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
        check(address, length);
        return data_ + address;
    }
    const uint8_t* at(uint32_t address, uint32_t length = 1) const {
        check(address, length);
        return data_ + address;
    }

    // Whether [address, address + length) may be accessed (at() would not fault).
    bool holds(uint32_t address, uint32_t length) const {
        if (uint64_t(address) + length > size_) return false;
#if VEK_GUARDED_MEMORY
        if (open_ranges_ != 0 && !open(address, length)) return false;
#endif
        return true;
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

#if VEK_GUARDED_MEMORY
    // Builds for fuzzing and sanitizers only: while a guard is set, memory
    // outside its open ranges is guarded, and an access that does not lie
    // wholly within one open range is a MachineFault, as one outside memory
    // is. So a stray read that stays inside memory, say from the module
    // image into the state block, shows as a fault.
    struct Range {
        uint32_t begin = 0, end = 0;  // [begin, end)
    };
    static constexpr size_t kMaxOpenRanges = 8;
    void set_guard(std::initializer_list<Range> open);
    void clear_guard() { open_ranges_ = 0; }
#endif

  private:
    void check(uint32_t address, uint32_t length) const {
        if (uint64_t(address) + length > size_) throw_memory_fault(address, length);
#if VEK_GUARDED_MEMORY
        if (open_ranges_ != 0 && !open(address, length)) throw_guard_fault(address, length);
#endif
    }

    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
#if VEK_GUARDED_MEMORY
    bool open(uint32_t address, uint32_t length) const {
        for (size_t i = 0; i < open_ranges_; ++i)
            if (address >= open_[i].begin && uint64_t(address) + length <= open_[i].end) return true;
        return false;
    }
    std::array<Range, kMaxOpenRanges> open_{};
    size_t open_ranges_ = 0;
#endif
};

}  // namespace vek::machine
