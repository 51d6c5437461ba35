// Every point where the GF1's behaviour is not documented, decided once.
// The card's code asks these constants and functions and nowhere else, so
// each decision can be changed and tested on its own. The volume and pan
// laws live in gus_volume.h.
#pragma once

#include <algorithm>
#include <cstdint>

#include "card/gus_registers.h"

namespace vek::card {

// ---- ports and registers -----------------------------------------------------

// Reading the voice and register select ports gives back what was selected
// (the player's upload-marker test relies on it).
inline constexpr bool kSelectPortsReadBack = true;

// Bits that a register does not hold read as 0 (0x89 bits 3..0, 0x81 bit 0,
// the unused low bits of start and end).
inline constexpr bool kUnusedBitsReadOne = false;
constexpr uint16_t unused_bits(uint16_t mask) { return kUnusedBitsReadOne ? mask : 0; }

// Reads are taken live at each data access; there is no snapshot at the
// register select. (Nothing to switch: the card reads its state directly.)

// A lone byte to the high data port commits a 16-bit register together with
// the last byte written to the low data port.
inline constexpr bool kLoneHighByteUsesLatchedLow = true;

// Voice registers and card memory are reachable while the chip is held in
// reset.
inline constexpr bool kAccessDuringReset = true;

// Entering reset leaves the voices' registers as they are.
inline constexpr bool kResetClearsVoices = false;

// The active-voices register below 14 acts as 14.
inline constexpr uint32_t kMinActiveVoices = 14;
inline constexpr uint32_t kMaxVoices = 32;
constexpr uint32_t effective_active_voices(uint8_t reg) {
    return std::max<uint32_t>(kMinActiveVoices, uint32_t(reg & 0x1F) + 1);
}

// State at power-on, as the boot-time initialisation leaves the card:
// running with the DAC on, 14 voices, line output on; all voices stopped at
// volume 0 with their ramps stopped, panned to the middle.
inline constexpr uint8_t kBootReset = kResetRun | kResetDacEnable;
inline constexpr uint8_t kBootMixControl = 0x08;
inline constexpr uint8_t kBootActiveVoices = 0xC0 | (kMinActiveVoices - 1);
inline constexpr uint8_t kBootVoiceControl = kCtlFrozen;
inline constexpr uint8_t kBootVolumeControl = kCtlFrozen;
inline constexpr uint8_t kBootPan = 7;

// ---- sample playback -----------------------------------------------------------

// Linear interpolation with all 9 fraction bits, rounding down:
// floor((s0 * (512 - f) + s1 * f) / 512), written with one product.
constexpr int32_t interpolate(int32_t s0, int32_t s1, uint32_t fraction9) {
    return s0 + (((s1 - s0) * int32_t(fraction9)) >> 9);
}
// The same for 8-bit data, whose samples count 256 times their value:
// interpolate(b0 * 256, b1 * 256, f).
constexpr int32_t interpolate8(int32_t b0, int32_t b1, uint32_t fraction9) {
    return b0 * 256 + (((b1 - b0) * int32_t(fraction9)) >> 1);
}
static_assert(interpolate8(-128, 127, 511) == interpolate(-128 * 256, 127 * 256, 511));
static_assert(interpolate8(5, -3, 3) == interpolate(5 * 256, -3 * 256, 3));

// A position has reached its limit once it is past it (equality still plays).
constexpr bool position_past_end(uint32_t next, uint32_t end) { return next > end; }
constexpr bool position_past_start(uint32_t next, uint32_t start) { return next < start; }

// A loop restarts with the overshoot kept.
inline constexpr bool kLoopKeepsOvershoot = true;

// A voice without a loop stops exactly on its limit.
constexpr uint32_t position_after_stop(uint32_t limit) { return limit; }

// A stopped voice is still mixed: its held sample times its current volume.
inline constexpr bool kStoppedVoiceIsMixed = true;

// ---- volume ramps ------------------------------------------------------------

// Ramps take whole steps every 8^rate frames, all voices on the same phase:
// a ramp that starts at a phase boundary takes its first step 8^rate frames
// later. 'frame' counts frames since the chip last left reset.
constexpr bool ramp_update_due(uint64_t frame, uint8_t rate_register) {
    const uint32_t divider_bits = 3u * (rate_register >> 6);
    const uint64_t period_mask = (uint64_t(1) << divider_bits) - 1;
    return ((frame + 1) & period_mask) == 0;
}

// The first frame at or after 'frame' on which a ramp with that rate updates.
// The period divides 2^64, so this holds where the count has wrapped too.
constexpr uint64_t next_ramp_update(uint64_t frame, uint8_t rate_register) {
    const uint64_t period_mask = (uint64_t(1) << (3u * (rate_register >> 6))) - 1;
    return frame + ((period_mask - frame) & period_mask);
}
static_assert(next_ramp_update(0, 0x3F) == 0 && next_ramp_update(5, 0x40) == 7 && next_ramp_update(7, 0x40) == 7);
static_assert(ramp_update_due(next_ramp_update(100, 0xC0), 0xC0) && next_ramp_update(100, 0xC0) == 511);

// A ramp has reached its limit at or past it, ends exactly on it, and never
// wraps at the 12-bit rails.
constexpr bool ramp_reached_high(int32_t next, int32_t high) { return next >= high; }
constexpr bool ramp_reached_low(int32_t next, int32_t low) { return next <= low; }
constexpr int32_t ramp_value_at_end(int32_t limit) { return limit; }
constexpr int32_t ramp_clamp(int32_t v) { return std::clamp<int32_t>(v, 0, 0xFFF); }

// ---- output --------------------------------------------------------------------

// The voices' contributions are summed unscaled and saturated to signed 16
// bits per frame.
constexpr int16_t saturate16(int32_t sum) { return int16_t(std::clamp<int32_t>(sum, -32768, 32767)); }

// With the DAC off the voices keep stepping and the output is silent; the
// line-output-off bit of the mix control silences the output as well.
inline constexpr bool kVoicesRunWhileDacOff = true;
inline constexpr bool kLineOutBitMutes = true;

}  // namespace vek::card
