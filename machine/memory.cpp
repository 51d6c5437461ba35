#include "machine/memory.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "machine/machine.h"
#include "machine/zeroed_buffer.h"

#if VEK_GUARDED_MEMORY
#include <sys/mman.h>
#endif

namespace vek::machine {

void throw_memory_fault(uint32_t address, uint32_t length) {
    char text[96];
    std::snprintf(text, sizeof text, "memory access outside memory: %u bytes at 0x%08X", length, address);
    throw MachineFault(text);
}

#if VEK_GUARDED_MEMORY
void throw_guard_fault(uint32_t address, uint32_t length) {
    char text[96];
    std::snprintf(text, sizeof text, "memory access into a guarded range: %u bytes at 0x%08X", length, address);
    throw MachineFault(text);
}

void Memory::set_guard(std::initializer_list<Range> open) {
    if (open.size() == 0 || open.size() > kMaxOpenRanges) throw std::invalid_argument("a memory guard opens one to " + std::to_string(kMaxOpenRanges) + " ranges");
    open_ranges_ = 0;
    for (const Range& r : open) open_[open_ranges_++] = r;
}
#endif

#if VEK_GUARDED_MEMORY
// The builds with guards map memory themselves, with an inaccessible page
// after its end: the sanitizers' allocator would mark the whole of a large
// block on every allocation and release, which costs a fuzz target more
// than most of its inputs, while a host access past the end still stops
// at the page.
namespace {
constexpr size_t kHostPage = 4096;
size_t mapped_size(uint32_t size) { return (size_t(size) + kHostPage - 1) / kHostPage * kHostPage + kHostPage; }
}  // namespace

Memory::Memory(uint32_t size) : size_(size) {
    void* map = mmap(nullptr, mapped_size(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(map);
    mprotect(data_ + mapped_size(size) - kHostPage, kHostPage, PROT_NONE);
}

Memory::~Memory() { munmap(data_, mapped_size(size_)); }
#else
Memory::Memory(uint32_t size) : size_(size) {
    // Fresh zero pages, handed out as they are touched: a large memory
    // costs nothing until it is used.
    data_ = static_cast<uint8_t*>(allocate_zeroed(size));
}

Memory::~Memory() { free_zeroed(data_, size_); }
#endif

}  // namespace vek::machine
