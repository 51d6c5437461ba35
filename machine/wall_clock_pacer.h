// Real-time pacing by the wall clock: sleeps while virtual time is ahead of
// the wall clock, so the two stay within a few milliseconds of each other.
// When the host falls far behind (overloaded), or the process was stopped
// and continued, the pacer starts afresh from there instead of racing to
// catch up with the lost time.
#pragma once

#include <cstdint>
#include <functional>

#include "machine/pacer.h"

namespace vek::machine {

class WallClockPacer : public Pacer {
  public:
    using Clock = std::function<int64_t()>;       // monotonic nanoseconds
    using Sleep = std::function<void(int64_t)>;   // sleeps this many nanoseconds

    static constexpr int64_t kSlack = 2'000'000;           // ahead by this much before sleeping
    static constexpr int64_t kGiveUpBehind = 250'000'000;  // start afresh when behind by more

    WallClockPacer();  // the host's steady clock
    WallClockPacer(Clock clock, Sleep sleep);

    void pace(Ticks now) override;

  private:
    Clock clock_;
    Sleep sleep_;
    bool started_ = false;
    unsigned resumes_ = 0;  // continuations after a stop seen so far
    Ticks virtual_start_ = 0;
    int64_t wall_start_ = 0;
};

// Virtual clocks as nanoseconds, exact to the nanosecond without overflow.
int64_t ticks_to_nanoseconds(Ticks ticks);

}  // namespace vek::machine
