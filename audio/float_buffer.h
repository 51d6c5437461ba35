// A growing buffer of float samples for the stages of the output chain.
// It is a std::vector in every way but one: resize() leaves the new
// samples uninitialised instead of zeroing them, since every stage that
// grows a buffer writes the new samples at once (resize(n, 0.0f) still
// fills). Zeroing them first took a sizeable share of a render's
// instructions.
#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace vek::audio {

template <typename T>
class UninitialisedAllocator : public std::allocator<T> {
  public:
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };

    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}

    // Default-initialised: for a float, nothing is written.
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using FloatBuffer = std::vector<float, UninitialisedAllocator<float>>;

}  // namespace vek::audio
