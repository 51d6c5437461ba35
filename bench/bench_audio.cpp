// Speed of the audio output chain in times real time ("x_realtime"): card
// frames at the 14- and 32-voice rates through the DC filter and the rate
// conversion to 44.1 or 48 kHz (14 voices to 44.1 kHz is a plain copy),
// into nothing (conversion alone), a 16-bit WAV, a float WAV or a FLAC file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "audio/chain.h"
#include "audio/file_render.h"
#include "audio/sink.h"

namespace {

using namespace vek::audio;

constexpr double kSeconds = 10.0;
constexpr size_t kBlock = 512;  // the card's output block

enum Output { kNone, kWav16, kWavFloat, kFlac };

// Something like a song's mix: a few tones and some noise, both channels.
std::vector<int16_t> card_mix(double rate) {
    const size_t frames = size_t(rate * kSeconds);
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

template <typename Out>
void feed(Out& out, const std::vector<int16_t>& mix, uint32_t voices) {
    const size_t frames = mix.size() / 2;
    for (size_t at = 0; at < frames; at += kBlock) out.write(mix.data() + 2 * at, std::min(kBlock, frames - at), voices);
}

void BM_AudioChain(benchmark::State& state) {
    const uint32_t voices = uint32_t(state.range(0));
    const uint32_t rate = uint32_t(state.range(1));
    const Output output = Output(state.range(2));
    const std::vector<int16_t> mix = card_mix(card_rate(voices));
    const std::string folder = (std::filesystem::temp_directory_path() / "vek-bench-audio").string();
    std::filesystem::create_directories(folder);
    const char* names[] = {"", "bench.wav", "bench-float.wav", "bench.flac"};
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
            FileRender render(folder + "/" + names[output], options);
            feed(render, mix, voices);
            render.commit();
        }
    }
    std::filesystem::remove_all(folder);
    state.counters["x_realtime"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
    const char* labels[] = {"convert only", "WAV 16-bit", "WAV float", "FLAC 16-bit"};
    state.SetLabel(std::to_string(voices) + " voices -> " + std::to_string(rate) + " Hz, " + labels[output]);
}

BENCHMARK(BM_AudioChain)
    ->ArgsProduct({{14, 32}, {44100, 48000}, {kNone, kWav16, kWavFloat, kFlac}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
