// The card front of the song plays: the runs of accesses it hands to the
// card whole must leave the card, the machine's clock and the tick's
// bounds as the same accesses one by one do, with the machine's time and
// with the short play's shortened pauses.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "card/gus_card.h"
#include "card/gus_registers.h"
#include "fuzz/card_front.h"
#include "machine/machine.h"
#include "machine/memory_layout.h"

namespace vek::fuzz {
namespace {

constexpr uint16_t kBase = 0x240;

// The same front with the runs left to the machine, which then makes
// their accesses one by one.
class OneByOneFront : public CardFront {
  public:
    using CardFront::CardFront;
    bool in8_repeated(uint16_t, uint32_t, machine::Ticks) override { return false; }
    uint64_t repeat_polls(uint16_t, uint8_t, uint16_t, machine::Ticks, uint64_t) override { return 0; }
    void out_address_data_run(uint16_t address_port, uint16_t first_value, uint16_t data_port, const uint8_t* bytes,
                              size_t count, machine::Ticks now) override {
        machine::PortDevice::out_address_data_run(address_port, first_value, data_port, bytes, count, now);
    }
};

machine::MachineConfig config() {
    machine::MachineConfig c;
    c.memory_size = machine::layout::kMinMemory;
    c.console = machine::ConsoleOutput::Capture;
    c.keyboard = machine::KeyboardInput::Script;
    return c;
}

void write8(machine::Machine& m, uint8_t voice, uint8_t reg, uint8_t value) {
    m.out8(kBase + card::kPortVoiceSelect, voice);
    m.out8(kBase + card::kPortRegisterSelect, reg);
    m.out8(kBase + card::kPortDataHigh, value);
}
void write16(machine::Machine& m, uint8_t voice, uint8_t reg, uint16_t value) {
    m.out8(kBase + card::kPortVoiceSelect, voice);
    m.out8(kBase + card::kPortRegisterSelect, reg);
    m.out16(kBase + card::kPortDataLow, value);
}
uint16_t read16(machine::Machine& m, uint8_t voice, uint8_t reg) {
    m.out8(kBase + card::kPortVoiceSelect, voice);
    m.out8(kBase + card::kPortRegisterSelect, uint8_t(reg | card::kReadFlag));
    return m.in16(kBase + card::kPortDataLow);
}

struct Outcome {
    machine::Ticks now = 0;
    std::vector<uint16_t> reads;
    std::string hang;
    bool operator==(const Outcome&) const = default;
};

// An upload, then two voices playing it with volume ramps that a busy
// wait waits out, with delay reads and pauses between: what the engine's
// voice update does. `accesses_per_tick` bounds the accesses in the tick
// the program marks.
template <class Front>
Outcome play(PauseClock pauses, uint64_t accesses_per_tick) {
    machine::Machine m(config());
    card::GusCard gus(kBase, 0);
    Front front(m.ports(), kBase, gus, TickBounds(accesses_per_tick, machine::kTimerInputHz), m.now(), 0, pauses);
    Outcome out;
    const uint32_t in_tick = 1;
    try {
        write8(m, 0, card::kReset, card::kResetRun | card::kResetDacEnable);
        write8(m, 0, card::kReset, card::kResetRun | card::kResetDacEnable);
        std::array<uint8_t, 300> bytes{};
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37);
        write8(m, 0, card::kDramAddressHigh, 0);
        m.out8(kBase + card::kPortRegisterSelect, card::kDramAddressLow);
        m.out_address_data_run(kBase + card::kPortDataLow, 0x10, kBase + card::kPortDram, bytes.data(), bytes.size());
        front.arm(reinterpret_cast<const uint8_t*>(&in_tick));
        for (uint8_t v = 0; v < 2; ++v) {
            write16(m, v, card::kStartHigh, 0);
            write16(m, v, card::kStartLow, 0x10 << 9);
            write16(m, v, card::kEndHigh, 0);
            write16(m, v, card::kEndLow, uint16_t(0x130 << 9));
            write16(m, v, card::kFrequency, uint16_t(0x400 + 0x300 * v));
            write8(m, v, card::kRampRate, uint8_t(0x3F - 0x20 * v));
            write8(m, v, card::kRampStart, 0x04);
            write8(m, v, card::kRampEnd, 0xF0);
            write16(m, v, card::kVolume, 0x0400);
            write8(m, v, card::kVoiceControl, card::kCtlLoop);
            write8(m, v, card::kVolumeControl, 0);
            m.in8_repeated(kBase + card::kPortDram, 7);
            write8(m, v, card::kVolumeControl, 0);
        }
        m.spend(5000);
        for (uint8_t v = 0; v < 2; ++v) {
            m.out8(kBase + card::kPortVoiceSelect, v);
            out.reads.push_back(m.poll_until_set(kBase + card::kPortRegisterSelect, card::kVolumeControl | card::kReadFlag,
                                                 kBase + card::kPortDataHigh, card::kCtlStopped));
            out.reads.push_back(read16(m, v, card::kVolume));
            out.reads.push_back(read16(m, v, card::kPositionLow));
        }
        for (uint32_t a = 0x10; a < 0x140; a += 13) {
            write16(m, 0, card::kDramAddressLow, uint16_t(a));
            out.reads.push_back(m.in8(kBase + card::kPortDram));
        }
    } catch (const Hang& hang) {
        out.hang = hang.what();
    }
    out.now = m.now();
    return out;
}

TEST(CardFront, RunsTakenWholeEndAsTheSingleAccessesDo) {
    for (const PauseClock pauses : {PauseClock{}, PauseClock{16, 16}}) {
        const Outcome whole = play<CardFront>(pauses, 1u << 30);
        const Outcome single = play<OneByOneFront>(pauses, 1u << 30);
        EXPECT_EQ(whole.hang, "");
        EXPECT_EQ(whole, single) << "pauses kept " << pauses.kept;
        // The slow ramp took many rounds of the busy wait.
        EXPECT_GT(whole.now, 2000u);
    }
}

TEST(CardFront, ARunCountsAgainstTheTicksBound) {
    const Outcome whole = play<CardFront>({16, 16}, 500);
    const Outcome single = play<OneByOneFront>({16, 16}, 500);
    EXPECT_NE(whole.hang.find("more than 500 accesses"), std::string::npos) << whole.hang;
    EXPECT_EQ(whole.hang, single.hang);
}

}  // namespace
}  // namespace vek::fuzz
