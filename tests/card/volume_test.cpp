// Volume, ramps and pan measured through the card's ports and output.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "card_rig.h"

namespace vek::card::testing {
using namespace vek::machine;
namespace {

constexpr uint8_t kPanLeft = 0;
constexpr uint8_t kStopped = 0x03;

// A voice that holds a constant full-scale 16-bit sample.
void hold_constant(CardRig& rig, uint16_t volume, uint8_t pan) {
    constexpr uint32_t kWords = CardRig::kSampleAt / 2;
    rig.poke16(CardRig::kSampleAt, {32767, 32767});
    rig.select(0);
    rig.start_voice(kWords, kWords + 1, kWords, 0, volume, pan, 0x04 | kStopped);
}

struct RampCase {
    uint32_t voices;
    uint8_t rate;
    uint16_t from;
    uint8_t low, high;
    uint8_t direction;
    uint32_t frames;  // update k + 1, times 8^divider
};

class RampTest : public ::testing::TestWithParam<RampCase> {};

// The example of the hardware document: from 0xF000 down to 0x0400 at
// increment 63 is 59 whole steps, ending on the 60th update; the same in
// reverse going up.
TEST_P(RampTest, RampEndsAfterTheDocumentedNumberOfFrames) {
    const RampCase c = GetParam();
    CardRig rig;
    rig.set_active_voices(c.voices);
    hold_constant(rig, c.from, kPanLeft);
    rig.write8(0x06, c.rate);
    rig.write8(0x07, c.low);
    rig.write8(0x08, c.high);
    rig.write8(0x0D, c.direction);
    // Frames before the write are made already; the ramp acts from the next.
    rig.discard_output();
    const uint64_t first = rig.card.frames_produced();
    const Ticks started = rig.now;

    while ((rig.read8(0x8D) & 0x01) == 0) rig.run_frames(1);
    const uint64_t frames = rig.card.frames_produced() - first;
    if (c.rate >> 6 == 0) {
        EXPECT_EQ(frames, c.frames);
    } else {  // the first update falls on the ramps' common phase
        const uint64_t period = uint64_t(1) << (3 * (c.rate >> 6));
        EXPECT_GT(frames, c.frames - period);
        EXPECT_LE(frames, c.frames);
    }
    const uint16_t limit = (c.direction & 0x40) ? uint16_t(c.low << 8) : uint16_t(c.high << 8);
    EXPECT_EQ(rig.read16(0x89), limit);

    // In virtual time: the frames at 16 * N chip clocks each.
    const double seconds = double(rig.now - started) / kTimerInputHz;
    EXPECT_NEAR(seconds, frames * 16.0 * c.voices / 9878400.0, 2.0 * 16 * c.voices / 9878400.0);

    // The output follows the ramp: it moves one way only, then holds.
    const std::vector<int16_t> left = rig.out.channel(0);
    for (size_t i = 1; i < left.size(); ++i) {
        if (c.direction & 0x40) {
            EXPECT_LE(left[i], left[i - 1]) << i;
        } else {
            EXPECT_GE(left[i], left[i - 1]) << i;
        }
    }
    rig.run_frames(50);
    EXPECT_EQ(rig.out.left(rig.out.frames() - 1), rig.out.left(frames));
}

INSTANTIATE_TEST_SUITE_P(Ramps, RampTest,
                         ::testing::Values(RampCase{14, 0x3F, 0xF000, 0x04, 0xFC, 0x40, 60},
                                           RampCase{32, 0x3F, 0xF000, 0x04, 0xFC, 0x40, 60},
                                           RampCase{14, 0x3F, 0x0400, 0x04, 0xF0, 0x00, 60},
                                           RampCase{14, 0x7F, 0xF000, 0x04, 0xFC, 0x40, 480}));

// The engine's volume table maps a linear volume to the card's logarithmic
// one, 0x1000 per doubling; the card's law makes that step 6 dB and keeps
// the volume linear within an octave.
TEST(CardVolume, VolumeTableStepsAreSixDecibelsPerDoubling) {
    struct Entry {
        int linear;
        uint16_t volume;  // the engine's volume table at that linear volume
    };
    const Entry table[] = {{1, 0x7000}, {2, 0x8000}, {3, 0x8800}, {4, 0x9000}, {6, 0x9800},
                           {8, 0xA000}, {16, 0xB000}, {32, 0xC000}, {50, 0xC900}, {64, 0xD000},
                           {100, 0xD900}, {128, 0xE000}};
    std::map<int, double> level;
    for (const Entry& e : table) {
        CardRig rig;
        hold_constant(rig, e.volume, kPanLeft);
        rig.discard_output();
        rig.run_frames(4);
        level[e.linear] = rig.out.left(3);
        EXPECT_GT(level[e.linear], 0) << e.linear;
    }
    for (const auto& [linear, amplitude] : level) {
        if (level.count(2 * linear)) {
            EXPECT_NEAR(20 * std::log10(level[2 * linear] / amplitude), 6.02, 0.15) << linear << " to " << 2 * linear;
        }
        EXPECT_NEAR(amplitude / level[64], linear / 64.0, 0.02 * linear / 64.0) << linear;
    }
}

struct PanCase {
    uint8_t pan;
    bool left_sounds, right_sounds;
    int louder;  // -1 left, +1 right, 0 only one side sounds
};

class PanTest : public ::testing::TestWithParam<PanCase> {};

TEST_P(PanTest, PanPlacesTheSound) {
    const PanCase c = GetParam();
    CardRig rig;
    hold_constant(rig, 0xFFF0, c.pan);
    rig.discard_output();
    rig.run_frames(4);
    const int left = rig.out.left(3), right = rig.out.right(3);
    EXPECT_EQ(left > 1000, c.left_sounds) << left;
    EXPECT_EQ(right > 1000, c.right_sounds) << right;
    if (!c.left_sounds) {
        EXPECT_LE(std::abs(left), 1);
    }
    if (!c.right_sounds) {
        EXPECT_LE(std::abs(right), 1);
    }
    if (c.louder != 0) {
        EXPECT_EQ(c.louder < 0, left > right) << left << " " << right;
    }
}

INSTANTIATE_TEST_SUITE_P(Pans, PanTest,
                         ::testing::Values(PanCase{0, true, false, 0}, PanCase{15, false, true, 0},
                                           PanCase{7, true, true, -1}, PanCase{8, true, true, +1}));

TEST(CardVolume, LevelsShowEachVoicesContribution) {
    CardRig rig;
    hold_constant(rig, 0xE000, kPanLeft);  // voice 0: a quarter of full scale
    rig.discard_output();
    rig.run_frames(1024);
    EXPECT_NEAR(rig.card.voice_levels()[0], 8191, 1);
    for (uint32_t v = 1; v < 32; ++v) EXPECT_EQ(rig.card.voice_levels()[v], 0) << v;
    rig.write16(0x09, 0);  // silent from here on
    rig.run_frames(1024);
    EXPECT_EQ(rig.card.voice_levels()[0], 0);
}

}  // namespace
}  // namespace vek::card::testing
