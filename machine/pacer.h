// Real-time pacing: keeps virtual time in step with something outside, the
// wall clock or the audio device's consumption.
#pragma once

#include "machine/clock.h"

namespace vek::machine {

class Pacer {
  public:
    virtual ~Pacer() = default;
    // Called by the machine as virtual time moves (from the foreground's
    // services, halts and waits); blocks while virtual time is ahead.
    virtual void pace(Ticks now) = 0;
};

}  // namespace vek::machine
