// The engine's own GF1 routines: register access, reset, sample upload and
// the per-tick voice update. They reach the card only through the machine's
// byte and 16-bit port accesses at gus_port; the four entry points return at
// once when gus_port is 0.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace vek::gf1 {

using engine::Engine;

// The fewest voices the card is set to mix: a song of fewer channels still
// plays with this many active voices (and at their output rate).
inline constexpr uint32_t kMinVoices = 14;

// Port offsets from the card's base port.
inline constexpr uint16_t kMixControl = 0x000;
inline constexpr uint16_t kVoiceSelect = 0x102;
inline constexpr uint16_t kRegisterSelect = 0x103;
inline constexpr uint16_t kData16 = 0x104;
inline constexpr uint16_t kData8 = 0x105;
inline constexpr uint16_t kDramData = 0x107;

// GF1 registers.
inline constexpr uint8_t kRegVoiceControl = 0x00;
inline constexpr uint8_t kRegFrequency = 0x01;
inline constexpr uint8_t kRegLoopStartHigh = 0x02;
inline constexpr uint8_t kRegEndHigh = 0x04;
inline constexpr uint8_t kRegRampRate = 0x06;
inline constexpr uint8_t kRegRampStart = 0x07;
inline constexpr uint8_t kRegRampEnd = 0x08;
inline constexpr uint8_t kRegCurrentVolume = 0x09;
inline constexpr uint8_t kRegPositionHigh = 0x0A;
inline constexpr uint8_t kRegPan = 0x0C;
inline constexpr uint8_t kRegVolumeControl = 0x0D;
inline constexpr uint8_t kRegActiveVoices = 0x0E;
inline constexpr uint8_t kRegDramAddressLow = 0x43;
inline constexpr uint8_t kRegDramAddressHigh = 0x44;
inline constexpr uint8_t kRegReset = 0x4C;
inline constexpr uint8_t kRegVoiceControlRead = 0x80;
inline constexpr uint8_t kRegCurrentVolumeRead = 0x89;
inline constexpr uint8_t kRegVolumeControlRead = 0x8D;

// The card's voices; channel i plays on voice i.
inline constexpr uint32_t kCardVoices = 32;
// Volume control values that start a ramp.
inline constexpr uint8_t kVolumeRampUp = 0x00;
inline constexpr uint8_t kVolumeRampDown = 0x40;

// Register operations (no test for gus_port 0).
void gf1_out(Engine& e, uint16_t offset, uint8_t value);
void gf1_select_voice(Engine& e, uint8_t voice);
void gf1_write8(Engine& e, uint8_t reg, uint8_t value);
void gf1_write8_twice(Engine& e, uint8_t reg, uint8_t value);
void gf1_write16(Engine& e, uint8_t reg, uint16_t value);
uint8_t gf1_read8(Engine& e, uint8_t reg);
// gf1_read8 again and again until the value has a bit of mask set: a busy wait.
uint8_t gf1_read8_until_set(Engine& e, uint8_t reg, uint8_t mask);
uint16_t gf1_read16(Engine& e, uint8_t reg);
void gf1_delay(Engine& e);
void gf1_write_address(Engine& e, uint8_t high_reg, uint32_t address);
void gf1_reset(Engine& e, uint32_t voices);
void gf1_ramp_down(Engine& e);
void gf1_ramp_volume(Engine& e, uint16_t target);

// Entry points from the engine (return at once when gus_port is 0).
void gf1_start(Engine& e);
void gf1_stop(Engine& e);
void gf1_upload_samples(Engine& e, uint32_t block, uint32_t length);
void gf1_voice_update(Engine& e);

// The upload marker: when the register select, voice select and card
// memory ports read back these values, the upload writes nothing. No
// register operation here selects register 0x5A, so the player itself never
// leaves the marker on the card.
inline constexpr uint8_t kMarkerRegisterSelect = 0x5A;
inline constexpr uint8_t kMarkerVoiceSelect = 0x1F;
inline constexpr uint8_t kMarkerDram = 0xA5;

// Card discovery from the DOS environment.
uint32_t environment_address(machine::Machine& m, uint16_t psp_selector);
uint32_t find_card_port(machine::Machine& m, uint32_t environment);

}  // namespace vek::gf1
