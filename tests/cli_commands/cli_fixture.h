// Shared ground of the subcommand tests: the whole `vek` tool run in
// process, a fresh folder per test, small songs from the module builder, a
// minimal XM writer, and audio files read back with libsndfile.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/subcommands.h"
#include "format/module_builder.h"

namespace vek::cli::test {

namespace fs = std::filesystem;

struct Result {
    int status;
    std::string out;
    std::string err;
};

inline Result run_vek(std::vector<std::string> args) {
    args.insert(args.begin(), "vek");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    Streams streams{out, err};
    const int status = run_tool(kSubcommands, int(argv.size()), argv.data(), streams);
    return {status, out.str(), err.str()};
}

inline size_t line_count(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// One looping sine tone on channel 0 from row 0: `rows` rows per pattern,
// the given orders (patterns 0..max order), speed and tempo.
inline format::ModuleSpec tone_spec(uint32_t rows = 16, std::vector<uint8_t> orders = {0}, uint8_t speed = 3,
                                    uint8_t tempo = 125) {
    format::ModuleSpec spec;
    spec.channels = 4;
    spec.speed = speed;
    spec.tempo = tempo;
    spec.pad_to_upload_unit = true;
    spec.song_name = "tone";
    format::Instrument& ins = spec.add_instrument();
    ins.name = "sine";
    format::Sample s;
    for (int i = 0; i < 128; ++i) s.data8.push_back(int8_t(std::lround(100.0 * std::sin(i * 2 * M_PI / 128))));
    s.loop = format::LoopType::Forward;
    s.loop_start = 0;
    s.loop_end = 128;
    s.padding = 4;
    ins.samples.push_back(s);
    const uint8_t patterns = *std::max_element(orders.begin(), orders.end()) + 1;
    for (uint8_t p = 0; p < patterns; ++p) {
        format::Pattern& pattern = spec.add_pattern(rows);
        format::Event& e = pattern.at(0, 0);
        e.note = 49;
        e.instrument = 1;
    }
    spec.orders = std::move(orders);
    return spec;
}

// The smallest XM song that converts: one channel, one pattern of `rows`
// rows with a note on row 0, one instrument with a looping 8-bit sample;
// `e0x_cells` cells carry the effect E01, which the converter drops.
inline std::vector<uint8_t> tiny_xm(uint16_t rows = 8, uint32_t e0x_cells = 0) {
    std::vector<uint8_t> b;
    auto u8 = [&](uint32_t v) { b.push_back(uint8_t(v)); };
    auto u16 = [&](uint32_t v) { u8(v & 0xFF); u8(v >> 8); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    auto text = [&](const std::string& s, size_t n) {
        for (size_t i = 0; i < n; ++i) u8(i < s.size() ? uint8_t(s[i]) : 0);
    };
    text("Extended Module: ", 17);
    text("tiny", 20);
    u8(0x1A);
    text("test writer", 20);
    u16(0x0104);
    u32(276);
    u16(1);  // song length
    u16(0);  // restart
    u16(1);  // channels
    u16(1);  // patterns
    u16(1);  // instruments
    u16(1);  // linear frequencies
    u16(6);  // speed
    u16(125);
    for (int i = 0; i < 256; ++i) u8(0);
    // The pattern, unpacked cells of five bytes.
    std::vector<uint8_t> cells(size_t(rows) * 5, 0);
    cells[0] = 49;
    cells[1] = 1;
    for (uint32_t k = 0; k < e0x_cells && k + 1 < rows; ++k) {
        cells[(k + 1) * 5 + 3] = 0x0E;
        cells[(k + 1) * 5 + 4] = 0x01;
    }
    u32(9);
    u8(0);
    u16(rows);
    u16(uint32_t(cells.size()));
    b.insert(b.end(), cells.begin(), cells.end());
    // The instrument and its sample.
    u32(263);
    text("inst", 22);
    u8(0);
    u16(1);
    u32(40);
    for (int i = 0; i < 96; ++i) u8(0);
    for (int i = 0; i < 96; ++i) u8(0);  // both envelopes' points
    for (int i = 0; i < 16; ++i) u8(0);  // point counts, sustain and loops, types, vibrato, fadeout
    for (int i = 0; i < 22; ++i) u8(0);  // reserved
    const uint32_t points = 64;
    u32(points);
    u32(0);
    u32(points);
    u8(64);
    u8(0);
    u8(1);  // forward loop, 8-bit
    u8(128);
    u8(0);
    u8(0);
    text("square", 22);
    int8_t last = 0;
    for (uint32_t i = 0; i < points; ++i) {
        const int8_t v = i < points / 2 ? 60 : -60;
        u8(uint8_t(int8_t(v - last)));
        last = v;
    }
    return b;
}

struct AudioFile {
    bool opened = false;
    int rate = 0;
    int channels = 0;
    int format = 0;
    std::vector<float> samples;  // interleaved
    size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
    float peak() const {
        float p = 0;
        for (float s : samples) p = std::max(p, std::fabs(s));
        return p;
    }
    double rms(size_t first_frame, size_t frame_count) const {
        double sum = 0;
        size_t n = 0;
        for (size_t i = first_frame * size_t(channels); i < std::min(samples.size(), (first_frame + frame_count) * size_t(channels)); ++i, ++n)
            sum += double(samples[i]) * samples[i];
        return n ? std::sqrt(sum / double(n)) : 0.0;
    }
};

inline AudioFile read_audio(const std::string& path) {
    AudioFile a;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return a;
    a.opened = true;
    a.rate = info.samplerate;
    a.channels = info.channels;
    a.format = info.format;
    a.samples.resize(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, a.samples.data(), info.frames);
    sf_close(f);
    return a;
}

inline std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Standard input replaced by a pipe for one test.
class PipedInput {
  public:
    explicit PipedInput(const std::string& keys) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        saved_ = ::dup(STDIN_FILENO);
        ::dup2(fds[0], STDIN_FILENO);
        ::close(fds[0]);
        if (!keys.empty() && ::write(fds[1], keys.data(), keys.size()) < 0) return;
        writer_ = fds[1];
    }
    ~PipedInput() {
        if (writer_ >= 0) ::close(writer_);
        if (saved_ >= 0) {
            ::dup2(saved_, STDIN_FILENO);
            ::close(saved_);
        }
    }

  private:
    int saved_ = -1;
    int writer_ = -1;
};

// A fresh folder for each test, removed afterwards.
class CommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / (std::string("vek_cli_commands_") + info->test_suite_name() + "_" +
                                            info->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p.string();
    }

    // Names of the files in the folder, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

}  // namespace vek::cli::test
