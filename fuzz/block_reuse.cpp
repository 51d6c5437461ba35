// Linked into the fuzz target programs only: large blocks of the global
// operator new are kept when deleted and handed out again for the same
// size. Every input builds a fresh virtual PC and card, whose port table
// and card memory are large blocks; the sanitizer's allocator maps such a
// block anew each time, and touching its fresh pages would cost more than
// handling most inputs. A kept block stays allocated for the sanitizer, so
// accesses past its ends are still found; reading one after its delete is
// not. Blocks smaller than kLargeBlock go to the allocator as always.
#include <array>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>

namespace {

constexpr size_t kLargeBlock = 64 * 1024;
constexpr size_t kKeptBlocks = 16;
// In front of every block: its size, keeping the block's alignment.
constexpr size_t kHeader = alignof(std::max_align_t);

struct Kept {
    void* block = nullptr;
    size_t size = 0;
};

std::mutex kept_mutex;
std::array<Kept, kKeptBlocks> kept;

void* take_kept(size_t size) {
    const std::lock_guard<std::mutex> lock(kept_mutex);
    for (Kept& k : kept) {
        if (k.block != nullptr && k.size == size) return std::exchange(k.block, nullptr);
    }
    return nullptr;
}

bool keep(void* block, size_t size) {
    const std::lock_guard<std::mutex> lock(kept_mutex);
    for (Kept& k : kept) {
        if (k.block == nullptr) {
            k = {block, size};
            return true;
        }
    }
    return false;
}

}  // namespace

void* operator new(size_t size) {
    const size_t total = size + kHeader;
    void* block = total >= kLargeBlock ? take_kept(total) : nullptr;
    if (block == nullptr) block = std::malloc(total);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<size_t*>(block) = total;
    return static_cast<char*>(block) + kHeader;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    void* block = static_cast<char*>(p) - kHeader;
    const size_t total = *static_cast<size_t*>(block);
    if (total < kLargeBlock || !keep(block, total)) std::free(block);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }
