#include "machine/memory.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "machine/machine.h"

namespace vek::machine {

void throw_memory_fault(uint32_t address, uint32_t length) {
    char text[96];
    std::snprintf(text, sizeof text, "memory access outside memory: %u bytes at 0x%08X", length, address);
    throw MachineFault(text);
}

Memory::Memory(uint32_t size) : size_(size) {
    // calloc lets the host hand out zero pages lazily, so a large memory
    // costs nothing until it is touched.
    data_ = static_cast<uint8_t*>(std::calloc(size, 1));
    if (!data_) throw std::bad_alloc();
}

Memory::~Memory() { std::free(data_); }

}  // namespace vek::machine
