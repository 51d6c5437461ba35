// Speed of the audio output in times real time ("x_realtime"):
//
//   AudioChain  card frames at the 14- and 32-voice rates through the DC
//               filter and the rate conversion to 44.1 or 48 kHz (14 voices
//               to 44.1 kHz needs none), into nothing (the chain alone), a
//               16-bit WAV, a float WAV or a FLAC file. commit_ms is the
//               time of finishing the file: the sync to the disk and the
//               rename.
//   Render      the whole `vek render` for 20 seconds of a song on 14 voices
//               (the demo) and of one on 32, to 44.1 kHz WAV 16-bit, WAV
//               float and FLAC: engine, port bus, card mixing, DC filter,
//               rate conversion and file writing together.
//
//   bench_audio --benchmark_filter=Render
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "audio/chain.h"
#include "audio/file_render.h"
#include "audio/sink.h"
#include "cli/cli_common.h"
#include "cli/render_command.h"
#include "format/demo_song.h"
#include "format/module_builder.h"

namespace {

using namespace vek::audio;
namespace fs = std::filesystem;

constexpr double kSeconds = 10.0;
constexpr size_t kBlock = 512;  // the card's output block

enum Output { kNone, kWav16, kWavFloat, kFlac };
const char* const kOutputLabels[] = {"chain only", "WAV 16-bit", "WAV float", "FLAC 16-bit"};

// A fresh folder for one benchmark's files, removed afterwards.
class BenchFolder {
  public:
    explicit BenchFolder(const std::string& name)
        : path_(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        fs::create_directories(path_);
    }
    ~BenchFolder() { fs::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    fs::path path_;
};

// Something like a song's mix: a few tones and some noise, both channels.
// One second of it, fed again and again: like the card's blocks, which
// come fresh from its mixing, it is in the cache (ten seconds would not be).
std::vector<int16_t> card_mix(double rate) {
    const size_t frames = size_t(rate);
    std::vector<int16_t> out(frames * 2);
    uint32_t noise = 12345;
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        double v = 0.0;
        for (double hz : {110.0, 440.0, 1250.0, 3300.0}) v += 0.15 * std::sin(2.0 * std::numbers::pi * hz * t);
        noise = noise * 1664525u + 1013904223u;
        v += 0.05 * (double(noise >> 8) / double(1u << 24) - 0.5);
        out[2 * i] = int16_t(std::lround(v * 32767.0));
        out[2 * i + 1] = int16_t(std::lround(-v * 0.7 * 32767.0));
    }
    return out;
}

class NullSink : public Sink {
  public:
    explicit NullSink(uint32_t rate) : rate_(rate) {}
    uint32_t rate() const override { return rate_; }
    void write_frames(const float* interleaved, size_t frames) override {
        benchmark::DoNotOptimize(interleaved);
        frames_ += frames;
    }

