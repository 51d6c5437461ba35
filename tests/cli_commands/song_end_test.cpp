// Song-end detection on the engine without a card: how many rows and ticks
// one pass through a song takes for each way the sequencer moves, and the
// fade-out's volume steps.
#include "player/song_watch.h"

#include <gtest/gtest.h>

#include <set>

#include "cli_fixture.h"

namespace vek::cli::test {

using namespace vek::player;
namespace {

constexpr uint64_t kTickPeriod = 2983615 / 125;  // timer counts per tick at tempo 125
// Each interval also lasts the few bus cycles that the handler takes to
// reprogram the timer (which restarts its count).
constexpr uint64_t kReprogramming = 16;

format::Event& effect_at(format::ModuleSpec& spec, uint32_t pattern, uint32_t row, uint8_t effect, uint8_t param) {
    format::Event& e = spec.patterns[pattern].at(row, 1);
    e.effect = effect;
    e.param = param;
    return e;
}

struct LengthCase {
    const char* name;
    format::ModuleSpec spec;
    uint32_t loops;
    uint64_t rows;   // in the first pass
    uint64_t ticks;  // in all the passes
};

std::vector<LengthCase> length_cases() {
    std::vector<LengthCase> cases;
    cases.push_back({"two orders", tone_spec(16, {0, 1}), 1, 32, 32 * 3});

    format::ModuleSpec restart = tone_spec(16, {0, 1, 2});
    restart.restart_order = 1;
    cases.push_back({"second pass from the restart order", restart, 2, 48, (48 + 32) * 3});

    format::ModuleSpec loop = tone_spec(8);
    effect_at(loop, 0, 2, 0x2A, 0x0);  // loop start
    effect_at(loop, 0, 4, 0x2A, 0x2);  // back twice
    cases.push_back({"pattern loop", loop, 1, 14, 14 * 3});

    format::ModuleSpec delay = tone_spec(16);
    effect_at(delay, 0, 1, 0x32, 2);  // row 1 lasts three rows' ticks
    cases.push_back({"pattern delay", delay, 1, 16, (16 + 2) * 3});

    format::ModuleSpec brk = tone_spec(16, {0, 1});
    effect_at(brk, 0, 3, 0x0D, 0x08);  // into order 1 at row 8
    cases.push_back({"pattern break", brk, 1, 4 + 8, (4 + 8) * 3});

    format::ModuleSpec beyond = tone_spec(8, {0, 1});
    effect_at(beyond, 0, 3, 0x0D, 0x12);  // row 12 of an 8-row pattern: entered at row 0
    cases.push_back({"break beyond the pattern", beyond, 1, 4 + 8, (4 + 8) * 3});

    format::ModuleSpec jump = tone_spec(16, {0, 1, 2});
    effect_at(jump, 2, 0, 0x0B, 1);  // back to order 1
    cases.push_back({"position jump back", jump, 2, 33, (33 + 17) * 3});

    format::ModuleSpec same = tone_spec(16);
    effect_at(same, 0, 5, 0x0B, 0);  // to its own order
    cases.push_back({"jump to the same order", same, 1, 6, 6 * 3});

    cases.push_back({"one row at speed 1", tone_spec(1, {0}, 1), 1, 1, 1});
    cases.push_back({"a pattern of no rows plays one", tone_spec(0, {0, 1}, 2), 1, 2, 4});
    return cases;
}

TEST(SongEnd, OnePassLastsItsRowsAndTicksForEveryKindOfMove) {
    for (const LengthCase& c : length_cases()) {
        const std::vector<uint8_t> image = format::build_module(c.spec);
        const SongLength length = measure_song(image, 0, c.loops, kLongestSong);
        EXPECT_TRUE(length.complete) << c.name;
        EXPECT_EQ(length.rows, c.rows) << c.name;
        EXPECT_EQ(length.ticks, c.ticks) << c.name;
        EXPECT_GE(length.duration, c.ticks * kTickPeriod) << c.name;
        EXPECT_LE(length.duration, c.ticks * (kTickPeriod + kReprogramming)) << c.name;
    }
}

TEST(SongEnd, StartOrderBeginsThePassThere) {
    const std::vector<uint8_t> image = format::build_module(tone_spec(16, {0, 1, 2}));
    // From order 1: orders 1 and 2, to the song's end (not round through 0 again).
    EXPECT_EQ(measure_song(image, 1, 1, kLongestSong).rows, 32u);
    EXPECT_EQ(measure_song(image, 2, 1, kLongestSong).rows, 16u);
    // A second pass is the song from its restart order: the whole song.
    const SongLength one = measure_song(image, 1, 1, kLongestSong);
    const SongLength two = measure_song(image, 1, 2, kLongestSong);
    const SongLength whole = measure_song(image, 0, 1, kLongestSong);
    EXPECT_EQ(two.ticks - one.ticks, whole.ticks);
}

TEST(SongEnd, TheLongestLengthEndsASongThatHasNotRepeated) {
    const std::vector<uint8_t> image = format::build_module(tone_spec(64, {0, 1}));
    const machine::Ticks longest = 10 * kTickPeriod;
    const SongLength length = measure_song(image, 0, 1, longest);
    EXPECT_FALSE(length.complete);
    EXPECT_GE(length.duration, longest);
    EXPECT_LT(length.duration, longest + kTickPeriod + kReprogramming);
}

TEST(SongEnd, FadeStepsDownFromTheVolumeAndNeverReachesZero) {
    const struct {
        uint8_t volume;
        int64_t d;
        uint32_t counts;
        uint8_t expected;
    } cases[] = {
        {64, 0, 596523, 64},           // not begun
        {64, 1, 596523, 64},           // the example player's figures
        {64, 9321, 596523, 63},
        {64, 63 * 9321, 596523, 1},
        {64, 596523, 596523, 1},
        {32, 32 * 9321, 596523, 16},   // scaled to a lower starting volume
        {1, 596523, 596523, 1},
        {0, 1000, 596523, 0},          // a silent song stays silent
        {64, 64, 64, 32},              // a fade shorter than 64 counts
        {64, 63, 63, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fade_volume(c.volume, c.d, c.counts), c.expected) << int(c.volume) << " " << c.d << " " << c.counts;
}

// The pass counter against a plain record (a std::set): the same answers
// for long runs of rows, with repeats that end passes, rows told apart only
// by a loop state of the last channel, passes forced by the caller, and a
// pass of thousands of rows that grows the record many times.
TEST(SongEnd, PassCounterAnswersAsAPlainRecordOfTheRowsDoes) {
    struct PlainCounter {
        std::set<RowState> seen;
        uint32_t passes = 0;
        uint64_t rows = 0, first_pass_rows = 0;
        bool visit(const RowState& row, bool ends_pass) {
            ++rows;
            if (seen.insert(row).second && !ends_pass) return false;
            if (passes == 0) first_pass_rows = rows - 1;
            ++passes;
            seen = {row};
            return true;
        }
    };
    // Rows at random among a few, or read in turn through many.
    for (const auto& [distinct, in_turn] : {std::pair{3u, false}, {40u, false}, {5000u, true}}) {
        PassCounter counter;
        PlainCounter plain;
        uint32_t seed = distinct;
        for (uint32_t k = 0; k < 4 * distinct + 200; ++k) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t n = in_turn ? k % distinct : (seed >> 8) % distinct;
            RowState row;
            row.order = n / 64;
            row.row = n % 64;
            row.loops.back() = in_turn ? 0 : uint8_t(seed >> 30);  // the last channel's loop row
            const bool forced = !in_turn && (seed & 0xFF) == 0;
            ASSERT_EQ(counter.visit(row, forced), plain.visit(row, forced)) << distinct << " row " << k;
        }
        EXPECT_EQ(counter.passes_completed(), plain.passes) << distinct;
        EXPECT_EQ(counter.first_pass_rows(), plain.passes > 0 ? plain.first_pass_rows : plain.rows) << distinct;
        EXPECT_GT(plain.passes, 1u) << distinct;
    }
}

}  // namespace
}  // namespace vek::cli::test
