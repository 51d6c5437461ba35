// How the song plays bound one tick of the engine: watching the card
// accesses made while the engine's in-tick flag is set, a tick may make
// so many of them and last so long in virtual time; past either it is a
// hang, thrown from inside the engine's busy wait.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "machine/clock.h"
#include "machine/machine.h"

namespace vek::fuzz {

// Virtual time without a tick after which the engine counts as stopped:
// the slowest tempo (1) ticks every 2.5 seconds.
inline constexpr machine::Ticks kLongestSilence = 10ull * machine::kTimerInputHz;

// A tick that does not end.
class Hang : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TickBounds {
  public:
    TickBounds(uint64_t accesses_per_tick, machine::Ticks clocks_per_tick)
        : accesses_per_tick_(accesses_per_tick), clocks_per_tick_(clocks_per_tick) {}

    // The engine's in-tick flag, a host view of it taken once the state
    // block is in place; until then nothing counts (the upload of a large
    // sample block is long, and bounded by its length).
    void arm(const uint8_t* in_tick) { in_tick_ = in_tick; }
    // Called when a tick has ended; the next access in a tick begins a new one.
    void tick_ended() { accesses_ = 0; }

    // Card accesses one bus cycle apart, the first at the machine's time
    // `first` and the last at `last`: one access, or a run the card took in
    // one call.
    void count(machine::Ticks first, uint64_t accesses, machine::Ticks last) {
        if (in_tick_ == nullptr) return;
        uint32_t in_tick;
        std::memcpy(&in_tick, in_tick_, sizeof in_tick);
        if (in_tick == 0) {
            accesses_ = 0;
            return;
        }
        if (accesses_ == 0) tick_began_ = first;
        accesses_ += accesses;
        if (accesses_ > accesses_per_tick_ || last - tick_began_ > clocks_per_tick_) hang(last);
    }

  private:
    // Out of line: the words of the message would cost every access the
    // setting up of their place on the stack.
    [[noreturn, gnu::noinline]] void hang(machine::Ticks now) const {
        if (accesses_ > accesses_per_tick_)
            throw Hang("a tick made more than " + std::to_string(accesses_per_tick_) +
                       " accesses to the card without ending");
        throw Hang("a tick ran for more than " + std::to_string(clocks_per_tick_) + " clocks of virtual time (" +
                   std::to_string(now - tick_began_) + ") without ending");
    }

    uint64_t accesses_per_tick_;
    machine::Ticks clocks_per_tick_;
    const uint8_t* in_tick_ = nullptr;
    uint64_t accesses_ = 0;
    machine::Ticks tick_began_ = 0;
};

// What a play of a song found, as one line: the hang, the machine's fault
// or any other exception that ended it; run()'s own finding otherwise.
template <typename Run>
std::string finding_of(Run&& run) {
    try {
        return run();
    } catch (const Hang& hang) {
        return hang.what();
    } catch (const machine::MachineFault& fault) {
        return std::string("machine fault: ") + fault.what();
    } catch (const std::exception& error) {
        return std::string("exception: ") + error.what();
    }
}

}  // namespace vek::fuzz
