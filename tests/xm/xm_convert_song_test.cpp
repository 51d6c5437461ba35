// Song-level conversion: header fields, period limits, orders, names, file
// layouts of every XM version, stripped headers, determinism.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/engine.h"
#include "format/module_builder.h"
#include "format/xm_pitch_limits.h"
#include "xm/xm_fixtures.h"

namespace vek::test {
namespace {

// Each test takes small_song(), changes the fields it is about and passes it to convert_ok or
// convert_view, which write it as XM bytes, convert them and run the module checker on the result.
// convert_view keeps only the converted bytes, so tests that also count approximations or read the
// summary hold on to the ConversionResult and wrap its bytes in a VekView themselves. The
// determinism test calls convert_xm directly on bytes written once. The period sweep and the card
// size test convert no song.
TEST(ConvertSong, HeaderCarriesTheSongsSettings) {
    XmSongSpec song = small_song();
    song.channels = 6;
    song.speed = 3;
    song.tempo = 150;
    // Three orders make restart position 2 the last valid one; with fewer orders it would be out
    // of range and become 0.
    song.orders = {0, 0, 0};
    song.restart = 2;
    const VekView v = convert_view(song);
    const engine::ModuleHeader h = v.header();
    // Four bytes are compared, so the zero that ends the literal must be in the file too.
    EXPECT_EQ(0, std::memcmp(h.magic, "VEK", 4));
    EXPECT_EQ(h.channel_count, 6u);
    EXPECT_EQ(h.song_length, 3u);
    EXPECT_EQ(h.restart_order, 2u);
    EXPECT_EQ(h.initial_speed, 3);
    EXPECT_EQ(h.initial_tempo, 150);
    EXPECT_EQ(h.instrument_count, 1u);
    EXPECT_EQ(h.flags & engine::kFlagLinear, engine::kFlagLinear);
    EXPECT_EQ(h.flags & engine::kFlagNoSamplePanning, 0);
    for (uint8_t pan : h.initial_panning) EXPECT_EQ(pan, 128);
}

struct Limits { uint16_t xm_flags; bool linear; int32_t min, max; };

TEST(ConvertSong, PeriodLimitsFollowTheFrequencyMode) {
    // The limits are written out as numbers, not taken from the format constants, so changing a
    // constant fails here. -18428 is 4 * 1 - 18432 and 127996 is 4 * 31999.
    for (const Limits& l : {Limits{1, true, -18428, 32767}, Limits{0, false, 100, 127996}}) {
        XmSongSpec song = small_song();
        song.flags = l.xm_flags;
        const engine::ModuleHeader h = convert_view(song).header();
        EXPECT_EQ((h.flags & engine::kFlagLinear) != 0, l.linear);
        EXPECT_EQ(h.period_min, l.min);
        EXPECT_EQ(h.period_max, l.max);
    }
}

// Every period the limits let through gives a card frequency value that
// fits 16 bits with 32 voices, worked out with the player's own conversion;
// in linear mode no period inside the limits wraps round to another pitch.
TEST(ConvertSong, EveryPeriodWithinTheLimitsFitsTheCardsFrequencyValue) {
    // The cast comes before the multiplication by 32 so that the product cannot wrap in 32 bits
    // and pass by mistake. ASSERT ends the sweep of 51196 periods at the first failure instead of
    // reporting each one.
    for (int32_t x = format::kLinearPeriodMin; x <= format::kLinearPeriodMax; ++x)
        ASSERT_LE(uint64_t(engine::Engine::pitch_to_factor(x)) * 32 / 494, 0xFFFFu) << x;
    // Just past the lower limit the period would wrap to the highest pitch.
    EXPECT_GT(engine::Engine::pitch_to_factor(format::kLinearPeriodMax + 1),
              engine::Engine::pitch_to_factor(format::kLinearPeriodMin));
    // The tracker's own highest pitch: its period 1 is 4 * 1 - 18432 here.
    EXPECT_EQ(format::kLinearPeriodMin, 4 * 1 - 18432);
    // Period mode divides from 100 up; the smallest period is the largest value.
    EXPECT_EQ(format::kAmigaPeriodMin, 100);
    // 94929 * 32 / 100 is 30377, well inside 65535. The quotient grows as the period shrinks, so
    // checking the lower limit covers the larger periods too.
    EXPECT_LE(94929u * 32 / uint32_t(format::kAmigaPeriodMin), 0xFFFFu);
    EXPECT_EQ(format::kAmigaPeriodMax, 4 * 31999);
}

// The inputs are 16 bits wide so that a tempo such as 300 can be stored in the XM; the limited
// values fit the header's bytes.
struct Clamp { uint16_t speed, tempo; uint8_t want_speed, want_tempo; const char* tally; };

TEST(ConvertSong, SpeedAndTempoOutsideTheTrackersRangeAreLimited) {
    // Each case puts one value out of range and leaves the other valid. Tempo 300 must become 255;
    // merely cutting it to a byte would give 44.
    for (const Clamp& c : {Clamp{0, 125, 1, 125, "initial speed"}, Clamp{40, 125, 31, 125, "initial speed"},
                           Clamp{6, 20, 6, 32, "initial tempo"}, Clamp{6, 300, 6, 255, "initial tempo"}}) {
        XmSongSpec song = small_song();
        song.speed = c.speed;
        song.tempo = c.tempo;
        const format::ConversionResult r = convert_ok(song);
        const engine::ModuleHeader h = VekView(r.vek).header();
        EXPECT_EQ(h.initial_speed, c.want_speed);
        EXPECT_EQ(h.initial_tempo, c.want_tempo);
        EXPECT_EQ(tally_of(r, c.tally), 1u);
    }
}

TEST(ConvertSong, InvalidRestartBecomesZero) {
    XmSongSpec song = small_song();
    song.orders = {0, 0};
    // With two orders the valid restart positions are 0 and 1.
    song.restart = 5;
    const format::ConversionResult r = convert_ok(song);
    EXPECT_EQ(VekView(r.vek).header().restart_order, 0u);
    EXPECT_EQ(tally_of(r, "restart position"), 1u);
}

TEST(ConvertSong, SongLengthZeroPlaysOrderZero) {
    XmSongSpec song = small_song();
    // Only the stored length is set to 0; the converted song must still have one order to play.
    song.song_length = 0;
    const VekView v = convert_view(song);
    EXPECT_EQ(v.header().song_length, 1u);
    EXPECT_EQ(v.header().order_list[0], 0);
}

TEST(ConvertSong, OrdersNamingMissingPatternsPlayAnEmptyPatternOf64Rows) {
    XmSongSpec song = small_song();
    // Only pattern 0 is stored, so 9 and 200 both name missing patterns. They share one added
    // empty pattern, number 1, which is why the summary counts two patterns and not three.
    song.orders = {0, 9, 0, 200};
    const format::ConversionResult r = convert_ok(song);
    const VekView v(r.vek);
    const engine::ModuleHeader h = v.header();
    EXPECT_EQ(r.summary.patterns, 2u);
    EXPECT_EQ(h.order_list[0], 0);
    EXPECT_EQ(h.order_list[1], 1);
    EXPECT_EQ(h.order_list[3], 1);
    EXPECT_EQ(v.row_count(1), 64u);
    for (const auto& row : v.rows(1)) EXPECT_TRUE(row.empty());
}

TEST(ConvertSong, NamesAreKeptWhereThePlayerDoesNotReadThem) {
    XmSongSpec song = small_song();
    song.name = "Song Of Tests";
    song.instruments[0].name = "Lead Synth";
    song.instruments[0].samples[0].name = "saw wave";
    XmInstrumentSpec& second = instrument_with(song, flat_sample(10, 5));
    second.name = "Bass";
    second.samples[0].name = "bass";
    second.samples.push_back(flat_sample(0, 0));  // an empty sample keeps its name too
    second.samples[1].name = "greetings to all";
    const VekView v = convert_view(song);
    const engine::InstrumentRecord lead = v.instrument(1);
    // The name is read up to its first zero byte, so this also needs the field to be terminated
    // after the text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(lead.unused_d2)), "Lead Synth");
    const std::optional<format::Names> names = format::read_names_trailer(v.bytes());
    ASSERT_TRUE(names);
    EXPECT_EQ(names->song_name, "Song Of Tests");
    // The trailer holds one flat list, instrument by instrument and sample by sample. Leaving out
    // the empty sample would shift the names of any samples after it.
    EXPECT_EQ(names->sample_names, (std::vector<std::string>{"saw wave", "bass", "greetings to all"}));
}

// The three XM versions store the same song in different orders; they must
// give the same file.
TEST(ConvertSong, AllXmVersionsOfASongConvertAlike) {
    XmSongSpec song = small_song();
    song.add_pattern(8).at(3, 2, song.channels) = XmCell{50, 2, 0x30, 0x0A, 0x0F};
    song.orders = {0, 1};
    // The second instrument mixes a 16-bit sample with a second, shorter one, so sample headers
    // and data of different sizes must be found in each file layout.
    instrument_with(song, flat_sample(100, 7, true)).samples.push_back(ramp_sample(16, "two"));
    song.instruments[1].note_to_sample[60] = 1;
    std::vector<uint8_t> first;
    for (uint16_t version : {0x0104, 0x0103, 0x0102}) {
        // Only the version changes between rounds. The first successful conversion becomes the
        // reference, and later ones must match it byte for byte.
        song.version = version;
        const format::ConversionResult r = convert_ok(song);
        if (first.empty()) first = r.vek;
        else EXPECT_EQ(r.vek, first) << "version " << std::hex << version;
    }
}

// A stripped header stores fewer order bytes; a stripped instrument header
// leaves its later fields out, which then read as 0.
TEST(ConvertSong, StrippedHeadersReadAsTheirFullForms) {
    XmSongSpec full = small_song();
    full.orders = {0, 0};
    // The stripped instrument header ends before these two fields, which then read as 0. The full
    // song must store 0 as well, or the two results would differ for a valid reason.
    full.instruments[0].fadeout = 0;
    full.instruments[0].vibrato_rate = 0;
    XmSongSpec stripped = full;
    // 20 bytes of header fields plus one byte for each of the two orders, where the full form has
    // 20 + 256 = 276.
    stripped.header_size = 20 + 2;
    stripped.instruments[0].header_size = 238;  // up to the auto-vibrato depth
    EXPECT_EQ(convert_ok(stripped).vek, convert_ok(full).vek);
}

TEST(ConvertSong, ConversionIsDeterministic) {
    XmSongSpec song = small_song();
    instrument_with(song, flat_sample(3000, 100, true));
    instrument_with(song, ramp_sample(200));
    play_every_instrument(song);
    const std::vector<uint8_t> xm = write_xm(song);
    format::ConvertOptions small_card;
    small_card.card_memory = format::CardMemory::k256K;
    // Each setting is compared with its own repeat; the two card sizes are not compared with each
    // other, since their results may differ.
    EXPECT_EQ(format::convert_xm(xm).vek, format::convert_xm(xm).vek);
    EXPECT_EQ(format::convert_xm(xm, small_card).vek, format::convert_xm(xm, small_card).vek);
}

TEST(ConvertSong, SummaryCountsWhatTheFileHolds) {
    XmSongSpec song = small_song();
    song.channels = 8;
    // Order 3 names a pattern that is not stored, so the summary's two patterns are the stored one
    // and the empty one added for it.
    song.orders = {0, 3};
    instrument_with(song, flat_sample(1000, 3, true));
    const format::ConversionResult r = convert_ok(song);
    EXPECT_EQ(r.summary.channels, 8u);
    EXPECT_EQ(r.summary.orders, 2u);
    EXPECT_EQ(r.summary.patterns, 2u);
    EXPECT_EQ(r.summary.instruments, 2u);
    EXPECT_EQ(r.summary.samples, 2u);
    EXPECT_TRUE(r.summary.linear);
    const engine::ModuleHeader h = VekView(r.vek).header();
    // The header counts 16-bit samples in words, so they are doubled to get bytes.
    EXPECT_EQ(r.summary.card_bytes_used, h.sample_bytes_8bit + 2 * h.sample_words_16bit);
    EXPECT_EQ(r.summary.card_bytes_available, 0x100000u);
    EXPECT_EQ(r.summary.file_bytes, r.vek.size());
}

TEST(ConvertSong, CardMemorySizesParse) {
    EXPECT_EQ(format::parse_card_memory("256K"), format::CardMemory::k256K);
    EXPECT_EQ(format::parse_card_memory("512k"), format::CardMemory::k512K);
    EXPECT_EQ(format::parse_card_memory("1M"), format::CardMemory::k1M);
    // An unknown size gives no value instead of falling back to a default.
    EXPECT_EQ(format::parse_card_memory("2M"), std::nullopt);
    EXPECT_EQ(format::card_memory_bytes(format::CardMemory::k512K), 0x80000u);
}

}  // namespace
}  // namespace vek::test
