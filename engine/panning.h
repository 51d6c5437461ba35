// How the engine turns a channel's panning (0 left .. 255 right) into what
// the card hears: the panning envelope's move and the card's pan position.
// The converter asks the same functions when it chooses the values it writes.
#pragma once

#include <cstdint>

namespace vek::engine {

// The card's pan position (0 left .. 15 right) of a working panning.
constexpr uint8_t card_pan_position(uint8_t panning) { return uint8_t(panning >> 4); }

// A panning envelope value (0..64, 32 = centre) moves the panning by up to
// its distance to the nearer edge (255 - pan on the right), so the result
// stays within 0..255.
constexpr uint8_t shape_panning(uint8_t panning, uint8_t envelope) {
    const int8_t e = int8_t(uint8_t(envelope - 32));
    const int32_t distance = panning < 128 ? panning : 255 - panning;
    const int16_t product = int16_t(e * distance);
    return uint8_t(panning + (product >> 5));  // rounds toward minus infinity
}

static_assert(card_pan_position(128) == 8 && card_pan_position(255) == 15);
static_assert(shape_panning(100, 0) == 0 && shape_panning(200, 64) == 255 && shape_panning(128, 48) == 191);

}  // namespace vek::engine
