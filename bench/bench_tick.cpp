// The song logic's cost per tick: a 32-channel song whose every row carries
// a note and an effect on every channel, instruments with envelopes and
// auto-vibrato, in period mode (the costlier pitch arithmetic). The row
// tick (row decode, note triggers, first-tick and every-tick parts) and a
// later tick (every-tick parts only) are measured apart. No card: the tick
// alone is timed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "format/module_builder.h"
#include "machine/dos.h"
#include "machine/machine.h"

namespace {

using namespace vek;

constexpr uint32_t kChannels = 32;
constexpr uint8_t kTimerNone = 3;

struct Cell {
    uint8_t volume, effect, param;
};

// One cell per channel: every effect family, several volume-column commands.
constexpr Cell kRow[kChannels] = {
    {0x00, 0x00, 0x37},  // arpeggio
    {0x00, 0x01, 0x04},  // portamento up
    {0x00, 0x02, 0x04},  // portamento down
    {0x00, 0x03, 0x08},  // tone portamento (with glissando, below)
    {0xF2, 0x05, 0x01},  // volume-column tone portamento, tone portamento and volume slide
    {0x00, 0x04, 0x48},  // vibrato
    {0xB4, 0x06, 0x10},  // volume-column vibrato, vibrato and volume slide
    {0x00, 0x07, 0x48},  // tremolo
    {0x40, 0x0A, 0x01},  // set volume, volume slide
    {0x00, 0x11, 0x01},  // global volume slide
    {0xD2, 0x19, 0x01},  // panning slides
    {0x00, 0x1B, 0x92},  // multi retrigger
    {0x00, 0x1D, 0x21},  // tremor
    {0x00, 0x2D, 0x02},  // retrigger
    {0x00, 0x30, 0x05},  // note cut
    {0x00, 0x31, 0x03},  // note delay
    {0x00, 0x14, 0x04},  // key off
    {0x64, 0x0C, 0x30},  // volume-column slide, set volume
    {0x00, 0x08, 0x80},  // set panning
    {0xC4, 0x2C, 0x07},  // volume-column panning, coarse panning
    {0x00, 0x25, 0x01},  // fine portamento up
    {0x00, 0x26, 0x01},  // fine portamento down
    {0x00, 0x21, 0x12},  // extra fine portamento
    {0x74, 0x2E, 0x01},  // fine volume up
    {0x00, 0x2F, 0x01},  // fine volume down
    {0x00, 0x15, 0x03},  // set envelope position
    {0xE1, 0x28, 0x01},  // vibrato waveform
    {0x00, 0x2B, 0x02},  // tremolo waveform
    {0x00, 0x10, 0x40},  // set global volume
    {0x00, 0x1C, 0x11},  // sync value
    {0x00, 0x09, 0x01},  // sample offset
    {0x00, 0x03, 0x00},  // tone portamento from memory (with glissando, below)
};

format::ModuleSpec busy_song() {
    format::ModuleSpec spec;
    spec.channels = kChannels;
    spec.linear = false;
    spec.period_min = 100;
    spec.period_max = 60000;
    format::Instrument& ins = spec.add_instrument();
    format::Sample smp;
    smp.data8 = std::vector<int8_t>(256, 0);
    smp.loop = format::LoopType::Forward;
    smp.loop_end = 255;
    ins.samples.push_back(smp);
    ins.fadeout = 0x200;
    ins.autovib_type = 0;
    ins.autovib_sweep = 20;
    ins.autovib_depth = 8;
    ins.autovib_rate = 5;
    ins.volume_envelope.points = {{4, 64}, {8, 32}, {8, 48}, {1, 40}};
    ins.volume_envelope.sustain = 2;
    ins.volume_envelope.loop_start = 1;
    ins.volume_envelope.loop_end = 2;
    ins.panning_envelope.points = {{6, 16}, {6, 48}, {1, 32}};
    format::Pattern& p = spec.add_pattern(64);
    for (uint32_t r = 0; r < 64; ++r)
        for (uint32_t k = 0; k < kChannels; ++k) {
            format::Event& e = p.at(r, k);
            e.note = uint8_t(37 + (r + k) % 24);
            e.instrument = 1;
            e.volume = kRow[k].volume;
            e.effect = kRow[k].effect;
            e.param = kRow[k].param;
        }
    return spec;
}

class BusySong {
  public:
    explicit BusySong(uint8_t speed) : machine_(config()), engine_(machine_) {
        format::ModuleSpec spec = busy_song();
        spec.speed = speed;
        const std::vector<uint8_t> image = format::build_module(spec);
        const uint32_t buffer = machine_.dos().malloc(uint32_t(image.size()) + engine::kStateBlockSize);
        std::memcpy(machine_.mem().at(buffer + engine::kStateBlockSize, uint32_t(image.size())), image.data(),
                    image.size());
        engine_.player_load(0, kTimerNone, buffer, 0, buffer + engine::kStateBlockSize);
        engine_.player_start(0);
        engine_.player_tick();  // row 0: every channel has its note and effect
        for (uint32_t k : {3u, 31u}) engine_.state().channels[k].glissando = 1;
    }
    engine::Engine& engine() { return engine_; }

  private:
    static machine::MachineConfig config() {
        machine::MachineConfig c;
        c.mode = machine::RunMode::Offline;
        c.environment = {"PATH=C:\\"};
        return c;
    }
    machine::Machine machine_;
    engine::Engine engine_;
};

// speed 1: every tick reads a row.
void BM_RowTick(benchmark::State& state) {
    BusySong song(1);
    for (auto _ : state) song.engine().player_tick();
    state.SetLabel("32 channels, note and effect on each");
}
BENCHMARK(BM_RowTick);

// A later tick of the row: the tick counter is set back so that the next
// tick runs through 2..30 and never reaches the speed.
void BM_LaterTick(benchmark::State& state) {
    BusySong song(31);
    engine::StateBlock& s = song.engine().state();
    uint32_t n = 0;
    for (auto _ : state) {
        s.tick = uint8_t(1 + n++ % 29);
        song.engine().player_tick();
    }
    state.SetLabel("32 channels, every-tick parts");
}
BENCHMARK(BM_LaterTick);

}  // namespace

BENCHMARK_MAIN();
