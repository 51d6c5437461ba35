// The emulated card alone, and the engine's per-tick voice update.
//
//   bench_card                       all benchmarks
//   bench_card --benchmark_filter=Mix
//
// CardMix/V reports x_realtime: seconds of card output made per second of
// host time with V voices playing (4 voices mix at 14 active, 32 at 32);
// CardMixTicked/V the same with a volume change on every voice 50 times a
// second, which renders each voice in runs as long as a tick.
// VoiceUpdate/C reports the host time of one gf1_voice_update for C playing
// channels, steady (values only) or with a new note on every channel;
// IdleUpdate/C the same for C channels that have played nothing (each of
// their stopped voices is faded down again on every tick).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "engine/engine.h"
#include "format/module_builder.h"
#include "gf1/gf1.h"
#include "machine/audio_out.h"
#include "card/card_setup.h"
#include "card/gus_card.h"
#include "machine/machine.h"

namespace {

using vek::card::GusCard;
using vek::machine::Ticks;

constexpr uint16_t kPort = 0x240;

// Drops the output, as a sink that costs nothing would.
class NullOut : public vek::machine::AudioOut {
  public:
    void write(const int16_t*, size_t frames, uint32_t) override { frames_ += frames; }
    uint64_t frames_ = 0;
};

struct Poker {
    GusCard& card;
    Ticks now = 0;
    void out8(uint16_t o, uint8_t v) { card.out8(uint16_t(kPort + o), v, ++now); }
    void out16(uint16_t o, uint16_t v) { card.out16(uint16_t(kPort + o), v, ++now); }
    void w8(uint8_t reg, uint8_t v) { out8(0x103, reg); out8(0x105, v); }
    void w16(uint8_t reg, uint16_t v) { out8(0x103, reg); out16(0x104, v); }
    void address(uint8_t reg, uint32_t a) {
        w16(reg, uint16_t((a >> 7) & 0x1FFF));
        w16(uint8_t(reg + 1), uint16_t((a << 9) & 0xFFFF));
    }
};

// V voices play looping 8-bit and 16-bit samples at different pitches and
// pans; the card mixes max(14, V) voices.
struct MixRig {
    explicit MixRig(uint32_t playing) : card(kPort), p{card}, playing(playing) {
        card.set_audio_out(&out);
        for (uint32_t i = 0; i < 4096; ++i) {  // a sine of 4096 points, 8-bit then 16-bit
            const double s = std::sin(2 * std::numbers::pi * i / 4096);
            p.w16(0x43, uint16_t(i));
            p.w8(0x44, 0);
            p.out8(0x107, uint8_t(int8_t(std::lround(100 * s))));
            const int16_t w = int16_t(std::lround(20000 * s));
            for (uint32_t b = 0; b < 2; ++b) {
                p.w16(0x43, uint16_t(0x4000 + 2 * i + b));
                p.out8(0x107, uint8_t(uint16_t(w) >> (8 * b)));
            }
        }
        const uint32_t active = std::max<uint32_t>(14, playing);
        p.w8(0x0E, uint8_t(0xC0 | (active - 1)));
        for (uint32_t v = 0; v < playing; ++v) {
            const bool wide = v % 2 == 1;
            const uint32_t base = wide ? 0x2000 : 0;  // word address of the 16-bit copy
            p.out8(0x102, uint8_t(v));
            p.address(0x02, base);
            p.address(0x04, base + 4095);
            p.address(0x0A, base + 37 * v);
            p.w16(0x01, uint16_t(300 + 97 * v));
            p.w16(0x09, 0xE000);
            p.w8(0x0C, uint8_t(v % 16));
            p.w8(0x0D, 0x03);
            p.w8(0x00, wide ? 0x0C : 0x08);
        }
    }
    GusCard card;
    NullOut out;
    Poker p;
    uint32_t playing;
};

void CardMix(benchmark::State& state) {
    MixRig rig(uint32_t(state.range(0)));
    const uint64_t one_second = vek::machine::kTimerInputHz;
    double seconds = 0;
    for (auto _ : state) {
        rig.p.now += one_second;
        rig.card.advance_to(rig.p.now);
        seconds += 1;
    }
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.counters["frames"] = double(rig.out.frames_);
}
BENCHMARK(CardMix)->Arg(4)->Arg(16)->Arg(22)->Arg(32)->Unit(benchmark::kMillisecond);

// The same with a player's ticks: 50 times a second every voice gets a new
// volume, so each voice renders its frames up to then in a run of its own,
// as under the engine (a run per voice per tick rather than per block).
void CardMixTicked(benchmark::State& state) {
    MixRig rig(uint32_t(state.range(0)));
    constexpr uint32_t kTicks = 50;
    const uint64_t tick = vek::machine::kTimerInputHz / kTicks;
    double seconds = 0;
    uint32_t n = 0;
    for (auto _ : state) {
        for (uint32_t t = 0; t < kTicks; ++t, ++n) {
            rig.p.now += tick;
            for (uint32_t v = 0; v < rig.playing; ++v) {
                rig.p.out8(0x102, uint8_t(v));
                rig.p.w16(0x09, uint16_t(0xE000 + ((n + v) % 8) * 0x100));
            }
        }
        rig.card.advance_to(rig.p.now);
        seconds += 1;
    }
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(CardMixTicked)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond);

// An engine with a card on a virtual PC; every channel plays.
struct UpdateRig {
    // Every channel plays, or (not 'playing') none has played since the start.
    explicit UpdateRig(uint32_t channels, bool playing = true) : machine(config()), engine(machine) {
        card = vek::card::install_card(machine, kPort);
        vek::format::ModuleSpec spec;
        spec.channels = channels;
        spec.add_pattern(4);
        vek::format::Sample smp;
        for (int i = 0; i < 1024; ++i) smp.data8.push_back(int8_t(std::lround(90 * std::sin(i * 0.05))));
        smp.loop = vek::format::LoopType::Forward;
        smp.loop_end = 1023;
        spec.add_instrument().samples.push_back(smp);
        const std::vector<uint8_t> image = vek::format::build_module(spec);
        const uint32_t buffer = machine.dos().malloc(uint32_t(image.size()) + vek::engine::kStateBlockSize);
        std::memcpy(machine.mem().at(buffer + vek::engine::kStateBlockSize, uint32_t(image.size())), image.data(),
                    image.size());
        engine.player_load(kPort, 3, buffer, 65536, buffer + vek::engine::kStateBlockSize);
        vek::gf1::gf1_start(engine);
        for (uint32_t c = 0; c < channels && playing; ++c) {
            vek::engine::ChannelRecord& ch = engine.state().channels[c];
            ch = vek::engine::ChannelRecord{};
            ch.voice_on = 1;
            ch.sample_start = 0;
            ch.loop_start = 0;
            ch.sample_end = 1023;
            ch.voice_mode = 0x08;
            ch.gus_frequency = uint16_t(194 + 10 * c);
            ch.gus_volume = 0xD000;
            ch.gus_pan = uint8_t(c % 16);
            ch.stop_request = 1;
            ch.start_request = 1;
            ch.start_offset = 0;
        }
        vek::gf1::gf1_voice_update(engine);
    }
    static vek::machine::MachineConfig config() {
        vek::machine::MachineConfig c;
        c.mode = vek::machine::RunMode::Offline;
        c.environment = {"PATH=C:\\"};
        return c;
    }
    vek::machine::Machine machine;
    vek::engine::Engine engine;
    std::unique_ptr<vek::card::InstalledCard> card;
};

void VoiceUpdate(benchmark::State& state) {
    const uint32_t channels = uint32_t(state.range(0));
    const bool new_notes = state.range(1) != 0;
    UpdateRig rig(channels);
    uint32_t tick = 0;
    const Ticks start = rig.machine.now();
    for (auto _ : state) {
        ++tick;
        for (uint32_t c = 0; c < channels; ++c) {
            vek::engine::ChannelRecord& ch = rig.engine.state().channels[c];
            ch.gus_volume = uint16_t(0xD000 + ((tick + c) % 8) * 0x100);  // small changes: direct writes
            if (new_notes) {
                ch.stop_request = 1;
                ch.start_request = 1;
                ch.start_offset = 0;
            }
        }
        vek::gf1::gf1_voice_update(rig.engine);
    }
    // Virtual time one update takes on the bus (busy waits included).
    state.counters["virtual_us"] =
        double(rig.machine.now() - start) * 1e6 / vek::machine::kTimerInputHz / double(state.iterations());
}
BENCHMARK(VoiceUpdate)->ArgsProduct({{4, 32}, {0, 1}})->ArgNames({"channels", "new_notes"});

void IdleUpdate(benchmark::State& state) {
    const uint32_t channels = uint32_t(state.range(0));
    UpdateRig rig(channels, false);
    const Ticks start = rig.machine.now();
    for (auto _ : state) vek::gf1::gf1_voice_update(rig.engine);
    state.counters["virtual_us"] =
        double(rig.machine.now() - start) * 1e6 / vek::machine::kTimerInputHz / double(state.iterations());
}
BENCHMARK(IdleUpdate)->Arg(32)->ArgName("channels");

}  // namespace

BENCHMARK_MAIN();
