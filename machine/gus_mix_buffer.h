// The sums of the output frames of one block while the voices are rendered.
#pragma once

#include <array>
#include <cstdint>

namespace vek::machine::gus {

// Frames of an output block; voices render at most this many in one go.
inline constexpr uint32_t kBlockFrames = 512;

struct MixBuffer {
    // Left and right sums of the block's frames, kept apart so that adding a
    // voice with fixed gains is a straight vector loop. Each voice adds its
    // contribution to a frame once, in any order with the other voices.
    alignas(64) std::array<int32_t, kBlockFrames> left{};
    alignas(64) std::array<int32_t, kBlockFrames> right{};

    void clear(uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i) left[i] = right[i] = 0;
    }
};

}  // namespace vek::machine::gus
