// Virtual time: one 64-bit count of timer input clocks for every device.
#pragma once

#include <cstdint>
#include <limits>

namespace vek::machine {

// Virtual time in input clocks of the 8254 (1193182 per second).
using Ticks = uint64_t;

inline constexpr uint32_t kTimerInputHz = 1193182;
inline constexpr Ticks kNever = std::numeric_limits<Ticks>::max();

// A device that keeps time: it catches up lazily when told that time has
// moved, and names the time of the next interrupt it will raise.
class TimedDevice {
  public:
    virtual ~TimedDevice() = default;
    // Bring the device's state (audio, counters) up to the given time.
    virtual void advance_to(Ticks now) = 0;
    // Time at which the device will next raise an interrupt, or kNever.
    virtual Ticks next_event() const { return kNever; }
};

}  // namespace vek::machine