  private:
    uint32_t rate_;
    size_t frames_ = 0;
};

// kSeconds of the mix in the card's blocks.
template <typename Out>
void feed(Out& out, const std::vector<int16_t>& mix, uint32_t voices) {
    const size_t frames = mix.size() / 2;
    for (int second = 0; second < int(kSeconds); ++second) {
        for (size_t at = 0; at < frames; at += kBlock) out.write(mix.data() + 2 * at, std::min(kBlock, frames - at), voices);
    }
}

void BM_AudioChain(benchmark::State& state) {
    const uint32_t voices = uint32_t(state.range(0));
    const uint32_t rate = uint32_t(state.range(1));
    const Output output = Output(state.range(2));
    const std::vector<int16_t> mix = card_mix(vek::machine::card_rate(voices).hz());
    const BenchFolder folder("vek-bench-audio");
    const char* names[] = {"", "bench.wav", "bench-float.wav", "bench.flac"};
    double commit_seconds = 0.0;
    for (auto _ : state) {
        if (output == kNone) {
            NullSink sink(rate);
            Chain chain(sink);
            feed(chain, mix, voices);
            chain.finish();
        } else {
            FileRenderOptions options;
            options.rate = rate;
            options.format = output == kWavFloat ? SampleFormat::Float32 : SampleFormat::Pcm16;
            FileRender render(folder.file(names[output]), options);
            feed(render, mix, voices);
            const auto start = std::chrono::steady_clock::now();
            render.commit();
            commit_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    state.counters["x_realtime"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
    if (output != kNone) state.counters["commit_ms"] = 1000.0 * commit_seconds / double(state.iterations());
    state.SetLabel(std::to_string(voices) + " voices -> " + std::to_string(rate) + " Hz, " + kOutputLabels[output]);
}

BENCHMARK(BM_AudioChain)
    ->ArgsProduct({{14, 32}, {44100, 48000}, {kNone, kWav16, kWavFloat, kFlac}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 32 channels with a note every four rows on each (staggered), on looping
// 8- and 16-bit samples, so that all 32 voices sound throughout.
std::vector<uint8_t> song_of_32_voices() {
    vek::format::ModuleSpec spec;
    spec.channels = 32;
    spec.pad_to_upload_unit = true;
    for (int k = 0; k < 2; ++k) {
        vek::format::Instrument& instrument = spec.add_instrument();
        vek::format::Sample s;
        s.sixteen_bit = k == 1;
        for (int i = 0; i < 2048; ++i) {
            const double v = std::sin(i * 2 * std::numbers::pi / 256) + 0.3 * std::sin(i * 6 * std::numbers::pi / 256);
            if (s.sixteen_bit) s.data16.push_back(int16_t(std::lround(v * 20000)));
            else s.data8.push_back(int8_t(std::lround(v * 80)));
        }
        s.loop = vek::format::LoopType::Forward;
        s.loop_end = 2048;
        s.padding = 8;
        instrument.samples.push_back(s);
    }
    vek::format::Pattern& pattern = spec.add_pattern(64);
    for (uint32_t r = 0; r < 64; ++r) {
        for (uint32_t c = 0; c < 32; ++c) {
            if ((r + c) % 4 != 0) continue;
            vek::format::Event& e = pattern.at(r, c);
            e.note = uint8_t(25 + (r * 5 + c * 7) % 48);
            e.instrument = uint8_t(1 + c % 2);
        }
    }
    return vek::format::build_module(spec);
}

constexpr double kRenderSeconds = 20.0;

void BM_Render(benchmark::State& state) {
    const bool wide = state.range(0) == 32;
    const Output output = Output(state.range(1));
    const BenchFolder folder("vek-bench-audio-render");
    const std::string song = folder.file("song.vek");
    const std::string file = folder.file(output == kFlac ? "song.flac" : "song.wav");
    {
        const std::vector<uint8_t> bytes = wide ? song_of_32_voices() : vek::format::demo_song();
        std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const std::string seconds = std::to_string(int(kRenderSeconds));
    std::vector<const char*> argv = {"vek", "render", song.c_str(), "-o", file.c_str(), "--seconds", seconds.c_str(), "--force"};
    if (output == kWavFloat) argv.push_back("--float");
    const std::array<vek::cli::RegisterSubcommand, 1> subcommands = {vek::cli::register_render_command};
    ::setenv("ULTRASND", "240,3,3,5,5", 1);
    for (auto _ : state) {
        std::ostringstream out, err;
        vek::cli::Streams streams{out, err};
        if (vek::cli::run_tool(subcommands, int(argv.size()), argv.data(), streams) != vek::cli::kExitSuccess) {
            state.SkipWithError(err.str().c_str());
            break;
        }
    }
    state.counters["x_realtime"] = benchmark::Counter(kRenderSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(std::string(wide ? "32 voices" : "14 voices (demo)") + " -> 44100 Hz, " + kOutputLabels[output]);
}

BENCHMARK(BM_Render)->ArgsProduct({{14, 32}, {kWav16, kWavFloat, kFlac}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
