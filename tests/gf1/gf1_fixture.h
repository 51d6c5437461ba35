// An engine on a virtual PC with the emulated card behind a recording
// device, and a decoder that reads the recorded port accesses back as the
// card's register operations.
#pragma once

#include <cstring>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "format/module_builder.h"
#include "gf1/gf1.h"
#include "card/gus_card.h"
#include "machine/machine.h"
#include "support/recording_port.h"

namespace vek::gf1::testing {

using vek::testing::PortAccess;
using vek::testing::RecordingPort;

inline constexpr uint16_t kPort = 0x240;
inline constexpr uint8_t kTimerNone = 3;  // hooks nothing: the test calls the routines

// One register-level operation of the card routines.
struct Op {
    enum class Kind : uint8_t { Select, Write8, Write16, Read8, Read16, Delay, Mix };
    Kind kind;
    uint8_t voice = 0;  // the voice selected at the time
    uint8_t reg = 0;
    uint16_t value = 0;  // written or read; Delay: the number of reads

    friend bool operator==(const Op&, const Op&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Op& op) {
    static const char* const names[] = {"select", "w8", "w16", "r8", "r16", "delay", "mix"};
    return os << names[int(op.kind)] << "(v" << int(op.voice) << " r" << std::hex << int(op.reg) << " = " << op.value
              << std::dec << ")";
}

// Reads accesses at base kPort as operations: voice and register selects
// give the context of the data accesses that follow; each run of up to seven
// reads of the memory port is one delay.
inline std::vector<Op> decode(const std::vector<PortAccess>& accesses) {
    std::vector<Op> ops;
    uint8_t voice = 0, reg = 0;
    for (const PortAccess& a : accesses) {
        const uint16_t offset = uint16_t(a.port - kPort);
        if (a.is_write() && offset == kVoiceSelect) {
            voice = uint8_t(a.value);
            ops.push_back({Op::Kind::Select, voice, 0, a.value});
        } else if (a.is_write() && offset == kRegisterSelect) {
            reg = uint8_t(a.value);
        } else if (a.is_write() && offset == kData8) {
            ops.push_back({Op::Kind::Write8, voice, reg, a.value});
        } else if (a.is_write() && offset == kData16) {
            ops.push_back({Op::Kind::Write16, voice, reg, a.value});
        } else if (!a.is_write() && offset == kData8) {
            ops.push_back({Op::Kind::Read8, voice, reg, a.value});
        } else if (!a.is_write() && offset == kData16) {
            ops.push_back({Op::Kind::Read16, voice, reg, a.value});
        } else if (!a.is_write() && offset == kDramData) {
            if (!ops.empty() && ops.back().kind == Op::Kind::Delay && ops.back().value < 7) {
                ++ops.back().value;
            } else {
                ops.push_back({Op::Kind::Delay, voice, 0, 1});
            }
        } else if (a.is_write() && offset == kMixControl) {
            ops.push_back({Op::Kind::Mix, voice, 0, a.value});
        } else {
            ADD_FAILURE() << "unexpected access " << a;
        }
    }
    return ops;
}

// Only the writes, selects and mix control: what the routines set.
inline std::vector<Op> writes_of(const std::vector<Op>& ops) {
    std::vector<Op> out;
    for (const Op& op : ops) {
        if (op.kind == Op::Kind::Write8 || op.kind == Op::Kind::Write16 || op.kind == Op::Kind::Select ||
            op.kind == Op::Kind::Mix) {
            out.push_back(op);
        }
    }
    return out;
}

// Builds expected operation lists in the routines' terms.
class Expect {
  public:
    Expect& select(uint8_t v) { voice_ = v; ops.push_back({Op::Kind::Select, v, 0, v}); return *this; }
    Expect& w8(uint8_t reg, uint8_t v) { ops.push_back({Op::Kind::Write8, voice_, reg, v}); return *this; }
    Expect& w8_twice(uint8_t reg, uint8_t v) { return w8(reg, v).delay().w8(reg, v); }
    Expect& w16(uint8_t reg, uint16_t v) { ops.push_back({Op::Kind::Write16, voice_, reg, v}); return *this; }
    Expect& delay() { ops.push_back({Op::Kind::Delay, voice_, 0, 7}); return *this; }
    Expect& mix(uint8_t v) { ops.push_back({Op::Kind::Mix, voice_, 0, v}); return *this; }
    Expect& ramp_down() { return w8(kRegRampStart, 0x04).w8(kRegRampEnd, 0xFC).w8_twice(kRegVolumeControl, 0x40); }
    Expect& address(uint8_t high_reg, uint32_t a) {
        return w16(high_reg, uint16_t((a >> 7) & 0x1FFF)).w16(uint8_t(high_reg + 1), uint16_t((a << 9) & 0xFFFF));
    }
    // Drops the delays, to compare with writes_of().
    std::vector<Op> writes() const {
        std::vector<Op> out;
        for (const Op& op : ops) if (op.kind != Op::Kind::Delay) out.push_back(op);
        return out;
    }
    std::vector<Op> ops;

