// What a play must leave of a module image in the virtual PC's memory: the
// file's bytes as loading leaves them (song_run.h's loaded_image).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "machine/memory.h"

namespace vek::fuzz {

// Empty when memory at the module's address holds the loaded file, else a
// line naming the first offset that differs.
std::string image_difference(machine::Memory& mem, uint32_t module, std::span<const uint8_t> file);

}  // namespace vek::fuzz
