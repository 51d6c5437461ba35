// The one way a song goes onto a virtual PC: the image is copied behind the
// state block in the machine's memory, the card's port is found through
// ULTRASND as the example player finds it, and the engine loads it with
// timer mode 1 and the longest timer interval given (the example player's
// 65536 by default); then it starts at an order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>

#include "driver/virtual_pc.h"
#include "engine/engine.h"
#include "machine/memory_layout.h"

namespace vek::player {

inline constexpr uint32_t kDefaultStateAddress = 0x00100000;
inline constexpr uint32_t kLongestTimerInterval = engine::kLongestTimerInterval;
// The lowest address the buffer may start at: below it lie the machine's
// own areas (BIOS data, program segment prefix, environment, stack, code).
inline constexpr uint32_t kLowestStateAddress = machine::layout::kLowestHeapAddress;

struct StartOptions {
    uint32_t start_order = 0;
    uint32_t max_pit_count = kLongestTimerInterval;  // 1..65536
    // Linear address of the buffer: the state block, the module image
    // directly behind it.
    uint32_t state_address = kDefaultStateAddress;
    bool no_card = false;  // port 0 instead of the one ULTRASND names
    // The master volume set after the start; nullopt leaves the engine's.
    std::optional<uint8_t> volume;
};

// An option that cannot be honoured (a buffer that does not fit memory, a
// longest interval out of range), or an image the engine refuses.
class StartError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws StartError when the buffer for an image of this size does not fit
// at the options' address in a memory of this size, or when the options are
// out of range.
void check_start_options(uint64_t memory_size, const StartOptions& options, uint64_t image_size);

// Copies the image into place and loads it (player_load); returns the
// module image's address. The image must have passed the checker.
uint32_t load_song(driver::VirtualPc& pc, std::span<const uint8_t> image, const StartOptions& options);

// load_song, then player_start at the options' order and the volume.
uint32_t start_song(driver::VirtualPc& pc, std::span<const uint8_t> image, const StartOptions& options);

}  // namespace vek::player
