#include "machine/zeroed_buffer.h"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vek::machine {

namespace {

#if defined(__linux__)
// From this size on a block is mapped on its own (the size from which
// calloc maps its blocks at first, too).
constexpr size_t kMappedBytes = 64 * 1024;

bool mapped(size_t bytes) { return bytes >= kMappedBytes; }
#endif

}  // namespace

void* allocate_zeroed(size_t bytes) {
#if defined(__linux__)
    if (mapped(bytes)) {
        void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        return block;
    }
#endif
    void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (!block) throw std::bad_alloc();
    return block;
}

void free_zeroed(void* block, size_t bytes) {
    if (!block) return;
#if defined(__linux__)
    if (mapped(bytes)) {
        ::munmap(block, bytes);
        return;
    }
#else
    (void)bytes;
#endif
    std::free(block);
}

}  // namespace vek::machine
