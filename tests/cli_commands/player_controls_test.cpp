// What vek play's keys use of the session layer: the first time of each
// order (for the order keys), and channel mutes in the renderer.
#include <gtest/gtest.h>

#include "cli_fixture.h"
#include "player/order_times.h"
#include "player/renderer.h"

namespace vek::cli::test {
namespace {

TEST(OrderTimes, EachOrderBeginsWhereThePassReachesIt) {
    // Three orders of 16 rows: the same length each.
    const std::vector<uint8_t> image = format::build_module(tone_spec(16, {0, 1, 2}));
    const auto times = player::order_start_times(image, 0);
    ASSERT_EQ(times.size(), 3u);
    ASSERT_TRUE(times[0] && times[1] && times[2]);
    EXPECT_EQ(*times[0], 0u);
    EXPECT_GT(*times[1], 0u);
    EXPECT_NEAR(double(*times[2] - *times[1]), double(*times[1]), 20.0);  // a timer reprogramming's jitter
    // From order 1 the pass never comes to order 0.
    const auto from_one = player::order_start_times(image, 1);
    EXPECT_FALSE(from_one[0]);
    EXPECT_EQ(*from_one[1], 0u);
}

TEST(ChannelMutes, AMutedChannelFadesToSilenceWithoutAClickAndComesBack) {
    const std::vector<uint8_t> image = format::build_module(tone_spec(64, {0}));
    player::RenderSettings settings;
    settings.rate = player::kNativeRate;
    settings.dc_filter = false;
    player::Renderer r(image, settings);
    const size_t second = 44100;
    std::vector<float> before(2 * second / 2), after(2 * second / 2), back(2 * second / 2);
    ASSERT_EQ(r.render(before.data(), second / 2), second / 2);
    r.set_muted(1);  // the one channel that plays
    ASSERT_EQ(r.render(after.data(), second / 2), second / 2);
    r.set_muted(0);
    ASSERT_EQ(r.render(back.data(), second / 2), second / 2);

    const auto largest_step = [](const std::vector<float>& s, size_t from, size_t to) {
        float step = 0;
        for (size_t i = from + 2; i < to; ++i) step = std::max(step, std::fabs(s[i] - s[i - 2]));
        return step;
    };
    const auto peak = [](const std::vector<float>& s, size_t from) {
        float p = 0;
        for (size_t i = from; i < s.size(); ++i) p = std::max(p, std::fabs(s[i]));
        return p;
    };
    // Silent within a tenth of a second, through the card's volume ramp (the
    // one the engine uses for any change of volume): the level falls over
    // several frames, where cutting the voice would drop all of it at once.
    EXPECT_LT(peak(after, 2 * second / 10), 1e-4f);
    EXPECT_LT(largest_step(after, 0, after.size()), 0.25f * peak(before, 0));
    // Unmuted, the tone sounds again at its level.
    EXPECT_GT(peak(back, 2 * second / 10), 0.9f * peak(before, 2 * second / 10));
}

}  // namespace
}  // namespace vek::cli::test
