// The tick and row sequencer, stepped by hand (no timer hooked): row timing,
// pattern and order changes, pending jumps and breaks, pattern delay, the
// pattern-loop state and the per-row effect and volume-column fields.
//
// Every row of the test songs carries a marker on the last channel (an
// effect without action whose parameter is pattern << 5 | row), so cell_param
// after a row tick names the row that was read.
#include "engine_fixture.h"

namespace vek::engine::testing {
namespace {

uint8_t marker(uint32_t pattern, uint32_t row) { return uint8_t(pattern << 5 | row); }

format::Event volume_and_effect(uint8_t volume, uint8_t effect, uint8_t param) {
    format::Event e;
    e.volume = volume;
    e.effect = effect;
    e.param = param;
    return e;
}

class SequencerTest : public EngineTest {
  protected:
    void start(const format::ModuleSpec& spec, uint32_t order = 0) {
        ASSERT_EQ(load(spec), 1u);
        engine.player_start(order);
    }
    // Runs ticks until the next row tick and returns the marker read there.
    uint8_t next_row() {
        do engine.player_tick();
        while (s().row_start == 0);
        return s().cell_param;
    }
};

TEST_F(SequencerTest, RowsComeEverySpeedTicks) {
    for (uint8_t speed : {uint8_t(1), uint8_t(3), uint8_t(6)}) {
        format::ModuleSpec spec = marked_song(1, 16);
        spec.speed = speed;
        start(spec);
        for (uint32_t i = 0; i < 4u * speed; ++i) {
            engine.player_tick();
            const bool row_tick = i % speed == 0;
            EXPECT_EQ(s().row_start, row_tick ? 1 : 0) << "speed " << int(speed) << " tick " << i;
            EXPECT_EQ(s().tick, i % speed) << "speed " << int(speed) << " tick " << i;
            EXPECT_EQ(engine.player_get_position(), i / speed) << "speed " << int(speed) << " tick " << i;
            if (row_tick) {
                EXPECT_EQ(s().cell_param, marker(0, i / speed));
            }
        }
        engine.player_stop();
    }
}

TEST_F(SequencerTest, PatternEndsGoToTheNextOrderAndTheListWrapsToRestart) {
    format::ModuleSpec spec = marked_song(3, 2);
    spec.orders = {0, 2, 1};
    spec.restart_order = 1;
    spec.speed = 1;
    start(spec);
    EXPECT_EQ(engine.player_get_position(), 0x0000);
    // (order, pattern, row) on consecutive row ticks.
    const uint32_t expected[][3] = {{0, 0, 0}, {0, 0, 1}, {1, 2, 0}, {1, 2, 1}, {2, 1, 0},
                                    {2, 1, 1}, {1, 2, 0}, {1, 2, 1}, {2, 1, 0}};
    for (const auto& e : expected) {
        EXPECT_EQ(next_row(), marker(e[1], e[2])) << "order " << e[0] << " row " << e[2];
        EXPECT_EQ(engine.player_get_position(), e[0] << 8 | e[2]);
        EXPECT_EQ(value(s().jump_order), kNoJump);
    }
}

TEST_F(SequencerTest, StartOrderBeyondTheSongPlaysFromRestart) {
    format::ModuleSpec spec = marked_song(3, 2);
    spec.restart_order = 2;
    start(spec, 7);
    EXPECT_EQ(engine.player_get_position(), 0x0700) << "before the first tick: the order as given";
    EXPECT_EQ(next_row(), marker(2, 0));
    EXPECT_EQ(engine.player_get_position(), 0x0200);
}

TEST_F(SequencerTest, ZeroRowPatternLastsOneRow) {
    format::ModuleSpec spec = marked_song(2, 2);
    spec.patterns[0].rows = 0;
    spec.speed = 1;
    start(spec);
    EXPECT_EQ(next_row(), marker(0, 0));
    EXPECT_EQ(next_row(), marker(1, 0));
}

TEST_F(SequencerTest, PatternLoopStateClearsWhenTheOrderChanges) {
    struct Case {
        const char* name;
        uint32_t jump_order;  // set during row 0 of order 1; kNoJump: the pattern runs out
        bool cleared;
    };
    const Case cases[] = {
        {"pattern end", kNoJump, true},
        {"jump to the same order", 1, false},
        {"jump to another order", 0, true},
        {"jump beyond the song", 9, true},
    };
    for (const Case& c : cases) {
        format::ModuleSpec spec = marked_song(3, 2);
        spec.speed = 1;
        start(spec, 1);
        next_row();  // order 1, row 0
        for (uint32_t k : {0u, 3u, 31u}) {
            channel(k).loop_count = 2;
            channel(k).loop_row = 1;
        }
        if (c.jump_order != kNoJump) {
            s().jump_order = c.jump_order;
            s().jump_row = 0;
        } else {
            next_row();  // row 1; the pattern ends after it
        }
        next_row();
        for (uint32_t k : {0u, 3u, 31u}) {
            EXPECT_EQ(channel(k).loop_count, c.cleared ? 0 : 2) << c.name << ", channel " << k;
            EXPECT_EQ(channel(k).loop_row, c.cleared ? 0 : 1) << c.name << ", channel " << k;
        }
        engine.player_stop();
    }
}

// Rows full of events of every size, so that the row skip has to step over
// each kind: all of them without an action.
format::ModuleSpec busy_song(uint32_t patterns, uint32_t rows) {
    format::ModuleSpec spec = marked_song(patterns, rows);
    spec.speed = 2;
    for (format::Pattern& p : spec.patterns) {
        for (uint32_t r = 0; r < rows; ++r) {
            p.at(r, 0) = format::Event{0, 0, 0x05, kMarkerEffect, 0x77, uint8_t(0xE0)};
            if (r % 2) p.at(r, 1) = format::Event{0, 0, 0x03, 0, 0, uint8_t(0x40)};
            if (r % 3) p.at(r, 2) = format::Event{0, 0, 0, 0, 0, uint8_t(0x20)};
        }
    }
    return spec;
}

TEST_F(SequencerTest, BreakEntersTheNextPatternAtItsRow) {
    start(busy_song(2, 8));
    EXPECT_EQ(next_row(), marker(0, 0));
    // What a pattern break to row 5 leaves behind on its row tick.
    s().jump_order = s().order + 1;
    s().jump_row = 5;
    engine.player_tick();
    EXPECT_EQ(engine.player_get_position(), 0x0000) << "the break waits for the row's last tick";
    EXPECT_EQ(next_row(), marker(1, 5));
    EXPECT_EQ(engine.player_get_position(), 0x0105);
    EXPECT_EQ(value(s().jump_row), 0u);
    EXPECT_EQ(next_row(), marker(1, 6));
    EXPECT_EQ(engine.player_get_position(), 0x0106);
}

TEST_F(SequencerTest, JumpToARowBeyondThePatternEntersAtRowZero) {
    const std::pair<uint32_t, uint32_t> cases[] = {{7, 7}, {8, 0}, {9, 0}, {165, 0}, {0xFFFFFFFF, 0}};
    for (auto [jump_row, entered] : cases) {
        start(busy_song(2, 8));
        next_row();
        s().jump_order = 1;
        s().jump_row = jump_row;
        EXPECT_EQ(next_row(), marker(1, entered)) << "jump row " << jump_row;
        EXPECT_EQ(engine.player_get_position(), 0x0100 | entered) << "jump row " << jump_row;
        EXPECT_EQ(value(s().jump_row), 0u);
        if (entered + 1 < 8) {
            EXPECT_EQ(next_row(), marker(1, entered + 1)) << "jump row " << jump_row;
        }
        engine.player_stop();
    }
}

TEST_F(SequencerTest, PatternDelayRepeatsTheRowWithoutReadingIt) {
    format::ModuleSpec spec = marked_song(1, 4);
    spec.speed = 3;
    start(spec);
    next_row();
    EXPECT_EQ(next_row(), marker(0, 1));
    s().pattern_delay = 2;  // as the pattern-delay effect leaves it on row 1
    // Ticks 1..8 of row 1: two repetitions begin at ticks 3 and 6.
    for (uint32_t t = 1; t < 9; ++t) {
        s().cell_param = 0xEE;
        engine.player_tick();
        EXPECT_EQ(s().row_start, 0) << t;
        EXPECT_EQ(s().tick, t % 3) << t;
        EXPECT_EQ(engine.player_get_position(), 0x0001) << t;
        EXPECT_EQ(s().cell_param, 0xEE) << "row read again at tick " << t;
    }
    EXPECT_EQ(s().pattern_delay, 0);
    engine.player_tick();
    EXPECT_EQ(s().row_start, 1);
    EXPECT_EQ(s().cell_param, marker(0, 2));
}

TEST_F(SequencerTest, EffectAndVolumeCommandLiveForOneRow) {
    format::ModuleSpec spec = marked_song(1, 4);
    spec.speed = 1;
    format::Pattern& p = spec.patterns[0];
    p.at(0, 0) = volume_and_effect(0x65, kMarkerEffect, 0x12);  // volume slide down, effect 0x0E
    p.at(0, 1) = volume_and_effect(0xA3, 0x34, 0x40);           // an effect code past the last one
    p.at(1, 1) = volume_and_effect(0, 0x33, 0);                 // the last effect code
    start(spec);

    next_row();
    EXPECT_EQ(channel(0).effect, kMarkerEffect);
    EXPECT_EQ(channel(0).volcmd, 6);
    EXPECT_EQ(channel(1).effect, kNoEffect);
    EXPECT_EQ(channel(1).volcmd, 0xA);
    EXPECT_EQ(channel(2).effect, kNoEffect);
    EXPECT_EQ(channel(2).volcmd, 0);

    next_row();  // channel 0 has no event in row 1
    EXPECT_EQ(channel(0).effect, kNoEffect);
    EXPECT_EQ(channel(0).volcmd, 0);
    EXPECT_EQ(channel(1).effect, 0x33);
    EXPECT_EQ(channel(1).volcmd, 0);
}

TEST_F(SequencerTest, CardVolumeIsScaledOnlyForAChannelWithAnInstrument) {
    format::ModuleSpec spec = marked_song(1, 4);
    start(spec);
    s().master_volume = 16;
    for (uint32_t k : {0u, 1u}) channel(k).volume = 64;
    // Channel 1 as a note with an instrument leaves it: the record, the key
    // held, full fade-out volume.
    channel(1).instrument = 1;
    channel(1).instrument_ptr = s().header.instrument_offsets[0];
    channel(1).key_on = 1;
    channel(1).fadeout_volume = 0x8000;
    engine.player_tick();
    EXPECT_EQ(channel(0).out_volume, 64);
    EXPECT_EQ(value(channel(0).gus_volume), value(s().volume_table[128]));
    EXPECT_EQ(channel(1).out_volume, 32);  // 64 * 16/64 * 64 * 0x8000 / 2^20
    EXPECT_EQ(value(channel(1).gus_volume), value(s().volume_table[64]));
}

TEST_F(SequencerTest, RecordsBeyondTheSongsChannelsStayAsStartLeftThem) {
    format::ModuleSpec spec = busy_song(2, 4);
    for (uint32_t k = 0; k < 32; ++k) spec.initial_panning[k] = uint8_t(k * 8);
    start(spec);
    for (int i = 0; i < 30; ++i) engine.player_tick();

    EXPECT_EQ(value(s().active_voices), 0u) << "no card";
    for (uint32_t k = 0; k < 32; ++k) {
        EXPECT_EQ(channel(k).panning, k * 8) << k;
        EXPECT_EQ(value(channel(k).gus_frequency), 0) << k;
    }
    ChannelRecord zero{};
    for (uint32_t k = 4; k < 32; ++k) {
        zero.panning = uint8_t(k * 8);
        EXPECT_EQ(std::memcmp(&channel(k), &zero, sizeof zero), 0) << "channel " << k;
    }
    // The song's channels had their working values and card values computed.
    EXPECT_EQ(channel(3).out_panning, 24);
    EXPECT_EQ(channel(3).gus_pan, 24 >> 4);
}

}  // namespace
}  // namespace vek::engine::testing
