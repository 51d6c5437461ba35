// Speed of `vek render` to a 44.1 kHz WAV file, in times real time
// (x_realtime: seconds of song rendered per second of host time, one core),
// for the bundled demo song (8 channels), a 4-channel song and a 32-channel
// song; and the same run cut
// off at each stage, so that the differences tell where the time goes:
//
//   Engine      the engine on the virtual PC without a card (timer, ticks)
//   Card        + the port bus and the card mixing, its output dropped
//   Conversion  + DC filter and rate conversion to 44.1 kHz, output dropped
//   Render      the whole subcommand: + the 16-bit WAV file written
//               (--threads off: all of it on one core)
//   RenderThreads2  the same with --threads 2: the engine's thread and the
//               card's mixing with the chain on a second; wall time
//               (real_time), to set beside Render
//   RenderThreads3  with --threads 3: the engine, the card's mixing and the
//               chain each on a thread of its own
//   Api         the same render through libvek's C API into memory, in
//               calls of 4096 frames (16-bit, 44.1 kHz)
//
// ApiSeek: a seek to minute 3 of the 32-channel song played for ever, in
// seconds of host time per seek.
//
//   bench_render --benchmark_filter=Render
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/chain.h"
#include "audio/sink.h"
#include "cli/cli_common.h"
#include "cli/render_command.h"
#include "player/session.h"
#include "driver/virtual_pc.h"
#include "format/demo_song.h"
#include "format/module_builder.h"
#include "card/gus_card.h"
#include "vek/vek.h"

