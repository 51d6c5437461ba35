// The register operations as inline code on the card's ports: what each
// one sends over the bus, in order and width. A routine that makes many of
// them (the voice update, the reset) takes the base port from gus_port once,
// as the real code kept it in a register, instead of once per access.
#pragma once

#include <algorithm>
#include <cstdint>

#include "gf1/gf1.h"

namespace vek::gf1 {

// The single accesses are inline wherever they are made: each is a few
// instructions, about what a call to it would cost.
class Gf1Bus {
  public:
    explicit Gf1Bus(Engine& e) : m_(e.machine()), base_(uint16_t(e.state().gus_port)) {}

    [[gnu::always_inline]] void out(uint16_t offset, uint8_t value) { m_.out8(port(offset), value); }
    [[gnu::always_inline]] void select_voice(uint8_t voice) { out(kVoiceSelect, voice); }
    [[gnu::always_inline]] void write8(uint8_t reg, uint8_t value) {
        out(kRegisterSelect, reg);
        out(kData8, value);
    }
    // The chip rewrites some control bits on its own pass over the voices,
    // so control registers are written twice with a pause between.
    void write8_twice(uint8_t reg, uint8_t value) {
        write8(reg, value);
        delay();
        out(kData8, value);
    }
    [[gnu::always_inline]] void write16(uint8_t reg, uint16_t value) {
        out(kRegisterSelect, reg);
        m_.out16(port(kData16), value);
    }
    [[gnu::always_inline]] uint8_t read8(uint8_t reg) {
        out(kRegisterSelect, reg);
        return m_.in8(port(kData8));
    }
    // read8 again and again until the value has a bit of mask set: a busy wait.
    uint8_t read8_until_set(uint8_t reg, uint8_t mask) {
        return m_.poll_until_set(port(kRegisterSelect), reg, port(kData8), mask);
    }
    [[gnu::always_inline]] uint16_t read16(uint8_t reg) {
        out(kRegisterSelect, reg);
        return m_.in16(port(kData16));
    }
    // Reads of the card memory port whose values are discarded: they give
    // the card a few bus cycles between two writes of the same register.
    [[gnu::always_inline]] void delay() { m_.in8_repeated(port(kDramData), kDelayReads); }
    // Address bits 19..7 go to the high register's bits 12..0, bits 6..0 to
    // the low register's bits 15..9; the fraction bits 8..0 are written as 0.
    void write_address(uint8_t high_reg, uint32_t address) {
        write16(high_reg, uint16_t((address >> 7) & 0x1FFF));
        write16(uint8_t(high_reg + 1), uint16_t((address << 9) & 0xFFFF));
    }
    // Fades the selected voice down to volume 0x0400 and leaves it playing.
    void ramp_down() {
        write8(kRegRampStart, 0x04);
        write8(kRegRampEnd, 0xFC);
        write8_twice(kRegVolumeControl, kVolumeRampDown);
    }
    // Brings the selected voice's volume to target: small changes at once,
    // larger ones by a ramp of the card, which stops at its limits (a later
    // call writes the rest).
    void ramp_volume(uint16_t target) {
        const uint16_t current = read16(kRegCurrentVolumeRead);
        uint16_t low = current;
        uint16_t high = target;
        uint8_t direction = kVolumeRampUp;
        if (current > target) {
            low = target;
            high = current;
            direction = kVolumeRampDown;
        }
        if (high == low) return;
        if (uint16_t(high - low) < kRampThreshold) {
            write16(kRegCurrentVolume, target);
            return;
        }
        low = std::max(low, kRampLowest);
        high = std::min(high, kRampHighest);
        write8(kRegRampStart, uint8_t(low >> 8));
        write8(kRegRampEnd, uint8_t(high >> 8));
        write8_twice(kRegVolumeControl, direction);
    }

  private:
    static constexpr uint32_t kDelayReads = 7;
    // Volume changes smaller than this are written at once; larger ones ramp.
    static constexpr uint16_t kRampThreshold = 0x1000;
    static constexpr uint16_t kRampLowest = 0x1000;
    static constexpr uint16_t kRampHighest = 0xFC00;

    [[gnu::always_inline]] uint16_t port(uint16_t offset) const { return uint16_t(base_ + offset); }

    machine::Machine& m_;
    const uint16_t base_;
};

}  // namespace vek::gf1
