// The control interface: what player_start resets and what it keeps.
#include "engine_fixture.h"

namespace vek::engine::testing {
namespace {

using ControlTest = EngineTest;

TEST_F(ControlTest, StartResetsTheSongAndKeepsTheMasterVolume) {
    format::ModuleSpec spec = marked_song(3, 4);
    spec.speed = 4;
    spec.tempo = 150;
    ASSERT_EQ(load(spec), 1u);
    EXPECT_EQ(s().master_volume, 64);

    // The start order is held as a pending jump in jump_order, and tick is preset to speed - 1 =
    // 3, so the first player_tick wraps to tick 0 and reads the row. The position already shows
    // order 2 before that.
    engine.player_start(2);
    EXPECT_EQ(engine.player_get_position(), 0x0200);
    EXPECT_EQ(engine.player_get_sync(), 0);
    EXPECT_EQ(value(s().jump_order), 2u);
    EXPECT_EQ(s().global_volume, 64);
    EXPECT_EQ(s().speed, 4);
    EXPECT_EQ(s().tick, 3);
    EXPECT_EQ(value(s().tick_period), 2983615u / 150);
    // At speed 4, ticks 1, 5 and 9 read rows 0, 1 and 2, so nine ticks end just as row 2 begins.
    for (int i = 0; i < 9; ++i) engine.player_tick();
    EXPECT_EQ(engine.player_get_position(), 0x0202);

    // A fade leaves a low master volume; a restart plays at it.
    engine.player_set_volume(9);
    // These values differ from what player_start sets, so a field it forgot to reset would show
    // below.
    s().sync_value = 0x42;
    s().global_volume = 20;
    channel(1).volume = 33;
    engine.player_stop();
    engine.player_start(0);
    EXPECT_EQ(s().master_volume, 9);
    EXPECT_EQ(engine.player_get_sync(), 0);
    EXPECT_EQ(s().global_volume, 64);
    EXPECT_EQ(channel(1).volume, 0);
    EXPECT_EQ(channel(1).panning, 128);
    EXPECT_EQ(engine.player_get_position(), 0x0000);
    engine.player_tick();
    EXPECT_EQ(s().cell_param, 0) << "row 0 of pattern 0";
    engine.player_stop();
}

TEST_F(ControlTest, PositionGivesTheLowBytesOfOrderAndRow) {
    ASSERT_EQ(load(marked_song(1, 4)), 1u);
    engine.player_start(0);
    // The fields are written directly and no tick follows, so this order is never looked up in the
    // one-order song. 0x34 and 0x56 remain.
    s().order = 0x1234;
    s().row = 0x0156;
    EXPECT_EQ(engine.player_get_position(), 0x3456);
    engine.player_stop();
}

TEST_F(ControlTest, TempoZeroPlaysAtTheDefaultTempo) {
    format::ModuleSpec spec = marked_song(1, 4);
    spec.tempo = 0;
    ASSERT_EQ(load(spec), 1u);
    engine.player_start(0);
    // 2983615 / 125 floors to 23868, the same period that an explicit tempo of 125 gives.
    EXPECT_EQ(value(s().tick_period), 2983615u / 125);
    engine.player_stop();
}

}  // namespace
}  // namespace vek::engine::testing
