// The largest song files the readers take, and the line that refuses a
// larger one. Every reader compares a file's size with these before it
// allocates anything for the contents, so a huge or endless input (a
// sparse file, /dev/zero) is refused at once instead of filling memory.
#pragma once

#include <cstdint>
#include <string>

#include "engine/state_block.h"
#include "machine/memory_layout.h"

namespace vek::format {

enum class SongKind { Vek, Xm };

// A VEK song is played in place in the virtual PC's memory: the machine's
// 64 MB less its own areas below the lowest heap address and the state
// block that lies in front of the image.
inline constexpr uint64_t kLargestVekFile =
    uint64_t(machine::layout::kMaxMemory) - machine::layout::kLowestHeapAddress - engine::kStateBlockSize;

// An XM song at the format's largest: its header, 256 patterns of at most
// 65535 packed bytes each, 128 instruments with 32 sample headers each, and
// at most 256 MB of sample data, which is what the card's 1 MB still holds
// after the converter halves every sample's rate eight times (no song worth
// hearing needs more).
inline constexpr uint64_t kXmLargestHeader = 60 + 276;
inline constexpr uint64_t kXmLargestPattern = 9 + 0xFFFF;
inline constexpr uint64_t kXmLargestInstrumentHeaders = 263 + 32 * 40;
inline constexpr uint64_t kXmLargestSampleData = uint64_t(1) << 28;
inline constexpr uint64_t kLargestXmFile =
    kXmLargestHeader + 256 * kXmLargestPattern + 128 * kXmLargestInstrumentHeaders + kXmLargestSampleData;

inline constexpr uint64_t largest_file(SongKind kind) { return kind == SongKind::Xm ? kLargestXmFile : kLargestVekFile; }

// "N bytes, larger than the L bytes a VEK song can have (...)"; with
// at_least the size is a lower bound (a stream that went on past the limit).
std::string too_large_text(SongKind kind, uint64_t size, bool at_least = false);

// The limits in the words of `vek --help`.
std::string input_limits_help();

}  // namespace vek::format
