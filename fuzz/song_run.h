// Plays a VEK image that the checker accepted on a virtual PC with the
// emulated card, the way the example player does (timer mode 1, longest
// interval 65536), and reports anything that breaks the checker's promise.
// Shared by the fuzz targets and the regression tests that replay their
// findings.
//
// The image sits at the very end of the machine's memory, so any read past
// it is a memory fault. A tick is bounded twice: by the virtual time it may
// take and by the number of port accesses it may make (a busy wait on the
// card that never ends shows as either); a run is bounded by its number of
// ticks and by its virtual time (a song at tempo 1 ticks every 2.5 s). After the run the image must hold exactly what loading leaves in
// it: the file's bytes with the sample block delta-decoded and the delta
// flag cleared.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vek::fuzz {

struct SongRunLimits {
    uint64_t ticks = 2000;
    uint64_t clocks = 60ull * 1193182;  // a minute of virtual time
    // A tick (voice update and player_tick) must end within this much
    // virtual time (timer input clocks) and this many port accesses.
    uint64_t clocks_per_tick = 1193182;  // one second
    uint64_t port_accesses_per_tick = 400000;
    uint32_t memory_size = 16u << 20;
};

// Empty when the song played its ticks as promised, else one line naming
// what went wrong (a memory fault, a hang, a changed image, ...).
// Sanitizer reports abort the process on their own.
std::string play_checked_song(std::span<const uint8_t> image, uint32_t start_order,
                              const SongRunLimits& limits = {});

// What loading must leave of a file in memory: the sample block decoded
// in place when it is delta-coded, and the delta flag cleared.
std::vector<uint8_t> loaded_image(std::span<const uint8_t> file);

}  // namespace vek::fuzz
