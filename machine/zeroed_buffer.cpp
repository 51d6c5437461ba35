#include "machine/zeroed_buffer.h"

#include <cstdint>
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

// Mapped blocks of at least this size start on a huge-page boundary, so
// that the ranges of them that are touched densely can take huge pages.
constexpr size_t kHugePage = size_t(2) << 20;

size_t round_up(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

// A dense block takes whole huge pages; a sparse one its own size.
size_t mapped_length(size_t bytes, Touch touch) { return touch == Touch::dense ? round_up(bytes, kHugePage) : bytes; }

// Maps length bytes of fresh zero pages starting on a huge-page boundary:
// maps a huge page more than asked and gives back the ends around it.
void* map_aligned(size_t length) {
    const size_t over = length + kHugePage;
    void* map = ::mmap(nullptr, over, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t at = reinterpret_cast<uintptr_t>(map);
    const uintptr_t begin = round_up(at, kHugePage);
    if (begin > at) ::munmap(map, begin - at);
    const uintptr_t end = begin + length;
    if (at + over > end) ::munmap(reinterpret_cast<void*>(end), at + over - end);
    return reinterpret_cast<void*>(begin);
}
#endif

}  // namespace

void* allocate_zeroed(size_t bytes, Touch touch) {
#if defined(__linux__)
    if (mapped(bytes)) {
        const size_t length = mapped_length(bytes, touch);
        if (length < kHugePage) {
            void* block = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block == MAP_FAILED) throw std::bad_alloc();
            return block;
        }
        void* block = map_aligned(length);
        if (touch == Touch::dense) prefer_huge_pages(block, length);
        return block;
    }
#else
    (void)touch;
#endif
    void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (!block) throw std::bad_alloc();
    return block;
}

void free_zeroed(void* block, size_t bytes, Touch touch) {
    if (!block) return;
#if defined(__linux__)
    if (mapped(bytes)) {
        ::munmap(block, mapped_length(bytes, touch));
        return;
    }
#else
    (void)bytes;
    (void)touch;
#endif
    std::free(block);
}

void prefer_huge_pages(void* begin, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only the huge pages of which at least half lies in the range: one
    // that is mostly outside would zero more than it saves.
    const uintptr_t first = reinterpret_cast<uintptr_t>(begin);
    const uintptr_t end = first + bytes;
    uintptr_t from = first / kHugePage * kHugePage;
    if (first - from > kHugePage / 2) from += kHugePage;
    uintptr_t to = end / kHugePage * kHugePage;
    if (end - to >= kHugePage / 2) to += kHugePage;
    // Huge pages are a hint: where the system has none, small pages serve.
    if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)begin;
    (void)bytes;
#endif
}

}  // namespace vek::machine
