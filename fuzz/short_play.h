// A short play of a VEK image that the checker accepted, made for speed:
// a hundred ticks on a virtual PC whose card has its registers, ramps
// and card memory emulated as always, but a clock of its own
// (card_front.h). That clock shortens the pauses between the program's
// accesses (the time from one tick to the next, mostly), so the voices mix
// only a few frames per tick, while accesses one bus cycle apart stay so:
// a busy wait on a ramp and the engine's delay reads take the card's fast
// paths as in the product, and the ramps take their real number of frames.
// The engine meets every register and ramp state it would meet in a long
// play, and the card does not spend seconds of audio on each input.
//
// The state block sits at the start of the heap and the image at the very
// end of memory; all memory but those two and the BIOS data area is
// guarded in builds that have guards (machine/memory.h), so a read or write
// that strays from the image or the block is a finding there, and one past
// the end of memory is one everywhere. Ticks are bounded as in song_run.h,
// and after the play the image must hold what loading leaves in it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "machine/clock.h"

namespace vek::fuzz {

struct ShortPlayLimits {
    // A hundred ticks are 16 rows at speed 6. Replaying the seeds, three
    // times as many ticks reached 4 regions of the engine's code more (of
    // 613) and made fuzz_vek almost twice as slow; a campaign can get
    // there by mutating the song's speed and start order instead.
    uint64_t ticks = 100;
    uint64_t clocks = 60ull * machine::kTimerInputHz;  // a minute of virtual time
    // A tick (voice update and player_tick) must end within this much
    // virtual time and this many accesses to the card.
    uint64_t clocks_per_tick = machine::kTimerInputHz;
    uint64_t port_accesses_per_tick = 400000;
    // A pause of more than one bus cycle between two accesses passes on the
    // card as at most kept_pause of the machine's clocks, each
    // card_clock_factor of the card's: with 16 and 16, about nine frames at
    // the card's fastest rate pass from one tick to the next.
    machine::Ticks card_clock_factor = 16;
    machine::Ticks kept_pause = 16;
};

// Empty when the song played its ticks as promised, else one line naming
// what went wrong. Sanitizer reports abort the process on their own.
std::string play_short(std::span<const uint8_t> image, uint32_t start_order, const ShortPlayLimits& limits = {});

}  // namespace vek::fuzz
