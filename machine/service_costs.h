// What the services of the virtual PC cost in virtual time, in timer input
// clocks (one clock is about 0.838 us). The figures are those of a 386-class
// PC at 25-33 MHz under a DOS extender, where a DOS call from protected mode
// includes the switch to real mode and back.
#pragma once

#include "machine/clock.h"

namespace vek::machine::cost {

// Direct console output of one character: the DOS call and the video BIOS.
inline constexpr Ticks kPutChar = 60;            // ~50 us
// Keyboard status check (a DOS call that asks the BIOS).
inline constexpr Ticks kKeyCheck = 36;           // ~30 us
// Taking a waiting key.
inline constexpr Ticks kGetKey = 48;             // ~40 us
// One pass of the wait for a key when none is there.
inline constexpr Ticks kKeyWaitPoll = 36;        // ~30 us
// Copying the command tail out of the PSP.
inline constexpr Ticks kCommandTail = 24;        // ~20 us
// A character class lookup in the runtime's table.
inline constexpr Ticks kCharacterClass = 1;      // below 1 us
// Splitting or joining a path in the runtime.
inline constexpr Ticks kPathWork = 12;           // ~10 us
// Opening a file (directory search through the disk cache).
inline constexpr Ticks kFileOpen = 1193;         // ~1 ms
// Finding a file's length (two seeks) or closing it.
inline constexpr Ticks kFileSeek = 120;          // ~100 us
inline constexpr Ticks kFileClose = 120;         // ~100 us
// Reading: per call, and per kilobyte through the extender's transfer buffer.
inline constexpr Ticks kFileReadCall = 120;      // ~100 us
inline constexpr Ticks kFileReadPerKilobyte = 300;  // ~250 us, about 4 MB/s
// Heap allocation and release in the runtime.
inline constexpr Ticks kHeap = 24;               // ~20 us
// Software interrupts: a DOS function, a DPMI function, the INT 61h service,
// the video BIOS.
inline constexpr Ticks kDosCall = 36;            // ~30 us
inline constexpr Ticks kDpmiCall = 6;            // ~5 us
inline constexpr Ticks kVectorService = 6;       // ~5 us
inline constexpr Ticks kVideoBios = 36;          // ~30 us
// The BIOS's own timer tick handler (tick count, INT 1Ch, EOI).
inline constexpr Ticks kBiosTick = 6;            // ~5 us

}  // namespace vek::machine::cost
