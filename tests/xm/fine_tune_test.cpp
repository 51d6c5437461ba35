// Fine-tune commands: a note with E5x plays an instrument copy with that
// finetune, on the same card memory; what no copy can play is counted.
#include <gtest/gtest.h>

#include <cmath>

#include "xm/xm_fixtures.h"
#include "xm/xm_render.h"

namespace vek::test {
namespace {

constexpr uint8_t kNoteC7 = 85;  // high enough that the card's frequency steps are fine (about 2 cents)

// One cycle of a sine, looping: a steady tone at the note's rate / 64.
XmSampleSpec sine_cycle() {
    XmSampleSpec s;
    for (int i = 0; i < 64; ++i) s.points.push_back(int16_t(std::lround(100 * std::sin(2 * M_PI * i / 64))));
    s.loop = 1;
    s.loop_length = 64;
    return s;
}

XmSongSpec tone_song(int8_t sample_finetune, uint8_t effect, uint8_t param) {
    XmSongSpec song;
    song.channels = 1;
    song.add_pattern(64).at(0, 0, 1) = XmCell{kNoteC7, 1, 0, effect, param};
    instrument_with(song, sine_cycle()).samples[0].finetune = sample_finetune;
    return song;
}

double rendered_frequency(const XmSongSpec& song) {
    const Rendered r = render_ticks(convert_ok(song).vek, 60);
    return tone_frequency(r.left, r.rate, r.left.size() / 10, r.left.size());
}

TEST(FineTune, ANoteWithE53RendersAtThePitchOfFinetuneMinus80) {
    const double plain = rendered_frequency(tone_song(0, 0, 0));
    const double e53 = rendered_frequency(tone_song(0, 0x0E, 0x53));
    const double own = rendered_frequency(tone_song(-80, 0, 0));
    ASSERT_NEAR(plain, 8363.0 * 8 / 64, 8363.0 * 8 / 64 * 0.01);
    EXPECT_NEAR(cents(e53, plain), -62.5, 3.0);  // -80/128 of a semitone
    EXPECT_NEAR(cents(e53, own), 0, 0.5);
    // E5x replaces the sample's own finetune: E58 is finetune 0. Each
    // record gets the bias that suits its notes, so the two land within half
    // a step of the card's frequency value either side (2 in about 1550 here,
    // 2.2 cents).
    EXPECT_NEAR(cents(rendered_frequency(tone_song(-80, 0x0E, 0x58)), plain), 0, 1.5);
}

TEST(FineTune, TheCopySharesTheSamplesCardMemory) {
    XmSongSpec song = tone_song(0, 0x0E, 0x53);
    song.patterns[0].at(8, 0, 1) = XmCell{kNoteC7, 1, 0, 0x0E, 0x53};  // the same copy again
    song.patterns[0].at(16, 0, 1) = XmCell{kNoteC7, 1, 0, 0x0E, 0x58};  // the sample's own finetune: no copy
    const format::ConversionResult r = convert_ok(song);
    EXPECT_TRUE(r.approximations.empty()) << r.approximations.front().what;
    const VekView v(r.vek);
    ASSERT_EQ(v.header().instrument_count, 2u);
    const engine::SampleRecord a = v.sample(1, 0), b = v.sample(2, 0);
    EXPECT_EQ(engine::u24(b.start), engine::u24(a.start));
    EXPECT_EQ(engine::u24(b.loop_start), engine::u24(a.loop_start));
    EXPECT_EQ(engine::u24(b.end), engine::u24(a.end));
    // The finetune's 160 (1/256 semitone), and a bias of its own within
    // about one step of the card's value (2 in about 1550: 6 units).
    EXPECT_NEAR(b.relative_pitch, a.relative_pitch - 160, 6);
    const auto rows = v.rows(0);
    EXPECT_EQ(rows[0][0].instrument, 2);
    EXPECT_EQ(rows[0][0].flags & 0x80, 0);  // the command itself is gone
    EXPECT_EQ(rows[8][0].instrument, 2);
    EXPECT_EQ(rows[16][0].instrument, 1);
}

// Notes without an instrument number play the channel's instrument.
TEST(FineTune, NotesWithoutInstrumentNumberAreRightOnlyOnTheCopyTheyWant) {
    struct Case {
        const char* name;
        XmCell later;  // on row 4, after C-7 with E53 and an instrument number on row 0
        const char* tally;
    };
    const Case cases[] = {
        {"the same finetune again", XmCell{kNoteC7, 0, 0, 0x0E, 0x53}, nullptr},
        {"another finetune", XmCell{kNoteC7, 0, 0, 0x0E, 0x51}, "fine-tune command on a note without instrument"},
        {"the sample's own", XmCell{kNoteC7, 0, 0, 0, 0}, "after a fine-tune command played at that fine-tune"},
        {"the instrument number again", XmCell{kNoteC7, 1, 0, 0, 0}, nullptr},
    };
    for (const Case& c : cases) {
        XmSongSpec song = tone_song(0, 0x0E, 0x53);
        song.patterns[0].at(4, 0, 1) = c.later;
        const format::ConversionResult r = convert_ok(song);
        if (c.tally) EXPECT_EQ(tally_of(r, c.tally), 1u) << c.name;
        else EXPECT_TRUE(r.approximations.empty()) << c.name << ": " << r.approximations.front().what;
    }
}

TEST(FineTune, WithoutInstrumentSlotsTheCommandIsCounted) {
    XmSongSpec song = tone_song(0, 0x0E, 0x53);
    while (song.instruments.size() < 128) instrument_with(song, sine_cycle());
    const format::ConversionResult r = convert_ok(song);
    EXPECT_EQ(tally_of(r, "no instrument slot left"), 1u);
    EXPECT_EQ(VekView(r.vek).rows(0)[0][0].instrument, 1);
}

}  // namespace
}  // namespace vek::test