namespace {

using namespace vek;
namespace fs = std::filesystem;

// A note on every channel every 4 rows (staggered), slides, vibrato,
// arpeggio and volume slides throughout; looping 8-bit and 16-bit samples,
// so every voice plays at once.
std::vector<uint8_t> busy_song(uint32_t channels) {
    format::ModuleSpec spec;
    spec.channels = channels;
    spec.speed = 6;
    spec.tempo = 125;
    spec.pad_to_upload_unit = true;
    for (int k = 0; k < 2; ++k) {
        format::Instrument& ins = spec.add_instrument();
        ins.volume_envelope.points = {{8, 64}, {24, 44}, {64, 30}};
        ins.volume_envelope.sustain = 2;
        ins.fadeout = 0x200;
        ins.autovib_depth = 3;
        ins.autovib_rate = 6;
        format::Sample s;
        s.sixteen_bit = k == 1;
        for (int i = 0; i < 2048; ++i) {
            const double v = std::sin(i * 2 * M_PI / 256) + 0.3 * std::sin(i * 2 * M_PI * 3 / 256);
            if (s.sixteen_bit) s.data16.push_back(int16_t(std::lround(v * 20000)));
            else s.data8.push_back(int8_t(std::lround(v * 80)));
        }
        s.loop = format::LoopType::Forward;
        s.loop_start = 0;
        s.loop_end = 2048;
        s.padding = 8;
        ins.samples.push_back(s);
    }
    const uint8_t effects[4][2] = {{0x04, 0x46}, {0x0A, 0x01}, {0x00, 0x47}, {0x01, 0x02}};
    for (uint32_t n = 0; n < 4; ++n) {
        format::Pattern& p = spec.add_pattern(64);
        for (uint32_t r = 0; r < 64; ++r) {
            for (uint32_t c = 0; c < channels; ++c) {
                format::Event& e = p.at(r, c);
                if ((r + c) % 4 == 0) {
                    e.note = uint8_t(25 + (r * 5 + c * 7 + n * 3) % 48);
                    e.instrument = uint8_t(1 + c % 2);
                }
                e.effect = effects[c % 4][0];
                e.param = effects[c % 4][1];
            }
        }
    }
    spec.orders = {0, 1, 2, 3};
    return format::build_module(spec);
}

constexpr size_t kSongs = 3;

const std::vector<uint8_t>& song(int64_t which) {
    static const std::array<std::vector<uint8_t>, kSongs> songs = {format::demo_song(), busy_song(4), busy_song(32)};
    return songs[size_t(which)];
}

double song_seconds(int64_t which) {
    static const std::array<double, kSongs> seconds = [] {
        std::array<double, kSongs> s{};
        for (size_t i = 0; i < kSongs; ++i) {
            s[i] = double(player::measure_song(song(int64_t(i)), 0, 1, player::kLongestSong).duration) / machine::kTimerInputHz;
        }
        return s;
    }();
    return seconds[size_t(which)];
}

void name_song(benchmark::State& state) {
    static const char* const names[kSongs] = {"demo, 8 channels", "4 channels", "32 channels"};
    state.SetLabel(names[state.range(0)]);
}

class NullOut : public machine::AudioOut {
  public:
    void write(const int16_t*, size_t frames, uint32_t) override { frames_ += frames; }
    uint64_t frames_ = 0;
};

class NullSink : public audio::Sink {
  public:
    uint32_t rate() const override { return 44100; }
    void write_frames(const float*, size_t frames) override { frames_ += frames; }
    uint64_t frames_ = 0;
};

// Plays the song once through on the virtual PC with its card, the card's
// output going to `out`, as the render subcommand does.
void play_through(const std::vector<uint8_t>& image, machine::AudioOut* out) {
    player::SessionOptions options;
    options.machine.mode = machine::RunMode::Offline;
    options.machine.environment = {"ULTRASND=240,3,3,5,5"};
    player::Session session(image, std::move(options));
    session.set_output(out);
    while (!session.finished()) session.step();
    session.finish();
}

void BM_Engine(benchmark::State& state) {
    name_song(state);
    for (auto _ : state) benchmark::DoNotOptimize(player::measure_song(song(state.range(0)), 0, 1, player::kLongestSong));
    state.counters["x_realtime"] = benchmark::Counter(song_seconds(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Card(benchmark::State& state) {
    name_song(state);
    for (auto _ : state) {
        NullOut out;
        play_through(song(state.range(0)), &out);
        benchmark::DoNotOptimize(out.frames_);
    }
    state.counters["x_realtime"] = benchmark::Counter(song_seconds(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Conversion(benchmark::State& state) {
    name_song(state);
    for (auto _ : state) {
        NullSink sink;
        audio::Chain chain(sink);
        play_through(song(state.range(0)), &chain);
        chain.finish();
        benchmark::DoNotOptimize(sink.frames_);
    }
    state.counters["x_realtime"] = benchmark::Counter(song_seconds(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}

void render_subcommand(benchmark::State& state, const char* threads) {
    name_song(state);
    const fs::path dir = fs::temp_directory_path() / ("vek_bench_render_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string input = (dir / "song.vek").string(), output = (dir / "song.wav").string();
    {
        const std::vector<uint8_t>& bytes = song(state.range(0));
        std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const std::array<cli::RegisterSubcommand, 1> subcommands = {cli::register_render_command};
    const char* argv[] = {"vek", "render", input.c_str(), "-o", output.c_str(), "--force", "--threads", threads};
    ::setenv("ULTRASND", "240,3,3,5,5", 1);
    for (auto _ : state) {
        std::ostringstream out, err;
        cli::Streams streams{out, err};
        if (cli::run_tool(subcommands, int(std::size(argv)), argv, streams) != cli::kExitSuccess) state.SkipWithError(err.str().c_str());
    }
    fs::remove_all(dir);
    state.counters["x_realtime"] = benchmark::Counter(song_seconds(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Render(benchmark::State& state) { render_subcommand(state, "off"); }
void BM_RenderThreads2(benchmark::State& state) { render_subcommand(state, "2"); }
void BM_RenderThreads3(benchmark::State& state) { render_subcommand(state, "3"); }

vek_player* open_song(int64_t which) {
    const std::vector<uint8_t>& bytes = song(which);
    vek_player* player = nullptr;
    if (vek_open_memory(bytes.data(), bytes.size(), nullptr, &player, nullptr, 0) != VEK_OK) return nullptr;
    return player;
}

void BM_Api(benchmark::State& state) {
    name_song(state);
    std::vector<int16_t> frames(2 * 4096);
    for (auto _ : state) {
        vek_player* player = open_song(state.range(0));
        if (!player) state.SkipWithError("the song did not open");
        size_t got = 0;
        while (player && vek_render_s16(player, frames.data(), 4096, &got) == VEK_OK && got > 0)
            benchmark::DoNotOptimize(frames.data());
        vek_close(player);
    }
    state.counters["x_realtime"] = benchmark::Counter(song_seconds(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ApiSeek(benchmark::State& state) {
    for (auto _ : state) {
        vek_player* player = open_song(2);
        vek_set_passes(player, 0);
        if (vek_seek(player, 180.0) != VEK_OK) state.SkipWithError("the seek failed");
        vek_close(player);
    }
}

BENCHMARK(BM_Engine)->DenseRange(0, kSongs - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Card)->DenseRange(0, kSongs - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Conversion)->DenseRange(0, kSongs - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render)->DenseRange(0, kSongs - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderThreads2)->DenseRange(0, kSongs - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderThreads3)->DenseRange(0, kSongs - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Api)->DenseRange(0, kSongs - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApiSeek)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