  private:
    uint8_t voice_ = 0;
};

class Gf1Test : public ::testing::Test {
  public:
    Gf1Test() : machine(config()), engine(machine) {
        low_ = recorder.attach(machine.ports(), kPort, 0x10);
        high_ = recorder.attach(machine.ports(), kPort + 0x100, 0x10);
        machine.attach_timed_device(&card);
    }
    ~Gf1Test() override { machine.detach_timed_device(&card); }

    static machine::MachineConfig config() {
        machine::MachineConfig c;
        c.mode = machine::RunMode::Scripted;
        c.environment = {"PATH=C:\\"};
        return c;
    }

    // A module of 'channels' channels with one short looping sample.
    static format::ModuleSpec song(uint32_t channels) {
        format::ModuleSpec spec;
        spec.channels = channels;
        spec.add_pattern(4);
        format::Sample smp;
        for (int i = 0; i < 64; ++i) smp.data8.push_back(int8_t(i * 2 - 64));
        format::Instrument& ins = spec.add_instrument();
        ins.samples.push_back(smp);
        return spec;
    }

    // Loads the module with the card at gus_port (0: none), then forgets
    // what the load did at the ports.
    void load(const format::ModuleSpec& spec, uint32_t gus_port = kPort) {
        const std::vector<uint8_t> image = format::build_module(spec);
        buffer = machine.dos().malloc(uint32_t(image.size()) + engine::kStateBlockSize);
        ASSERT_NE(buffer, 0u);
        std::memcpy(machine.mem().at(buffer + engine::kStateBlockSize, uint32_t(image.size())), image.data(),
                    image.size());
        ASSERT_EQ(engine.player_load(gus_port, kTimerNone, buffer, 65536, buffer + engine::kStateBlockSize), 1u);
        recorder.clear();
    }

    std::vector<Op> ops() const { return decode(recorder.accesses()); }
    engine::ChannelRecord& channel(uint32_t c) { return engine.state().channels[c]; }

    // Register access for setting the card up behind the routines' back.
    void card_write8(uint8_t voice, uint8_t reg, uint8_t v) {
        machine.out8(kPort + kVoiceSelect, voice);
        machine.out8(kPort + kRegisterSelect, reg);
        machine.out8(kPort + kData8, v);
    }
    void card_write16(uint8_t voice, uint8_t reg, uint16_t v) {
        machine.out8(kPort + kVoiceSelect, voice);
        machine.out8(kPort + kRegisterSelect, reg);
        machine.out16(kPort + kData16, v);
    }
    uint8_t card_read8(uint8_t voice, uint8_t reg) {
        machine.out8(kPort + kVoiceSelect, voice);
        machine.out8(kPort + kRegisterSelect, reg);
        return machine.in8(kPort + kData8);
    }
    uint16_t card_read16(uint8_t voice, uint8_t reg) {
        machine.out8(kPort + kVoiceSelect, voice);
        machine.out8(kPort + kRegisterSelect, reg);
        return machine.in16(kPort + kData16);
    }

    machine::Machine machine;
    engine::Engine engine;
    card::GusCard card{kPort};
    RecordingPort recorder{&card};
    uint32_t buffer = 0;

  private:
    machine::PortBus::Handle low_, high_;
};

}  // namespace vek::gf1::testing
