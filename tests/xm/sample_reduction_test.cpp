// The two sample reductions of the card fitting: 16-bit to 8-bit rounding,
// and half rate with its loop points and pitch.
#include "format/xm_sample_reduction.h"

#include <gtest/gtest.h>

#include "format/sample_points.h"
#include "xm/xm_fixtures.h"

namespace vek::format {
namespace {

TEST(SampleReduction, SixteenBitPointsRoundToTheNearest8BitStep) {
    Sample s;
    s.sixteen_bit = true;
    s.data16 = {0x7FFF, -0x8000, 0x0080, 0x007F, -0x0081, -0x0080, 0x1234};
    reduce_to_8bit(s);
    EXPECT_FALSE(s.sixteen_bit);
    EXPECT_TRUE(s.data16.empty());
    EXPECT_EQ(s.data8, (std::vector<int8_t>{127, -128, 1, 0, -1, 0, 0x12}));
}

struct Halving {
    const char* name;
    LoopType loop;
    uint32_t points, loop_start;
    uint32_t want_points, want_loop_start, want_loop_end;
};

TEST(SampleReduction, HalfRateHalvesPointsAndLoopsAndLowersThePitchAnOctave) {
    const Halving cases[] = {
        {"one-shot", LoopType::None, 9, 0, 5, 0, 0},
        {"forward loop of even length", LoopType::Forward, 12, 4, 6, 2, 6},
        // Half of an odd loop is no whole number of points: the loop keeps
        // its length and holds two turns of the old one.
        {"forward loop of odd length", LoopType::Forward, 9, 4, 7, 2, 7},
        {"ping-pong", LoopType::Bidirectional, 10, 2, 5, 1, 4},
    };
    for (const Halving& c : cases) {
        Sample s;
        s.loop = c.loop;
        s.loop_start = c.loop_start;
        s.loop_end = c.loop == LoopType::Forward ? c.points : c.points - 1;
        s.relative_pitch = 100;
        for (uint32_t i = 0; i < c.points; ++i) s.data8.push_back(int8_t(10 * i));
        ASSERT_TRUE(can_halve_rate(s)) << c.name;
        EXPECT_EQ(halved_point_count(s), c.want_points) << c.name;
        halve_rate(s);
        EXPECT_EQ(s.data8.size(), c.want_points) << c.name;
        EXPECT_EQ(s.relative_pitch, 100 - 12 * 256) << c.name;
        if (c.loop != LoopType::None) {
            EXPECT_EQ(s.loop_start, c.want_loop_start) << c.name;
            EXPECT_EQ(s.loop_end, c.want_loop_end) << c.name;
        }
    }
}

TEST(SampleReduction, HalfRateFiltersAndKeepsALoopSeamless) {
    Sample s;
    s.loop = LoopType::Forward;
    s.loop_start = 0;
    s.data8 = {0, 40, 80, 40, 0, -40, -80, -40};  // one cycle, looped
    s.loop_end = 8;
    halve_rate(s);
    // Each new point is the [1 2 1] / 4 average around every second old
    // one, continued across the loop's end into its start.
    EXPECT_EQ(s.data8, (std::vector<int8_t>{0, 60, 0, -60}));
}

// The halving reads the points inside the sample directly: every new point
// equals the filter read through Continued (which continues the sample past
// its ends and across its loop's seam), on noise at full scale of both
// widths, with each loop kind and the seam on an even and an odd point.
TEST(SampleReduction, HalfRateEqualsTheFilterReadThroughTheLoop) {
    uint32_t seed = 99;
    for (const test::NoiseSampleCase c : {test::NoiseSampleCase{LoopType::None, 41, 0, false},
                                          test::NoiseSampleCase{LoopType::Forward, 40, 10, true},
                                          test::NoiseSampleCase{LoopType::Forward, 41, 7, false},
                                          test::NoiseSampleCase{LoopType::Bidirectional, 40, 12, false},
                                          test::NoiseSampleCase{LoopType::Bidirectional, 33, 5, true},
                                          test::NoiseSampleCase{LoopType::Forward, 30, 0, false},
                                          // Samples too short for a point read directly, and the
                                          // seam on the last point read so.
                                          test::NoiseSampleCase{LoopType::None, 1, 0, false},
                                          test::NoiseSampleCase{LoopType::None, 2, 0, true},
                                          test::NoiseSampleCase{LoopType::Forward, 3, 2, false},
                                          test::NoiseSampleCase{LoopType::Forward, 7, 4, true},
                                          test::NoiseSampleCase{LoopType::Bidirectional, 6, 2, false}}) {
        Sample s = test::noise_sample(c, ++seed);
        const Sample before = s;
        halve_rate(s);
        const uint32_t n = points_of(s);
        for (uint32_t j = 0; j < n; ++j) {
            const int32_t want = c.sixteen_bit ? Continued<int16_t>(before.data16, before).filtered(2 * j)
                                               : Continued<int8_t>(before.data8, before).filtered(2 * j);
            const int32_t got = c.sixteen_bit ? s.data16[j] : s.data8[j];
            ASSERT_EQ(got, want) << "loop " << int(c.loop) << " start " << c.loop_start << " point " << j;
        }
    }
}

TEST(SampleReduction, APitchTooLowForAnotherOctaveOrAOnePointSampleIsNotHalved) {
    Sample low;
    low.data8.assign(100, 1);
    low.relative_pitch = -48 * 256 - 2 * 12 * 256;  // a relative note of -48, halved twice
    EXPECT_FALSE(can_halve_rate(low));
    Sample tiny;
    tiny.data8 = {5};
    EXPECT_FALSE(can_halve_rate(tiny));
    Sample looped;  // an odd loop from the second point saves nothing
    looped.loop = LoopType::Forward;
    looped.loop_start = 1;
    looped.data8.assign(6, 3);
    looped.loop_end = 6;
    EXPECT_FALSE(can_halve_rate(looped));
}

}  // namespace
}  // namespace vek::format
