// Plays a song on a virtual PC as the example player does (the same load
// and start calls, timer mode 1, the card found through ULTRASND) and hands
// every tick to a callback, right after player_tick has returned, until the
// callback says stop. For `vek dump` and tools like it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>

#include "driver/tick_hook.h"
#include "driver/virtual_pc.h"
#include "machine/memory_layout.h"

namespace vek::driver {

inline constexpr uint32_t kDefaultStateAddress = 0x00100000;
inline constexpr uint32_t kLongestTimerInterval = 65536;

struct TickRunOptions {
    uint32_t start_order = 0;
    uint32_t max_pit_count = kLongestTimerInterval;  // 1..65536
    // Linear address of the buffer: the state block, the module image
    // directly behind it.
    uint32_t state_address = kDefaultStateAddress;
    bool no_card = false;  // port 0 instead of the one ULTRASND names
};

// An option that cannot be honoured (a buffer that does not fit memory).
class TickRunError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Returns true to go on, false to stop after this tick.
using TickCallback = std::function<bool(const TickEvent&, const engine::StateBlock&)>;

// The lowest address the buffer may start at: below it lie the machine's
// own areas (BIOS data, program segment prefix, environment, stack, code).
inline constexpr uint32_t kLowestStateAddress = machine::layout::kLowestHeapAddress;

// Throws TickRunError when the buffer for an image of this size does not fit
// at the options' address in a memory of this size, or when the options are
// out of range.
void check_tick_run_options(uint64_t memory_size, const TickRunOptions& options, uint64_t image_size);
// The same for the memory of this virtual PC.
void check_tick_run_options(const VirtualPc& pc, const TickRunOptions& options, uint64_t image_size);

// Loads the image at the options' address and plays it until the callback
// returns false. The image must have passed the checker.
void run_ticks(VirtualPc& pc, std::span<const uint8_t> image, const TickRunOptions& options,
               const TickCallback& after_tick);

}  // namespace vek::driver
