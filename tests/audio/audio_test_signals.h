// Signals and measurements shared by the audio tests: card frames of a sine,
// a sink that keeps what it gets, and estimates of level and frequency.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "audio/sink.h"

namespace vek::audio::testing {

inline constexpr double kTau = 2.0 * std::numbers::pi;

// Card frames of a sine at the given time on: the left channel carries it,
// the right one its negative at half the level (so a swap or a mix shows).
inline std::vector<int16_t> card_sine(double hz, double amplitude, double rate, size_t frames,
                                      double start_seconds = 0.0) {
    std::vector<int16_t> out(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(kTau * hz * (start_seconds + double(i) / rate));
        out[2 * i] = int16_t(std::lround(v * 32767.0));
        out[2 * i + 1] = int16_t(std::lround(-0.5 * v * 32767.0));
    }
    return out;
}

// Keeps every frame it is given.
class MemorySink : public Sink {
  public:
    explicit MemorySink(uint32_t rate) : rate_(rate) {}
    uint32_t rate() const override { return rate_; }
    void write_frames(const float* interleaved, size_t frames) override {
        samples.insert(samples.end(), interleaved, interleaved + frames * 2);
    }
    size_t frames() const { return samples.size() / 2; }
    // One channel of frames [from, to).
    std::vector<double> channel(size_t c, size_t from = 0, size_t to = SIZE_MAX) const {
        std::vector<double> out;
        for (size_t i = from; i < std::min(to, frames()); ++i) out.push_back(samples[2 * i + c]);
        return out;
    }

    std::vector<float> samples;

  private:
    uint32_t rate_;
};

inline double rms(const std::vector<double>& x) {
    double sum = 0.0;
    for (double v : x) sum += v * v;
    return x.empty() ? 0.0 : std::sqrt(sum / double(x.size()));
}

// Frequency from the first and last upward zero crossings (interpolated).
inline double frequency(const std::vector<double>& x, double rate) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0 && x[i] >= 0.0) {
            const double t = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * rate / (last - first);
}

// The amplitude of a sine of known frequency at each inner frame, from the
// frame and its neighbours (exact for a pure sine, whatever its phase): a
// dip, a gap or a click shows as a departure from the steady value.
inline std::vector<double> sine_envelope(const std::vector<double>& x, double hz, double rate) {
    const double w = kTau * hz / rate;
    std::vector<double> out;
    for (size_t i = 1; i + 1 < x.size(); ++i) {
        const double quadrature = (x[i + 1] - x[i - 1]) / (2.0 * std::sin(w));
        out.push_back(std::sqrt(x[i] * x[i] + quadrature * quadrature));
    }
    return out;
}

// A fresh, empty folder for one test, removed with everything in it.
class ScratchFolder {
  public:
    ScratchFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "vek-audio-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                           std::to_string(::getpid());
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
        return names;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace vek::audio::testing
