// The sums of one chunk of output frames while the voices are rendered.
#pragma once

#include <array>
#include <cstdint>

namespace vek::machine::gus {

// Frames rendered at most in one go; also the size of an output block.
inline constexpr uint32_t kBlockFrames = 512;

struct MixBuffer {
    // Left and right sums of the chunk's frames, kept apart so that adding a
    // voice with fixed gains is a straight vector loop.
    alignas(64) std::array<int32_t, kBlockFrames> left{};
    alignas(64) std::array<int32_t, kBlockFrames> right{};
    // Added to every frame of the chunk: voices that hold a constant level
    // for the whole chunk (stopped, no ramp) add here instead of per frame.
    int32_t constant_left = 0;
    int32_t constant_right = 0;
    // Scratch: a voice's interpolated samples before they are scaled.
    alignas(64) std::array<int16_t, kBlockFrames> samples{};

    void clear(uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i) left[i] = right[i] = 0;
        constant_left = constant_right = 0;
    }
};

}  // namespace vek::machine::gus
