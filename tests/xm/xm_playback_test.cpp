// Converted songs played by the engine on the virtual PC (without a card):
// the rewrites made for the player do what the tracker does.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "player/tick_run.h"
#include "driver/virtual_pc.h"
#include "xm/xm_fixtures.h"

namespace vek::test {
namespace {

struct ChannelTick {
    uint32_t volenv_point;
    uint8_t panning;
};

// Channel 0 after each of the first `ticks` ticks.
std::vector<ChannelTick> play(const XmSongSpec& song, uint64_t ticks) {
    const format::ConversionResult r = convert_ok(song);
    driver::VirtualPcConfig config;
    config.environment = {};
    driver::VirtualPc pc(config);
    player::StartOptions options;
    options.no_card = true;
    std::vector<ChannelTick> out;
    player::run_ticks(pc, r.vek, options, [&](const player::TickEvent& e, const engine::StateBlock& s) {
        out.push_back({s.channels[0].volenv_point, s.channels[0].panning});
        return e.index + 1 < ticks;
    });
    return out;
}

// A volume envelope whose loop ends on its last point loops for ever in the
// tracker; the player would stop on the last point without the hold point
// the converter adds.
TEST(ConvertedPlayback, AnEnvelopeLoopEndingOnTheLastPointKeepsLooping) {
    XmSongSpec song = small_song();
    XmEnvelope& env = song.instruments[0].volume_envelope;
    env.points = {{0, 64}, {4, 0}};
    env.type = 5;
    env.loop_start = 0;
    env.loop_end = 1;
    const std::vector<ChannelTick> ticks = play(song, 60);
    std::vector<uint32_t> late;
    for (size_t t = 30; t < ticks.size(); ++t) late.push_back(ticks[t].volenv_point);
    EXPECT_EQ(std::set<uint32_t>(late.begin(), late.end()), (std::set<uint32_t>{0, 1}));
}

// The tracker's P30 slides right by 3 per tick and P05 left by 5.
TEST(ConvertedPlayback, PanningSlidesGoTheTrackersWay) {
    for (const auto& [param, step] : {std::pair<uint8_t, int>{0x30, 3}, {0x05, -5}}) {
        XmSongSpec song = small_song();
        song.patterns[0].at(0, 0, 4) = XmCell{49, 1, 0, 0x19, param};
        const std::vector<ChannelTick> ticks = play(song, 6);  // one row at speed 6
        EXPECT_EQ(int(ticks.back().panning), 128 + 5 * step) << int(param);
    }
}

}  // namespace
}  // namespace vek::test
