// Offline speed of the engine on the virtual PC without a card: one virtual
// minute of a 4-channel song, the engine driven by the timer interrupt as in
// play (timer mode 1), the foreground waiting in halt.
//
// The figure that counts is realtime_factor: virtual seconds played per
// second of host time (20000 or more means a virtual minute in under 3 ms).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "driver/virtual_pc.h"
#include "format/module_builder.h"
#include "player/song_start.h"

namespace {

using namespace vek;

constexpr uint32_t kVirtualSeconds = 60;

// Four channels of notes on every row, with slides, vibrato and arpeggio
// so that every part of a tick does work.
std::vector<uint8_t> four_channel_song() {
    format::ModuleSpec spec;
    spec.channels = 4;
    spec.speed = 6;
    spec.tempo = 125;
    format::Instrument& ins = spec.add_instrument();
    ins.fadeout = 0x400;
    ins.volume_envelope.points = {{8, 64}, {16, 40}, {32, 0}};
    ins.volume_envelope.sustain = 1;
    ins.autovib_depth = 4;
    ins.autovib_rate = 8;
    format::Sample smp;
    for (int i = 0; i < 256; ++i) smp.data8.push_back(int8_t(i * 7));
    smp.loop = format::LoopType::Forward;
    smp.loop_start = 64;
    smp.loop_end = 255;
    ins.samples.push_back(smp);

    const uint8_t effects[4][2] = {{0x0A, 0x02}, {0x04, 0x46}, {0x00, 0x37}, {0x01, 0x03}};
    for (uint32_t n = 0; n < 4; ++n) {
        format::Pattern& p = spec.add_pattern(64);
        for (uint32_t r = 0; r < 64; ++r) {
            for (uint32_t c = 0; c < 4; ++c) {
                format::Event& e = p.at(r, c);
                if ((r + c) % 4 == 0) {
                    e.note = uint8_t(25 + (r * 5 + c * 7 + n * 3) % 48);
                    e.instrument = 1;
                }
                e.effect = effects[c][0];
                e.param = effects[c][1];
            }
        }
    }
    spec.orders = {0, 1, 2, 3};
    return format::build_module(spec);
}

void BM_OfflineMinuteWithoutCard(benchmark::State& state) {
    const std::vector<uint8_t> image = four_channel_song();
    driver::VirtualPcConfig config;
    config.mode = machine::RunMode::Offline;
    config.environment = {"ULTRASND=none"};

    for (auto _ : state) {
        state.PauseTiming();
        auto pc = std::make_unique<driver::VirtualPc>(config);
        machine::Machine& m = pc->machine();
        state.ResumeTiming();

        player::start_song(*pc, image, player::StartOptions{});
        const machine::Ticks end = m.now() + machine::Ticks(kVirtualSeconds) * machine::kTimerInputHz;
        while (m.now() < end) m.halt();
        pc->engine().player_stop();
        benchmark::DoNotOptimize(pc->engine().player_get_position());

        state.PauseTiming();
        pc.reset();
        state.ResumeTiming();
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(double(kVirtualSeconds), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_OfflineMinuteWithoutCard)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
