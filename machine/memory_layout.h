// Where things sit in the virtual PC's flat memory, and its selectors.
//
//   0x000000  real-mode vector area (unused, never handed out)
//   0x000400  BIOS data area (tick count at 46Ch)
//   0x001000  program segment prefix (256 bytes)
//   0x001100  environment block (as long as its strings need)
//   next 4 KB boundary: the foreground stack (64 KB), then 64 KB of
//   addresses for registered host code, then the heap (from 1 MB at least)
#pragma once

#include <cstdint>

namespace vek::machine::layout {

inline constexpr uint16_t kFlatCodeSelector = 0x0008;
inline constexpr uint16_t kFlatDataSelector = 0x0010;
inline constexpr uint16_t kPspSelector = 0x0018;
inline constexpr uint16_t kEnvironmentSelector = 0x0020;

inline constexpr uint32_t kBiosDataArea = 0x400;
inline constexpr uint32_t kBiosTickCount = 0x46C;     // dword
inline constexpr uint32_t kBiosMidnightFlag = 0x470;  // byte
// Timer ticks in a day at 65536 clocks each: the count wraps to 0 here.
inline constexpr uint32_t kBiosTicksPerDay = 0x1800B0;

inline constexpr uint32_t kPspAddress = 0x1000;
inline constexpr uint32_t kPspSize = 0x100;
inline constexpr uint32_t kPspEnvironmentSelector = 0x2C;  // word
inline constexpr uint32_t kPspCommandTail = 0x80;          // count, characters, CR
inline constexpr uint32_t kMaxCommandTail = 126;

inline constexpr uint32_t kEnvironmentAddress = 0x1100;

inline constexpr uint32_t kStackSize = 0x10000;
inline constexpr uint32_t kCodeSlotSize = 16;
inline constexpr uint32_t kCodeSlots = 4096;
inline constexpr uint32_t kLowestHeapAddress = 0x100000;

inline constexpr uint32_t kMinMemory = 16u << 20;
inline constexpr uint32_t kMaxMemory = 64u << 20;

constexpr uint32_t align_up(uint32_t value, uint32_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

}  // namespace vek::machine::layout
