// The engine's tables and its pitch and volume arithmetic, at the known
// points of each.
#include "engine_fixture.h"

namespace vek::engine::testing {
namespace {

class TablesTest : public EngineTest {
  protected:
    // s() needs a loaded state block. player_start is not called, so the tables checked here must
    // be complete after player_load alone.
    void SetUp() override { ASSERT_EQ(load(marked_song(1, 4)), 1u); }
};

TEST_F(TablesTest, WaveformsFollowTheirShapes) {
    struct Point { uint32_t wave, index; int8_t value; };
    // The waves peak at 64, not 127. The rising ramp is half the index, taken as signed from 129
    // on, with halves rounded up: index 3 gives 1.5 and so 2, index 129 gives -63.5 and so -63.
    // The square wave is high from 1 to 128, so index 0 belongs to its low half.
    const Point points[] = {
        {0, 0, 0},   {0, 1, 2},    {0, 32, 45},  {0, 64, 64},   {0, 65, 64},  {0, 127, 2},
        {0, 128, 0}, {0, 129, -2}, {0, 192, -64}, {0, 255, -2},
        {1, 0, 0},   {1, 1, 1},    {1, 2, 1},    {1, 3, 2},     {1, 128, 64}, {1, 129, -63},
        {1, 130, -63}, {1, 254, -1}, {1, 255, 0},
        {2, 0, -64}, {2, 1, 64},   {2, 128, 64}, {2, 129, -64}, {2, 255, -64},
        {3, 1, -1},  {3, 128, -64}, {3, 129, 63}, {3, 255, 0},
    };
    for (const Point& p : points) {
        EXPECT_EQ(s().waveforms[p.wave][p.index], p.value) << "wave " << p.wave << " at " << p.index;
    }
    // The falling ramp is the rising one negated; the sine is odd about 128.
    for (uint32_t i = 0; i < 256; ++i) {
        // The negation is done in int, so the comparison cannot wrap in int8_t.
        EXPECT_EQ(s().waveforms[3][i], -s().waveforms[1][i]) << i;
        if (i < 128) {
            EXPECT_EQ(s().waveforms[0][i + 128], -s().waveforms[0][i]) << i;
        }
        if (i > 0 && i < 128) {
            // Each half wave mirrors about its peak at 64: indices 1 and 127 both hold 2.
            EXPECT_EQ(s().waveforms[0][i], s().waveforms[0][128 - i]) << i;
        }
    }
}

TEST_F(TablesTest, VolumeTableCheckValues) {
    // The scale is logarithmic: doubling the index adds 0x1000, and the low 12 bits give the
    // fraction between powers of two. Index 100 is 64 * 1.5625, so 0xD000 + 0.5625 * 4096 =
    // 0xD900. Index 256 would be 0xF000 by that rule but is held at 0xEFFF.
    const std::pair<uint32_t, uint16_t> checks[] = {
        {0, 0},        {1, 0x7000},   {2, 0x8000},   {3, 0x8800},   {4, 0x9000},  {64, 0xD000},
        {100, 0xD900}, {128, 0xE000}, {255, 0xEFE0}, {256, 0xEFFF},
    };
    for (auto [index, want] : checks) EXPECT_EQ(value(s().volume_table[index]), want) << index;
    // The table has 257 entries, because index 256 stands for full volume. Strict growth means no
    // two volumes share a card value.
    for (uint32_t i = 1; i < 257; ++i) EXPECT_GT(value(s().volume_table[i]), value(s().volume_table[i - 1])) << i;
}

// A rise of 3072 halves the factor, so 256 is a semitone: 6848 becomes 3424 at 3072 and 428 after
// four octaves at 12288. The function is static and needs no loaded song, hence no fixture.
TEST(PitchToFactor, KnownPoints) {
    const std::pair<int32_t, uint32_t> points[] = {
        {-32768, 11131415}, {-3072, 13696}, {-1, 6848}, {0, 6848}, {1, 6846},
        {256, 6463},        {3072, 3424},   {12288, 428}, {32767, 2},
        // Only the low 16 bits of x + 0x8000 count.
        {65536, 6848},      {-65536 - 3072, 13696},
    };
    for (auto [x, factor] : points) EXPECT_EQ(Engine::pitch_to_factor(x), factor) << x;
}

TEST_F(TablesTest, ClampPeriodHoldsToTheModuleLimits) {
    s().header.period_min = 100;
    s().header.period_max = 700;
    // -5 must give the lower limit. Compared as unsigned it would be a huge number and come out as
    // 700.
    const std::pair<int32_t, int32_t> cases[] = {{50, 100}, {100, 100}, {101, 101}, {699, 699},
                                                 {700, 700}, {900, 700}, {-5, 100}};
    for (auto [x, clamped] : cases) EXPECT_EQ(engine.clamp_period(x), clamped) << x;

    // Signed limits: a negative range in linear mode.
    s().header.period_min = -3000;
    s().header.period_max = -20;
    // In a negative range zero lies above the upper limit, so it is pulled down to -20.
    EXPECT_EQ(engine.clamp_period(0), -20);
    EXPECT_EQ(engine.clamp_period(-4000), -3000);
}

TEST_F(TablesTest, ScaleVolume) {
    struct Case { uint8_t out, master, global; uint16_t fadeout; uint8_t result; };
    // The result is out * master / 64, floored, then * global * fadeout / 2^20. Full values give
    // 64 * 64 * 0x8000 / 2^20 = 128, so the range doubles from 0..64 to 0..128. In the case of 63
    // * 1 / 64 a single division at the end would give 1 instead of 0.
    const Case cases[] = {
        {32, 64, 48, 0x8000, 48}, {64, 64, 64, 0x8000, 128}, {1, 64, 64, 0x8000, 2},
        {64, 32, 64, 0x8000, 64}, {64, 64, 64, 0x4000, 64},  {64, 64, 64, 0, 0},
        {63, 1, 64, 0x8000, 0},   // 63 * 1 / 64 floors to 0
        {64, 64, 1, 0x8000, 2},
    };
    ChannelRecord& ch = channel(0);
    for (const Case& c : cases) {
        // scale_volume writes its result over out_volume, so the input has to be set again for
        // every case.
        ch.out_volume = c.out;
        s().master_volume = c.master;
        s().global_volume = c.global;
        ch.fadeout_volume = c.fadeout;
        engine.scale_volume(ch);
        EXPECT_EQ(ch.out_volume, c.result) << int(c.out) << " " << int(c.master) << " " << int(c.global) << " "
                                           << c.fadeout;
    }
}

TEST_F(TablesTest, CardVolumeAndPan) {
    ChannelRecord& ch = channel(0);
    // The scaled volume is doubled to index volume_table: 1 reads entry 2, 0x8000, and 128 reads
    // the last entry, 256. A value above 128 would index past the table.
    const std::pair<uint8_t, uint16_t> volumes[] = {{0, 0}, {1, 0x8000}, {2, 0x9000}, {64, 0xE000}, {128, 0xEFFF}};
    for (auto [out, card] : volumes) {
        ch.out_volume = out;
        engine.channel_card_values(ch);
        EXPECT_EQ(ch.gus_volume, card) << int(out);
    }
    // The pan keeps the upper four bits, so 15 still gives 0 and 16 is the first to give 1.
    const std::pair<uint8_t, uint8_t> pans[] = {{0, 0}, {15, 0}, {16, 1}, {128, 8}, {255, 15}};
    for (auto [out, pan] : pans) {
        ch.out_panning = out;
        engine.channel_card_values(ch);
        EXPECT_EQ(ch.gus_pan, pan) << int(out);
    }
}

// Card frequency of note n (relative pitch 0) in both modes.
TEST_F(TablesTest, CardFrequencyOfNotes) {
    struct Case { uint8_t note; uint32_t voices; bool linear; uint16_t frequency; };
    // Twelve notes up doubles the frequency, 194 to 388. The two modes round differently, which
    // shows at note 96. With no active voices the result is 0.
    const Case cases[] = {
        {49, 14, true, 194},  {49, 14, false, 194}, {61, 14, true, 388}, {61, 14, false, 388},
        {1, 14, true, 12},    {1, 14, false, 12},   {96, 14, true, 2930}, {96, 14, false, 2932},
        {49, 32, true, 442},  {49, 32, false, 442}, {49, 0, true, 0},    {49, 0, false, 0},
    };
    ChannelRecord& ch = channel(0);
    for (const Case& c : cases) {
        // The flag must be set before both calls below: note_period chooses the unit of out_period
        // by it, and channel_card_values reads the period back in that unit.
        s().header.flags = c.linear ? kFlagLinear : 0;
        s().active_voices = c.voices;
        ch.out_period = engine.note_period(c.note, 0);
        engine.channel_card_values(ch);
        EXPECT_EQ(ch.gus_frequency, c.frequency) << "note " << int(c.note) << (c.linear ? " linear" : " period")
                                                 << " voices " << c.voices;
    }
}

TEST_F(TablesTest, PeriodModeSmallAndUnsignedPeriods) {
    s().header.flags = 0;
    s().active_voices = 14;
    // Period 100 follows the division, 94929 * 14 / 100 = 13290. Period 99 does not: dividing
    // would give 13424, not 98. Zero gives 0 instead of a division by zero.
    const std::pair<int32_t, uint16_t> cases[] = {
        {0, 0}, {99, 98}, {100, 13290},
        {-1, 0},  // taken as unsigned: 94929 * 14 / 0xFFFFFFFF
    };
    ChannelRecord& ch = channel(0);
    for (auto [period, frequency] : cases) {
        ch.out_period = period;
        engine.channel_card_values(ch);
        EXPECT_EQ(ch.gus_frequency, frequency) << period;
    }
}

TEST_F(TablesTest, NotePeriodInBothModes) {
    struct Case { uint8_t note; int16_t relative; bool linear; int32_t period; };
    // In linear mode the period is (49 - note) * 256 - relative, so higher notes have lower
    // values: 61 gives -3072. In period mode note 61 gives 3424, which is pitch_to_factor(3072).
    // In the wrapping case 0x3000 + 0x6000 = 0x9000, which is -28672 as a signed 16-bit value.
    const Case cases[] = {
        {49, 0, true, 0},       {49, 0, false, 6848}, {61, 0, true, -3072}, {61, 0, false, 3424},
        {50, 0, true, -256},    {49, 128, true, -128}, {1, 0, true, 0x3000},
        // The 16-bit pitch value wraps: note 1 with relative pitch -0x6000.
        {1, -0x6000, true, int16_t(uint16_t(0x9000))},
    };
    for (const Case& c : cases) {
        s().header.flags = c.linear ? kFlagLinear : 0;
        EXPECT_EQ(engine.note_period(c.note, c.relative), c.period)
            << int(c.note) << " " << c.relative << (c.linear ? " linear" : " period");
    }
}

}  // namespace
}  // namespace vek::engine::testing
