// Volume-column commands: sets, slides on and after the row tick, vibrato
// speed and depth, panning, tone portamento, and how they meet the effect
// of the same event.
#include <ostream>

#include "song_fixture.h"

namespace vek::engine::song_testing {
namespace {

struct SetCase {
    uint8_t byte, sample_volume;
    uint8_t volume, panning;  // sample panning 100
    friend void PrintTo(const SetCase& c, std::ostream* os) { *os << "byte 0x" << std::hex << int(c.byte); }
};

class VolumeColumnSet : public SongTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(VolumeColumnSet, ActsAfterTheTriggersDefaults) {
    const SetCase& c = GetParam();
    format::ModuleSpec spec = one_pattern_song(3);
    spec.instruments.push_back(plain_instrument(c.sample_volume, 100));
    spec.patterns[0].at(0, 0) = note_event(49, 1, c.byte);
    start(spec);
    tick();
    EXPECT_EQ(+ch().volume, c.volume);
    EXPECT_EQ(+ch().panning, c.panning);
    // With nothing else scaling it, the output runs 0..128 for a volume of 0..64.
    EXPECT_EQ(+ch().out_volume, 2 * c.volume);
}

// 0x10 to 0x50 set the byte less 0x10: 0x2A gives 26, and 0x5F would give 79 but stops at 64. 0x8x
// and 0x9x step once by the low digit: 40 - 5 = 35, while 10 - 15 stops at 0 and 60 + 15 at 64.
// 0xCx sets the panning to the digit times 17, so 8 gives 136 and 15 gives 255.
INSTANTIATE_TEST_SUITE_P(Cases, VolumeColumnSet,
                         ::testing::Values(SetCase{0x10, 40, 0, 100}, SetCase{0x1A, 40, 10, 100},
                                           SetCase{0x2A, 40, 26, 100}, SetCase{0x4F, 40, 63, 100},
                                           SetCase{0x50, 40, 64, 100}, SetCase{0x5F, 40, 64, 100},
                                           SetCase{0x85, 40, 35, 100}, SetCase{0x8F, 10, 0, 100},
                                           SetCase{0x95, 40, 45, 100}, SetCase{0x9F, 60, 64, 100},
                                           SetCase{0xC0, 40, 40, 0}, SetCase{0xC8, 40, 40, 136},
                                           SetCase{0xCF, 40, 40, 255}));

struct SlideCase {
    const char* name;
    uint8_t byte, sample_volume, sample_panning;
    Trace volume, panning;  // the row's three ticks, then the next row without an event
    friend void PrintTo(const SlideCase& c, std::ostream* os) { *os << c.name; }
};

class VolumeColumnSlide : public SongTest, public ::testing::WithParamInterface<SlideCase> {};

TEST_P(VolumeColumnSlide, MovesAfterTheRowTickStopsAtItsLimitAndEndsWithItsRow) {
    const SlideCase& c = GetParam();
    format::ModuleSpec spec = one_pattern_song(3);
    spec.instruments.push_back(plain_instrument(c.sample_volume, c.sample_panning));
    spec.patterns[0].at(0, 0) = note_event(49, 1, c.byte);
    start(spec);
    Trace volumes, outs;
    // One callback fills three lists, so the volume, output panning and panning of an entry come
    // from the same tick.
    const Trace pannings = trace(4, [&] {
        volumes.push_back(ch().volume);
        outs.push_back(ch().out_panning);
        return ch().panning;
    });
    EXPECT_EQ(volumes, c.volume);
    EXPECT_EQ(pannings, c.panning);
    EXPECT_EQ(outs, c.panning);
}

// Two of the three ticks move, by the low digit: 0xE4 takes 100 to 104 and 108. A step past a
// limit lands on it: 250 + 15 gives 255. The fourth value equals the third because the next row
// has no command to go on with.
INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeColumnSlide,
    ::testing::Values(SlideCase{"PanRight", 0xE4, 64, 100, {64, 64, 64, 64}, {100, 104, 108, 108}},
                      SlideCase{"PanLeft", 0xD4, 64, 100, {64, 64, 64, 64}, {100, 96, 92, 92}},
                      SlideCase{"PanRightStopsAt255", 0xEF, 64, 250, {64, 64, 64, 64}, {250, 255, 255, 255}},
                      SlideCase{"PanLeftStopsAt0", 0xDF, 64, 10, {64, 64, 64, 64}, {10, 0, 0, 0}},
                      SlideCase{"VolumeDown", 0x64, 40, 100, {40, 36, 32, 32}, {100, 100, 100, 100}},
                      SlideCase{"VolumeUp", 0x74, 40, 100, {40, 44, 48, 48}, {100, 100, 100, 100}},
                      SlideCase{"VolumeUpStopsAt64", 0x7F, 60, 100, {60, 64, 64, 64}, {100, 100, 100, 100}},
                      SlideCase{"VolumeDownStopsAt0", 0x6F, 10, 100, {10, 0, 0, 0}, {100, 100, 100, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SongTest, VolumeColumnSlideWithZeroKeepsNoMemory) {
    format::ModuleSpec spec = one_pattern_song(3);
    spec.instruments.push_back(plain_instrument(40, 100));
    spec.patterns[0].at(0, 0) = note_event(49, 1, 0x74);
    spec.patterns[0].at(1, 0) = note_event(0, 0, 0x70);
    spec.patterns[0].at(2, 0) = note_event(0, 0, 0xE0);
    start(spec);
    // Had 0x70 recalled the 4 of row 0, the volume would go on to 52 and 56.
    EXPECT_EQ(trace(6, [&] { return ch().volume; }), (Trace{40, 44, 48, 48, 48, 48}));
    // These are the ticks of row 2, where a remembered step would make 0xE0 move the panning away
    // from 100.
    EXPECT_EQ(trace(3, [&] { return ch().panning; }), (Trace{100, 100, 100}));
}

// speed 3, sine: 0 at 0, 24 at 16, 45 at 32, 59 at 48; depth 16 doubles them.
TEST_F(SongTest, VolumeColumnVibratoSpeedAloneNeverVibratesAndDepthZeroUsesTheStoredDepth) {
    format::ModuleSpec spec = one_pattern_song(3);
    spec.patterns[0].at(0, 0) = note_event(49, 1, 0xA4);
    spec.patterns[0].at(1, 0) = note_event(0, 0, 0xB4);
    spec.patterns[0].at(2, 0) = note_event(0, 0, 0xB0);
    start(spec);
    // Row 0 stores the speed and leaves the position at 0. The ticks of row 1 read positions 0, 0
    // and 16; row 2 goes on at 32, 32 and 48, since its row tick does not advance and no note
    // resets the position.
    EXPECT_EQ(trace(9, [&] { return ch().out_period; }), (Trace{0, 0, 0, 0, 0, 48, 90, 90, 118}));
    EXPECT_EQ(+ch().period, 0);
}

TEST_F(SongTest, VolumeColumnVibratoWithVibratoEffectRunsTwicePerTick) {
    format::ModuleSpec spec = one_pattern_song(3);
    spec.patterns[0].at(0, 0) = note_event(49, 1, 0xB4, kVibrato, 0x44);
    start(spec);
    // Each of the two vibratos reads the wave and advances by 16, and their offsets add up. The
    // second tick gives 0 + 48, the third 90 + 118 = 208; four advances leave the position at 64.
    EXPECT_EQ(trace(3, [&] { return ch().out_period; }), (Trace{0, 48, 208}));
    EXPECT_EQ(+ch().vibrato_pos, 64);
}

// speed 3, linear: F1 is one semitone (256) per tick.
TEST_F(SongTest, VolumeColumnTonePortamentoSharesTheSpeedOfEffect03) {
    format::ModuleSpec spec = one_pattern_song(3);
    format::Pattern& p = spec.patterns[0];
    p.at(0, 0) = note_event(49, 1);
    p.at(1, 0) = note_event(51, 0, 0xF1);
    p.at(2, 0) = note_event(49, 0, 0, kTonePorta, 0);  // effect 03 from the stored speed
    p.at(3, 0) = note_event(51, 0, 0xF0);               // F0: a portamento note with the stored speed
    p.at(4, 0) = note_event(49, 0, 0xF1, kTonePorta, 0);  // both: two steps per tick
    start(spec);
    tick(3);
    // Clears the request of row 0's note, so that the last check sees the portamento rows alone.
    ch().start_request = 0;
    // F1 stores 256 per tick, and rows 2 and 3 use that speed without giving one. In row 4 the
    // volume column and the effect each take a step on the same tick, so -512 reaches 0 at once
    // where row 2 needed two ticks.
    EXPECT_EQ(trace(12, [&] { return ch().period; }),
              (Trace{0, -256, -512, -512, -256, 0, 0, -256, -512, -512, 0, 0}));
    EXPECT_EQ(+ch().start_request, 0) << "portamento notes start no sample";
}

TEST_F(SongTest, VolumeColumnRunsBeforeTheEffectOfTheSameEvent) {
    struct Case {
        uint8_t byte, effect, param;
        uint8_t volume, panning;
    };
    const Case cases[] = {
        {0x30, kSetVolume, 0x10, 16, 100},   // the effect's volume stands
        {0x30, kNoAction, 0, 32, 100},       // the column's, not the sample's 64
        {0xC0, kSetPanning, 0x80, 64, 0x80}, // the effect's panning stands
    };
    // In the first and third case both commands set the same field, so the value left behind shows
    // which of them ran last.
    for (const Case& c : cases) {
        format::ModuleSpec spec = one_pattern_song(3);
        spec.instruments.push_back(plain_instrument(64, 100));
        spec.patterns[0].at(0, 0) = note_event(49, 1, c.byte, c.effect, c.param);
        start(spec);
        tick();
        EXPECT_EQ(+ch().volume, c.volume) << "byte " << int(c.byte);
        EXPECT_EQ(+ch().panning, c.panning) << "byte " << int(c.byte);
    }
}

}  // namespace
}  // namespace vek::engine::song_testing
