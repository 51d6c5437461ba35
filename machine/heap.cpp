/*
 * Keeps its books in two maps apart from the memory it manages. A block moves from the free map to
 * the used one on allocate and back on release. No two free blocks touch, since release joins
 * neighbours on both sides.
 */
#include "machine/heap.h"

#include <iterator>

namespace vek::machine {

namespace {
constexpr uint32_t kAlignment = 16;
}

Heap::Heap(uint32_t first, uint32_t end) {
    // A range from 0x1001 starts at 0x1010.
    first = (first + kAlignment - 1) & ~(kAlignment - 1);
    if (end > first) free_[first] = end - first;
}

uint32_t Heap::allocate(uint32_t size) {
    if (size == 0) size = 1;  // like the C runtime: a distinct, usable block
    // Rounding up a size this near the top could wrap to 0.
    if (size > 0xFFFFFFFFu - kAlignment) return 0;
    size = (size + kAlignment - 1) & ~(kAlignment - 1);
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->second < size) continue;
        uint32_t address = it->first;
        uint32_t rest = it->second - size;
        free_.erase(it);
        if (rest) free_[address + size] = rest;
        used_[address] = size;
        return address;
    }
    return 0;
}

bool Heap::release(uint32_t address) {
    auto used = used_.find(address);
    if (used == used_.end()) return false;
    uint32_t size = used->second;
    used_.erase(used);
    // Only this next free block and the one before it can touch the released one.
    auto next = free_.lower_bound(address);
    if (next != free_.end() && address + size == next->first) {
        size += next->second;
        next = free_.erase(next);
    }
    if (next != free_.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == address) {
            prev->second += size;
            return true;
        }
    }
    free_[address] = size;
    return true;
}

uint32_t Heap::free_bytes() const {
    uint32_t total = 0;
    for (auto& [address, size] : free_) total += size;
    return total;
}

}  // namespace vek::machine
