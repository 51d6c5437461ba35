// Where the fuzz targets put a song in the virtual PC's memory: the state
// block at the start of the heap and the image at the very end of memory,
// so a read past the image is a memory fault. Guarding (in the builds that
// have guards, machine/memory.h) leaves open only the two of them, the BIOS
// data area the timer interrupt counts in and the foreground's stack that
// interrupts push their frames on, so a read or write that strays from the
// image or the block into other memory is a fault too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "machine/machine.h"

namespace vek::fuzz {

struct SongMemory {
    uint32_t state = 0;
    uint32_t module = 0;
};

// Copies the image into place; nothing when it does not fit.
std::optional<SongMemory> place_song(machine::Memory& mem, std::span<const uint8_t> image);

// Guards all memory but the block, the image, the BIOS data area and the
// foreground's stack; called while the foreground is at its stack's top.
void guard_song(machine::Machine& m, const SongMemory& song);

}  // namespace vek::fuzz
