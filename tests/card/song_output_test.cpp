// Whole songs through the engine, the bus and the card: the card's output of
// the first seconds of a fixed song, and the virtual time it ends at, stay
// exactly what they were when these figures were taken. Any change to how
// the card renders, how a busy wait on its ports passes time or how the
// machine delivers interrupts shows up here as a different hash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "player/song_start.h"
#include "driver/virtual_pc.h"
#include "format/demo_song.h"
#include "format/module_builder.h"
#include "machine/audio_out.h"
#include "card/gus_card.h"

namespace vek::card::testing {
using namespace vek::machine;
namespace {

// 64-bit FNV-1a over the output frames and the rate each block carries.
class HashOut : public AudioOut {
  public:
    void write(const int16_t* interleaved, size_t frames, uint32_t active_voices) override {
        for (size_t i = 0; i < 2 * frames; ++i) add(uint16_t(interleaved[i]));
        add(uint16_t(active_voices));
        frames_ += frames;
    }
    uint64_t hash() const { return hash_; }
    uint64_t frames() const { return frames_; }

  private:
    void add(uint16_t v) {
        for (int b = 0; b < 2; ++b) {
            hash_ ^= uint8_t(v >> (8 * b));
            hash_ *= 0x100000001B3ull;
        }
    }
    uint64_t hash_ = 0xCBF29CE484222325ull;
    uint64_t frames_ = 0;
};

// 32 channels with a note every 4 rows, staggered, portamento, volume
// slides, arpeggio and slides; looping 8- and 16-bit samples with volume
// envelopes, so every voice plays and ramps.
std::vector<uint8_t> wide_song() {
    format::ModuleSpec spec;
    spec.channels = 32;
    spec.speed = 6;
    spec.tempo = 125;
    spec.pad_to_upload_unit = true;
    for (int k = 0; k < 2; ++k) {
        format::Instrument& ins = spec.add_instrument();
        ins.volume_envelope.points = {{8, 64}, {24, 44}, {64, 30}};
        ins.volume_envelope.sustain = 2;
        ins.fadeout = 0x200;
        format::Sample s;
        s.sixteen_bit = k == 1;
        for (int i = 0; i < 2048; ++i) {
            const double v = std::sin(i * 2 * M_PI / 256) + 0.3 * std::sin(i * 2 * M_PI * 3 / 256);
            if (s.sixteen_bit) s.data16.push_back(int16_t(std::lround(v * 20000)));
            else s.data8.push_back(int8_t(std::lround(v * 80)));
        }
        s.loop = k == 0 ? format::LoopType::Forward : format::LoopType::Bidirectional;
        s.loop_start = 0;
        s.loop_end = 2048;
        s.padding = 8;
        ins.samples.push_back(s);
    }
    const uint8_t effects[4][2] = {{0x03, 0x20}, {0x0A, 0x0F}, {0x00, 0x47}, {0x01, 0x02}};
    for (uint32_t n = 0; n < 2; ++n) {
        format::Pattern& p = spec.add_pattern(64);
        for (uint32_t r = 0; r < 64; ++r) {
            for (uint32_t c = 0; c < 32; ++c) {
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
    spec.orders = {0, 1};
    return format::build_module(spec);
}

struct SongCase {
    const char* name;
    std::vector<uint8_t> (*image)();
    double seconds;
    uint64_t frames;
    Ticks end;
    uint64_t hash;
};

void PrintTo(const SongCase& c, std::ostream* os) { *os << c.name; }

class SongOutputTest : public ::testing::TestWithParam<SongCase> {};

TEST_P(SongOutputTest, OutputAndTimingAreUnchanged) {
    const SongCase& c = GetParam();
    driver::VirtualPcConfig config;
    config.mode = RunMode::Offline;
    config.environment = {"ULTRASND=240,3,3,5,5"};
    driver::VirtualPc pc(config);
    HashOut out;
    pc.card()->set_audio_out(&out);
    player::start_song(pc, c.image(), player::StartOptions{});
    const Ticks until = pc.machine().now() + Ticks(c.seconds * kTimerInputHz);
    while (pc.machine().now() < until) pc.machine().halt();
    pc.machine().sync_devices();
    pc.card()->flush();
    pc.card()->set_audio_out(nullptr);
    EXPECT_EQ(pc.machine().now(), c.end);
    EXPECT_EQ(out.frames(), c.frames);
    EXPECT_EQ(out.hash(), c.hash) << std::hex << "0x" << out.hash();
}

INSTANTIATE_TEST_SUITE_P(
    Songs, SongOutputTest,
    ::testing::Values(SongCase{"demo", format::demo_song, 10.0, 448878, 12144968, 0xc276e590638d5283},
                      SongCase{"wide", wide_song, 4.0, 78023, 4807724, 0x81e0ea532bd0247a}),
    [](const ::testing::TestParamInfo<SongCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vek::card::testing
