// Port offsets, register numbers and bit layouts of the emulated GF1.
//
//   base+0x000  W    mix control         bit 1 = line output off
//   base+0x006  R    IRQ status          (no interrupt sources: reads 0)
//   base+0x102  R/W  voice select        bits 4..0
//   base+0x103  R/W  register select     8 bits
//   base+0x104  R/W  data low / 16-bit   a 16-bit access moves a whole register
//   base+0x105  R/W  data high / 8-bit
//   base+0x107  R/W  card memory byte at the address in 0x43/0x44
//
// Address pairs (start 0x02/0x03, end 0x04/0x05, position 0x0A/0x0B) hold a
// 20-bit address with fraction, kept here as one 29-bit value (20.9):
//
//   high register  bits 12..0  = address bits 19..7   -> value bits 28..16
//   low register   bits 15..9  = address bits 6..0    -> value bits 15..9
//                  bits  8..0  = fraction             -> value bits  8..0
//                  (start and end keep only fraction bits 8..5)
//
// Volume register 0x09: bits 15..4 = 12-bit volume V (4-bit exponent,
// 8-bit mantissa); the ramp limits 0x07/0x08 hold V bits 11..4.
#pragma once

#include <array>
#include <cstdint>

namespace vek::card {

// Port offsets from the base port.
inline constexpr uint16_t kPortMixControl = 0x000;
inline constexpr uint16_t kPortIrqStatus = 0x006;
inline constexpr uint16_t kPortVoiceSelect = 0x102;
inline constexpr uint16_t kPortRegisterSelect = 0x103;
inline constexpr uint16_t kPortDataLow = 0x104;
inline constexpr uint16_t kPortDataHigh = 0x105;
inline constexpr uint16_t kPortDram = 0x107;

// The two port windows the card answers: base+0x000..0x00F, base+0x100..0x10F.
inline constexpr uint16_t kLowWindow = 0x000;
inline constexpr uint16_t kHighWindow = 0x100;
inline constexpr uint16_t kWindowSize = 0x10;

// Voice registers (write numbers; read = number | 0x80).
inline constexpr uint8_t kVoiceControl = 0x00;
inline constexpr uint8_t kFrequency = 0x01;
inline constexpr uint8_t kStartHigh = 0x02;
inline constexpr uint8_t kStartLow = 0x03;
inline constexpr uint8_t kEndHigh = 0x04;
inline constexpr uint8_t kEndLow = 0x05;
inline constexpr uint8_t kRampRate = 0x06;
inline constexpr uint8_t kRampStart = 0x07;
inline constexpr uint8_t kRampEnd = 0x08;
inline constexpr uint8_t kVolume = 0x09;
inline constexpr uint8_t kPositionHigh = 0x0A;
inline constexpr uint8_t kPositionLow = 0x0B;
inline constexpr uint8_t kPan = 0x0C;
inline constexpr uint8_t kVolumeControl = 0x0D;
inline constexpr uint8_t kReadFlag = 0x80;

// Global registers.
inline constexpr uint8_t kActiveVoices = 0x0E;      // read as 0x8E
inline constexpr uint8_t kIrqSource = 0x8F;         // read only
inline constexpr uint8_t kDramAddressLow = 0x43;    // address bits 15..0
inline constexpr uint8_t kDramAddressHigh = 0x44;   // address bits 19..16 in bits 3..0
inline constexpr uint8_t kReset = 0x4C;

// Voice control and volume control share their layout.
inline constexpr uint8_t kCtlStopped = 0x01;   // set by the chip at the end
inline constexpr uint8_t kCtlStop = 0x02;      // halts the voice / the ramp
inline constexpr uint8_t kCtlFrozen = kCtlStopped | kCtlStop;
inline constexpr uint8_t kCtl16Bit = 0x04;     // voice: 16-bit data
inline constexpr uint8_t kCtlRollover = 0x04;  // volume: keep playing past the end
inline constexpr uint8_t kCtlLoop = 0x08;
inline constexpr uint8_t kCtlBidirectional = 0x10;
inline constexpr uint8_t kCtlIrqEnable = 0x20;
inline constexpr uint8_t kCtlDecreasing = 0x40;
inline constexpr uint8_t kCtlIrqPending = 0x80;

// Reset register 0x4C.
inline constexpr uint8_t kResetRun = 0x01;
inline constexpr uint8_t kResetDacEnable = 0x02;
inline constexpr uint8_t kResetIrqEnable = 0x04;

// Mix control.
inline constexpr uint8_t kMixLineOutOff = 0x02;

// 20.9 fixed-point addresses.
inline constexpr uint32_t kFractionBits = 9;
inline constexpr uint32_t kAddressMask29 = (1u << 29) - 1;
inline constexpr uint32_t kDramSize = 1u << 20;
inline constexpr uint32_t kDramMask = kDramSize - 1;

// Whether a register is moved as 16 bits through the data ports.
constexpr bool is_16bit_register(uint8_t reg) {
    if (reg == 0x42 || reg == kDramAddressLow) return true;
    const uint8_t voice_reg = reg >= kReadFlag ? uint8_t(reg - kReadFlag) : reg;
    if (voice_reg >= 0x10) return false;
    switch (voice_reg) {
        case kFrequency: case kStartHigh: case kStartLow: case kEndHigh: case kEndLow:
        case kVolume: case kPositionHigh: case kPositionLow:
            return true;
        default:
            return false;
    }
}

// is_16bit_register of every register number, looked up when a register is selected.
inline constexpr std::array<bool, 256> kWideRegisters = [] {
    std::array<bool, 256> wide{};
    for (uint32_t reg = 0; reg < 256; ++reg) wide[reg] = is_16bit_register(uint8_t(reg));
    return wide;
}();

}  // namespace vek::card
