// A fixed-size array that starts all zero, taken from calloc: large ones
// come as fresh zero pages from the system, so creating one costs neither a
// fill nor the touching of its pages until they are used (a card's memory
// and the port table are megabytes that a short run barely reads).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace vek::machine {

template <typename T>
class ZeroedBuffer {
    static_assert(std::is_trivially_copyable_v<T>, "an all-zero object must be a valid value");

  public:
    explicit ZeroedBuffer(size_t count) : data_(static_cast<T*>(std::calloc(count, sizeof(T)))), count_(count) {
        if (!data_) throw std::bad_alloc();
    }
    // A copy holds the same values in fresh memory.
    ZeroedBuffer(const ZeroedBuffer& other) : ZeroedBuffer(other.count_) {
        if (count_ > 0) std::memcpy(data_.get(), other.data_.get(), count_ * sizeof(T));
    }
    ZeroedBuffer(ZeroedBuffer&&) noexcept = default;
    ZeroedBuffer& operator=(ZeroedBuffer&&) noexcept = default;
    ZeroedBuffer& operator=(const ZeroedBuffer& other) {
        if (this != &other) *this = ZeroedBuffer(other);
        return *this;
    }

    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    T& operator[](size_t i) { return data_.get()[i]; }
    const T& operator[](size_t i) const { return data_.get()[i]; }

  private:
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T, Free> data_;
    size_t count_;
};

}  // namespace vek::machine
