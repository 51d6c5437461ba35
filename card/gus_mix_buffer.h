// The sums of the output frames of one block while the voices are rendered,
// and their conversion to the block's 16-bit output.
#pragma once

#include <array>
#include <cstdint>

namespace vek::card {

// Frames of an output block; voices render at most this many in one go.
inline constexpr uint32_t kBlockFrames = 512;

struct MixBuffer {
    // Left and right sums of the block's frames, kept apart so that adding a
    // voice with fixed gains is a straight vector loop. Each voice adds its
    // contribution to a frame once, in any order with the other voices.
    alignas(64) std::array<int32_t, kBlockFrames> left{};
    alignas(64) std::array<int32_t, kBlockFrames> right{};

    // Frames [from, to): each side's sum plus that side's 'held' offset
    // (what every frame gets from voices not rendered one by one),
    // saturated to 16 bits into interleaved 'out'; the sums are cleared for
    // the next block on the way. 'vector' uses the host's 512-bit or
    // 256-bit vectors when it has them.
    void finish(uint32_t from, uint32_t to, int32_t held_left, int32_t held_right, int16_t* out, bool vector);
    // Frames [from, to) cleared without output.
    void drop(uint32_t from, uint32_t to);
};

}  // namespace vek::card
