// The runtime's heap in flat memory: first fit over a free list, blocks
// aligned to 16 bytes, neighbours merged on release.
#pragma once

#include <cstdint>
#include <map>

namespace vek::machine {

class Heap {
  public:
    Heap(uint32_t first, uint32_t end);
    // A block of at least 'size' bytes, or 0 when none is left.
    uint32_t allocate(uint32_t size);
    // False when 'address' is not a block that allocate gave.
    bool release(uint32_t address);
    uint32_t free_bytes() const;

  private:
    std::map<uint32_t, uint32_t> free_;  // address -> size
    std::map<uint32_t, uint32_t> used_;  // address -> size
};

}  // namespace vek::machine
