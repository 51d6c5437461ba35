// Volume and panning effects: the shared volume slide memory, set and fine
// volume, global volume and its slide, panning effects, tremolo and tremor.
// With every volume at full the scaled working volume is twice the row volume.
#include <ostream>
#include <string>

#include "song_fixture.h"

namespace vek::engine::song_testing {
namespace {

// Builds small modules in memory, plays them tick by tick and compares the volumes and pannings in
// the engine's state with worked-out values. Each test fills the pattern, calls start once and
// then tick or trace; a trace holds one value per tick, read after it, and a later call goes on
// where the last one stopped. A row's first tick is the row tick, so a slide shows from the
// second.
struct RowEffect {
    uint8_t effect, param;
};

// Row 0 starts note 49 of a sample with the given volume; rows 1.. carry
// the effects on channel 0.
format::ModuleSpec volume_rows(uint8_t speed, uint8_t sample_volume, const std::vector<RowEffect>& rows) {
    format::ModuleSpec spec = one_pattern_song(speed);
    spec.instruments.push_back(plain_instrument(sample_volume));
    spec.patterns[0].at(0, 0) = note_event(49, 1);
    for (size_t r = 0; r < rows.size(); ++r)
        spec.patterns[0].at(uint32_t(r + 1), 0) = effect_event(rows[r].effect, rows[r].param);
    return spec;
}

// speed 2: the row tick keeps the volume, the second tick slides it.
TEST_F(SongTest, VolumeSlidesOf05And06And0AShareOneMemoryAndSkipTheRowTick) {
    start(volume_rows(2, 40,
                      {{kVolumeSlide, 0x20},
                       {kVibratoSlide, 0},
                       {kTonePortaSlide, 0},
                       {kVolumeSlide, 0x03},
                       {kVibratoSlide, 0},
                       {kVolumeSlide, 0x23},  // both nibbles: up by x only
                       {kVolumeSlide, 0xF0},
                       {kVolumeSlide, 0},
                       {kVolumeSlide, 0x0F},
                       {kVolumeSlide, 0},
                       {kVolumeSlide, 0},
                       {kVolumeSlide, 0},
                       {kVolumeSlide, 0}}));
    // 0x20 adds 2 and the two zero parameters repeat it (42, 44, 46), 0x03 takes 3 twice (43, 40),
    // 0x23 adds 2 (42). 0xF0 adds 15 (57); its repeat would give 72 but is held at 64. 0x0F then
    // takes 15 a row, down to 4 in row 12.
    EXPECT_EQ(trace(26, [&] { return ch().volume; }),
              (Trace{40, 40, 40, 42, 42, 44, 44, 46, 46, 43, 43, 40, 40, 42, 42, 57,
                     57, 64, 64, 49, 49, 34, 34, 19, 19, 4}));
    tick(2);
    // The unary plus turns uint8_t into int, so a failure prints a number and not a character.
    EXPECT_EQ(+ch().volume, 0) << "the slide stops at 0";
    EXPECT_EQ(+ch().out_volume, 0);
}

struct SetCase {
    uint8_t effect, param;
    uint8_t volume, global_volume;
    friend void PrintTo(const SetCase& c, std::ostream* os) {
        *os << "effect " << int(c.effect) << " param " << int(c.param);
    }
};

class SetVolumes : public SongTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetVolumes, HoldTheirParameterTo64) {
    const SetCase& c = GetParam();
    start(volume_rows(3, 40, {{c.effect, c.param}}));
    // Three ticks of row 0 and the first of row 1, so the effect must act on the row tick already.
    // Checking both volumes also shows that neither effect touches the other's value.
    tick(4);
    EXPECT_EQ(+ch().volume, c.volume);
    EXPECT_EQ(+s().global_volume, c.global_volume);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetVolumes,
                         ::testing::Values(SetCase{kSetVolume, 0x30, 48, 64}, SetCase{kSetVolume, 0x41, 64, 64},
                                           SetCase{kSetVolume, 0xFF, 64, 64}, SetCase{kGlobalVolume, 0x20, 40, 32},
                                           SetCase{kGlobalVolume, 0x99, 40, 64}, SetCase{kGlobalVolume, 0, 40, 0}));

// speed 1: one row per tick.
TEST_F(SongTest, FineVolumeUpAndDownKeepSeparateMemories) {
    start(volume_rows(1, 40,
                      {{kFineVolumeUp, 5},
                       {kFineVolumeUp, 0},
                       {kFineVolumeDown, 0},
                       {kFineVolumeDown, 3},
                       {kFineVolumeUp, 0},
                       {kFineVolumeUp, 15},
                       {kFineVolumeDown, 0}}));
    // The first down has nothing remembered and leaves 50, although up already holds 5. After down
    // 3 (47), up 0 still adds its own 5 (52); up 15 would reach 67 and is held at 64, and the last
    // down repeats 3 (61).
    EXPECT_EQ(trace(8, [&] { return ch().volume; }), (Trace{40, 45, 50, 50, 47, 52, 64, 61}));
}

struct PanningCase {
    // Ends the test's name through the generator below, so it must be unique in the suite and use
    // only letters, digits and underscores.
    const char* name;
    uint8_t effect, param, sample_panning;
    Trace panning;  // the row's three ticks
    friend void PrintTo(const PanningCase& c, std::ostream* os) { *os << c.name; }
};

class PanningEffect : public SongTest, public ::testing::WithParamInterface<PanningCase> {};

TEST_P(PanningEffect, SetsOrSlidesThePanning) {
    const PanningCase& c = GetParam();
    format::ModuleSpec spec = one_pattern_song(3);
    spec.instruments.push_back(plain_instrument(64, c.sample_panning));
    spec.patterns[0].at(0, 0) = note_event(49, 1, 0, c.effect, c.param);
    start(spec);
    Trace outs;
    EXPECT_EQ(trace(3,
                    [&] {
                        outs.push_back(ch().out_panning);
                        return ch().panning;
                    }),
              c.panning);
    EXPECT_EQ(outs, c.panning);
}

// 0xF0 takes 15 a tick: 20, 5, then -10 held at 0. 0x0F would take 250 to 265, held at 255. The
// coarse values fit x * 17: 8 gives 136 and 15 gives 255, so both ends of the range are reached.
INSTANTIATE_TEST_SUITE_P(
    Cases, PanningEffect,
    ::testing::Values(PanningCase{"SlideLeft", kPanningSlide, 0x40, 100, {100, 96, 92}},
                      PanningCase{"SlideRight", kPanningSlide, 0x04, 100, {100, 104, 108}},
                      PanningCase{"BothNibblesGoLeft", kPanningSlide, 0x44, 100, {100, 96, 92}},
                      PanningCase{"SlideStopsAt0", kPanningSlide, 0xF0, 20, {20, 5, 0}},
                      PanningCase{"SlideStopsAt255", kPanningSlide, 0x0F, 250, {250, 255, 255}},
                      PanningCase{"Set", kSetPanning, 0x99, 10, {0x99, 0x99, 0x99}},
                      PanningCase{"Coarse8", kCoarsePanning, 8, 10, {136, 136, 136}},
                      PanningCase{"Coarse15", kCoarsePanning, 15, 10, {255, 255, 255}},
                      PanningCase{"Coarse0", kCoarsePanning, 0, 10, {0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// speed 3. Row 0: channels 0 and 1 both slide down 1; row 1: channel 0
// repeats its memory (down 1), channel 1 goes up 2; row 2: channel 1 from
// its own memory, and channel 0's panning slide from its memory.
TEST_F(SongTest, GlobalVolumeSlideActsOncePerChannelAndTickWithPerChannelMemories) {
    format::ModuleSpec spec = one_pattern_song(3);
    spec.instruments.push_back(plain_instrument(64, 100));
    format::Pattern& p = spec.patterns[0];
    p.at(0, 0) = note_event(49, 1, 0, kGlobalSlide, 0x01);
    p.at(0, 1) = effect_event(kGlobalSlide, 0x01);
    p.at(1, 0) = effect_event(kGlobalSlide, 0x00);
    p.at(1, 1) = effect_event(kGlobalSlide, 0x20);
    p.at(2, 0) = effect_event(kPanningSlide, 0x04);
    p.at(2, 1) = effect_event(kGlobalSlide, 0x00);
    p.at(3, 0) = effect_event(kPanningSlide, 0x00);
    start(spec);
    // Two slides of -1 give -2 a tick in row 0 (62, 60); -1 and +2 give +1 in row 1 (61, 62). In
    // row 2 channel 1 alone adds 2, and the step from 64 to 66 is held.
    EXPECT_EQ(trace(9, [&] { return s().global_volume; }), (Trace{64, 62, 60, 60, 61, 62, 62, 64, 64}));
    // Row 2 brought the panning from 100 to 108; the zero parameter of row 3 goes on with the
    // panning slide's 4, not with channel 0's global slide.
    EXPECT_EQ(trace(3, [&] { return ch().panning; }), (Trace{108, 112, 116}));
}

struct TremoloCase {
    const char* name;
    uint8_t wave, param, sample_volume;
    Trace out_volumes;  // scaled: the tremolo row's three ticks, then the next row
    friend void PrintTo(const TremoloCase& c, std::ostream* os) { *os << c.name; }
};

class Tremolo : public SongTest, public ::testing::WithParamInterface<TremoloCase> {};

TEST_P(Tremolo, ShapesTheTicksVolumeOnly) {
    const TremoloCase& c = GetParam();
    format::ModuleSpec spec = one_pattern_song(3);
    spec.instruments.push_back(plain_instrument(c.sample_volume));
    spec.patterns[0].at(0, 0) = note_event(49, 1, 0, kTremoloWave, c.wave);
    spec.patterns[0].at(1, 0) = effect_event(kTremolo, c.param);
    start(spec);
    tick(3);
    EXPECT_EQ(trace(4, [&] { return ch().out_volume; }), c.out_volumes);
    EXPECT_EQ(+ch().volume, c.sample_volume);
}

// The row's first two ticks show position 0, the third 4 * x: 16 for 0x4F, 4 for 0x11. At 16 the
// square gives 60 + 60, held at 64 and scaled to 128. Cutting -8 / 64 towards zero would leave 128
// where 126 is expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, Tremolo,
    ::testing::Values(
        // Square: -64 at position 0, +64 at 16; depth 60 from volume 60 reaches 0 and 64.
        TremoloCase{"SquareHeldTo0And64", 2, 0x4F, 60, {0, 0, 128, 120}},
        // Falling ramp at 4 is -2: -2 * 4 / 64 rounds down to -1.
        TremoloCase{"SmallNegativeRoundsDown", 3, 0x11, 64, {128, 128, 126, 128}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TremorCase {
    const char* name;
    uint8_t speed, first_param, second_param;
    const char* sounding;  // S sounds, - silent, over two rows
    friend void PrintTo(const TremorCase& c, std::ostream* os) { *os << c.name; }
};

class Tremor : public SongTest, public ::testing::WithParamInterface<TremorCase> {};

TEST_P(Tremor, SoundsForXPlusOneCountsAndIsSilentForYPlusOne) {
    const TremorCase& c = GetParam();
    format::ModuleSpec spec = one_pattern_song(c.speed);
    spec.patterns[0].at(0, 0) = note_event(49, 1, 0, kTremor, c.first_param);
    spec.patterns[0].at(1, 0) = effect_event(kTremor, c.second_param);
    start(spec);
    std::string heard;
    for (uint32_t t = 0; t < 2u * c.speed; ++t) {
        tick();
        heard += ch().out_volume != 0 ? 'S' : '-';
    }
    EXPECT_EQ(heard, c.sounding);
}

// 0x21 sounds for 3 counts and is silent for 2; the row tick does not count. At speed 6 a row has
// 5 counts, one full cycle, so both rows look alike. At speed 5 it has 4, so the second row still
// owes one silent count. 0x10 starts afresh with 2 sounding and 1 silent.
INSTANTIATE_TEST_SUITE_P(
    Cases, Tremor,
    ::testing::Values(TremorCase{"Speed6", 6, 0x21, 0x00, "SSSS--SSSS--"},
                      // The second row's tick shows the phase reached and does not advance it.
                      TremorCase{"Speed5", 5, 0x21, 0x00, "SSSS---SSS"},
                      TremorCase{"NewParameterRestartsTheCycle", 5, 0x21, 0x10, "SSSS-SSS-S"},
                      TremorCase{"ParameterZeroBeforeAnyIsSilent", 3, 0x00, 0x00, "------"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vek::engine::song_testing
