// The register operations on which every card routine rests: single port
// instructions at gus_port + offset, in a fixed order and width.
#include "gf1/gf1.h"

namespace vek::gf1 {

namespace {

uint16_t port_of(Engine& e, uint16_t offset) { return uint16_t(e.state().gus_port + offset); }

// Reads of the card memory port whose values are discarded: they give the
// card a few bus cycles between two writes of the same register.
constexpr uint32_t kDelayReads = 7;

}  // namespace

void gf1_out(Engine& e, uint16_t offset, uint8_t value) { e.machine().out8(port_of(e, offset), value); }

void gf1_select_voice(Engine& e, uint8_t voice) { gf1_out(e, kVoiceSelect, voice); }

void gf1_write8(Engine& e, uint8_t reg, uint8_t value) {
    gf1_out(e, kRegisterSelect, reg);
    gf1_out(e, kData8, value);
}

// The chip rewrites some control bits on its own pass over the voices, so
// control registers are written twice with a pause between.
void gf1_write8_twice(Engine& e, uint8_t reg, uint8_t value) {
    gf1_out(e, kRegisterSelect, reg);
    gf1_out(e, kData8, value);
    gf1_delay(e);
    gf1_out(e, kData8, value);
}

void gf1_write16(Engine& e, uint8_t reg, uint16_t value) {
    gf1_out(e, kRegisterSelect, reg);
    e.machine().out16(port_of(e, kData16), value);
}

uint8_t gf1_read8(Engine& e, uint8_t reg) {
    gf1_out(e, kRegisterSelect, reg);
    return e.machine().in8(port_of(e, kData8));
}

uint8_t gf1_read8_until_set(Engine& e, uint8_t reg, uint8_t mask) {
    return e.machine().poll_until_set(port_of(e, kRegisterSelect), reg, port_of(e, kData8), mask);
}

uint16_t gf1_read16(Engine& e, uint8_t reg) {
    gf1_out(e, kRegisterSelect, reg);
    return e.machine().in16(port_of(e, kData16));
}

void gf1_delay(Engine& e) { e.machine().in8_repeated(port_of(e, kDramData), kDelayReads); }

// Address bits 19..7 go to the high register's bits 12..0, bits 6..0 to the
// low register's bits 15..9; the fraction bits 8..0 are written as 0.
void gf1_write_address(Engine& e, uint8_t high_reg, uint32_t address) {
    gf1_write16(e, high_reg, uint16_t((address >> 7) & 0x1FFF));
    gf1_write16(e, uint8_t(high_reg + 1), uint16_t((address << 9) & 0xFFFF));
}

// Fades the selected voice down to volume 0x0400 and leaves it playing.
void gf1_ramp_down(Engine& e) {
    gf1_write8(e, kRegRampStart, 0x04);
    gf1_write8(e, kRegRampEnd, 0xFC);
    gf1_write8_twice(e, kRegVolumeControl, kVolumeRampDown);
}

}  // namespace vek::gf1
