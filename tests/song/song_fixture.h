// A virtual PC with one engine and a song built in code, played tick by tick
// by hand: the timer is not hooked and there is no card, so every tick is
// exactly one player_tick and the state block is what the test inspects.
#pragma once

#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/commands.h"
#include "engine/engine.h"
#include "format/module_builder.h"
#include "machine/dos.h"
#include "machine/machine.h"

namespace vek::engine::song_testing {

inline constexpr uint8_t kTimerNone = 3;  // a timer mode that hooks nothing
inline constexpr uint8_t kKeyOff = 97;

// Effect codes used by the tests.
enum Fx : uint8_t {
    kArpeggio = 0x00, kPortaUp = 0x01, kPortaDown = 0x02, kTonePorta = 0x03, kVibrato = 0x04,
    kTonePortaSlide = 0x05, kVibratoSlide = 0x06, kTremolo = 0x07, kSetPanning = 0x08, kSampleOffset = 0x09,
    kVolumeSlide = 0x0A, kPositionJump = 0x0B, kSetVolume = 0x0C, kPatternBreak = 0x0D, kNoAction = 0x0E,
    kSpeedTempo = 0x0F,
    kGlobalVolume = 0x10, kGlobalSlide = 0x11, kKeyOffFx = 0x14, kEnvelopePosition = 0x15, kPanningSlide = 0x19,
    kMultiRetrigger = 0x1B, kTremor = 0x1D, kExtraFinePorta = 0x21, kFinePortaUp = 0x25, kFinePortaDown = 0x26,
    kGlissando = 0x27, kVibratoWave = 0x28, kPatternLoop = 0x2A, kTremoloWave = 0x2B, kCoarsePanning = 0x2C,
    kRetrigger = 0x2D, kFineVolumeUp = 0x2E, kFineVolumeDown = 0x2F, kNoteCut = 0x30, kNoteDelay = 0x31,
    kPatternDelay = 0x32,
};

// An instrument with one short silent sample of the given defaults.
inline format::Instrument plain_instrument(uint8_t volume = 64, uint8_t panning = 128, int16_t relative_pitch = 0) {
    format::Instrument ins;
    format::Sample smp;
    smp.data8 = std::vector<int8_t>(32, 0);
    smp.volume = volume;
    smp.panning = panning;
    smp.relative_pitch = relative_pitch;
    ins.samples.push_back(smp);
    return ins;
}

// A song of one pattern and the given instruments (plain_instrument if none).
inline format::ModuleSpec one_pattern_song(uint8_t speed, uint32_t rows = 32, uint32_t channels = 4) {
    format::ModuleSpec spec;
    spec.channels = channels;
    spec.speed = speed;
    spec.add_pattern(rows);
    return spec;
}

inline format::Event note_event(uint8_t note, uint8_t instrument, uint8_t volume = 0, uint8_t effect = 0,
                                uint8_t param = 0) {
    format::Event e;
    e.note = note;
    e.instrument = instrument;
    e.volume = volume;
    e.effect = effect;
    e.param = param;
    return e;
}

inline format::Event effect_event(uint8_t effect, uint8_t param, uint8_t volume = 0) {
    return note_event(0, 0, volume, effect, param);
}

class SongTest : public ::testing::Test {
  protected:
    SongTest() : machine(config()), engine(machine) {}

    static machine::MachineConfig config() {
        machine::MachineConfig c;
        c.mode = machine::RunMode::Offline;
        c.environment = {"PATH=C:\\"};
        return c;
    }

    // Builds the song, places it behind a state block, loads and starts it.
    void start(format::ModuleSpec spec) {
        if (spec.instruments.empty()) spec.instruments.push_back(plain_instrument());
        const std::vector<uint8_t> image = format::build_module(spec);
        buffer = machine.dos().malloc(uint32_t(image.size()) + kStateBlockSize);
        ASSERT_NE(buffer, 0u);
        std::memcpy(machine.mem().at(buffer + kStateBlockSize, uint32_t(image.size())), image.data(), image.size());
        ASSERT_EQ(engine.player_load(0, kTimerNone, buffer, 0, buffer + kStateBlockSize), 1u);
        engine.player_start(0);
    }

    void tick(uint32_t n = 1) {
        for (uint32_t i = 0; i < n; ++i) engine.player_tick();
    }

    // Runs n ticks and samples a value after each.
    std::vector<int64_t> trace(uint32_t n, const std::function<int64_t()>& sample) {
        std::vector<int64_t> values;
        for (uint32_t i = 0; i < n; ++i) {
            engine.player_tick();
            values.push_back(sample());
        }
        return values;
    }

    StateBlock& s() { return engine.state(); }
    ChannelRecord& ch(uint32_t k = 0) { return engine.state().channels[k]; }
    uint32_t instrument_address(uint32_t n) { return s().header.instrument_offsets[n - 1]; }

    machine::Machine machine;
    Engine engine;
    uint32_t buffer = 0;
};

using Trace = std::vector<int64_t>;

}  // namespace vek::engine::song_testing
