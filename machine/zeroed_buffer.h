// A fixed-size array that starts all zero, taken as fresh zero pages from
// the system: creating one costs neither a fill nor the touching of its
// pages until they are used (a card's memory and the port table are
// megabytes that a short run barely reads).
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace vek::machine {

// Zeroed bytes that are touched only where used; std::bad_alloc when the
// system has none. Large blocks come straight from the system as fresh
// pages, since calloc clears a block it takes from its own free memory.
// A block that will be touched nearly all over (dense) takes huge pages
// where the system has them: one fault and one clearing for each 2 MB
// instead of one for each small page. A sparse one stays in small pages,
// where a huge page would clear far more than is ever used.
enum class Touch { sparse, dense };
void* allocate_zeroed(size_t bytes, Touch touch = Touch::sparse);
// bytes and touch as the block was allocated with.
void free_zeroed(void* block, size_t bytes, Touch touch = Touch::sparse);

// Asks for huge pages in the part of [begin, begin + bytes) that will be
// touched densely: the huge pages that lie at least half within the range
// (and within one mapping). Only a hint; nothing changes in content.
void prefer_huge_pages(void* begin, size_t bytes);

template <typename T>
class ZeroedBuffer {
    static_assert(std::is_trivially_copyable_v<T>, "an all-zero object must be a valid value");

  public:
    explicit ZeroedBuffer(size_t count, Touch touch = Touch::sparse)
        : bytes_(count * sizeof(T)), touch_(touch), data_(static_cast<T*>(allocate_zeroed(bytes_, touch))) {}
    ~ZeroedBuffer() { free_zeroed(data_, bytes_, touch_); }
    // A copy holds the same values in fresh memory.
    ZeroedBuffer(const ZeroedBuffer& other) : ZeroedBuffer(other.bytes_ / sizeof(T), other.touch_) {
        if (bytes_ > 0) std::memcpy(data_, other.data_, bytes_);
    }
    ZeroedBuffer(ZeroedBuffer&& other) noexcept
        : bytes_(std::exchange(other.bytes_, 0)), touch_(other.touch_), data_(std::exchange(other.data_, nullptr)) {}
    ZeroedBuffer& operator=(ZeroedBuffer&& other) noexcept {
        std::swap(bytes_, other.bytes_);
        std::swap(touch_, other.touch_);
        std::swap(data_, other.data_);
        return *this;
    }
    ZeroedBuffer& operator=(const ZeroedBuffer& other) {
        if (this != &other) *this = ZeroedBuffer(other);
        return *this;
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

  private:
    size_t bytes_;
    Touch touch_;
    T* data_;
};

}  // namespace vek::machine
