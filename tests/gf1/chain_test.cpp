// The whole chain: a song played from the timer interrupt on a virtual PC
// reaches the emulated card, and each note sounds from the tick after the
// one that read it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "player/tick_run.h"
#include "driver/virtual_pc.h"
#include "format/module_builder.h"
#include "machine/audio_out.h"

namespace vek::gf1::testing {
namespace {

class Capture : public machine::AudioOut {
  public:
    void write(const int16_t* interleaved, size_t frames, uint32_t) override {
        samples.insert(samples.end(), interleaved, interleaved + 2 * frames);
    }
    std::vector<int16_t> samples;
};

// First frame from which a side is louder than the threshold, or -1.
int64_t onset(const std::vector<int16_t>& samples, int side, int threshold = 1000) {
    for (size_t i = side; i < samples.size(); i += 2) {
        if (std::abs(int(samples[i])) > threshold) return int64_t(i / 2);
    }
    return -1;
}

TEST(Chain, NotesSoundFromTheTickAfterTheirRow) {
    // Channel 0 (panned left) plays on row 0, channel 1 (right) on row 4.
    format::ModuleSpec spec;
    spec.channels = 2;
    spec.speed = 6;
    spec.tempo = 125;
    spec.initial_panning = std::vector<uint8_t>(32, 128);
    spec.initial_panning[0] = 0;
    spec.initial_panning[1] = 255;
    spec.no_sample_panning = true;
    format::Pattern& p = spec.add_pattern(8);
    p.at(0, 0).note = 49;
    p.at(0, 0).instrument = 1;
    p.at(4, 1).note = 49;
    p.at(4, 1).instrument = 1;
    format::Sample smp;
    for (int i = 0; i < 128; ++i) smp.data8.push_back(int8_t(std::lround(100 * std::sin(i * M_PI / 64))));
    smp.loop = format::LoopType::Forward;
    smp.loop_end = 128;
    spec.add_instrument().samples.push_back(smp);
    const std::vector<uint8_t> image = format::build_module(spec);

    Capture capture;
    driver::VirtualPcConfig config;
    config.environment = {"PATH=C:\\"};
    config.audio = &capture;
    driver::VirtualPc pc(config);
    ASSERT_EQ(pc.card_port(), 0x240);
    std::vector<machine::Ticks> after_tick;  // virtual time when each tick had run
    player::run_ticks(pc, image, {}, [&](const player::TickEvent&, const engine::StateBlock&) {
        after_tick.push_back(pc.machine().now());
        return after_tick.size() < 40;
    });
    pc.machine().sync_devices();
    pc.card()->flush();

    const auto seconds_of_frame = [](int64_t frame) { return double(frame) / 44100.0; };
    const auto seconds_of = [](machine::Ticks t) { return double(t) / machine::kTimerInputHz; };
    constexpr double kFadeIn = 0.003;  // the card's ramp to the note's volume

    const int64_t left = onset(capture.samples, 0);
    ASSERT_GE(left, 0);
    EXPECT_GT(seconds_of_frame(left), seconds_of(after_tick[0]));
    EXPECT_LT(seconds_of_frame(left), seconds_of(after_tick[1]) + kFadeIn);

    const int64_t right = onset(capture.samples, 1);
    ASSERT_GE(right, 0);
    EXPECT_GT(seconds_of_frame(right), seconds_of(after_tick[24]));
    EXPECT_LT(seconds_of_frame(right), seconds_of(after_tick[25]) + kFadeIn);

    // The note has the pitch of note 49: frequency value 194 at 14 voices
    // plays 194 / 1024 * 44100 samples a second, over a 128-point cycle.
    // Measured on the left before the right voice starts: the voice panned
    // fully right still adds its rounding (0 or -1) on the left.
    double first = -1, last = -1;
    int cycles = -1;
    for (size_t i = size_t(left + 2000) * 2; i + 2 < size_t(right) * 2; i += 2) {
        const int a = capture.samples[i], b = capture.samples[i + 2];
        if (a < 0 && b >= 0) {
            const double t = double(i / 2) + double(-a) / double(b - a);
            if (first < 0) first = t;
            last = t;
            ++cycles;
        }
    }
    ASSERT_GT(cycles, 20);
    const double hz = cycles / (last - first) * 44100.0;
    EXPECT_NEAR(hz / (194.0 / 1024 * 44100 / 128), 1.0, 0.001) << hz;
}

}  // namespace
}  // namespace vek::gf1::testing
