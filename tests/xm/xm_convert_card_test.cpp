// The card memory a conversion lays out: loops and their padding, 16-bit
// data in the card's address form and inside one 256 KB bank, whole upload
// units, delta coding, and the steps that make a song fit a smaller card.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "format/module_builder.h"
#include "xm/xm_fixtures.h"

namespace vek::test {
namespace {

using engine::u24;

// One bank in bytes, 262144. A 16-bit address keeps the bank in its top bits and counts words in
// the low 17, which is why a 16-bit sample has to lie inside one bank.
constexpr uint32_t kBank = 0x40000;

// Points 10, 11, 12, ... (8-bit) or 1000, 1001, ... (16-bit).
XmSampleSpec counting_sample(uint32_t n, bool sixteen_bit) {
    // Each point's value tells its position, so a test can see which point landed where. That
    // holds for up to 118 points in 8 bits (10 + 117 = 127); 16-bit values wrap to negative after
    // index 31767, so longer samples are checked below that.
    XmSampleSpec s;
    s.sixteen_bit = sixteen_bit;
    for (uint32_t i = 0; i < n; ++i) s.points.push_back(int16_t((sixteen_bit ? 1000 : 10) + i));
    return s;
}

// Takes a byte offset for both widths, so the caller multiplies a 16-bit point index by 2. The
// casts restore the sign before widening.
int32_t point_at(const std::vector<uint8_t>& memory, uint32_t byte, bool sixteen_bit) {
    return sixteen_bit ? int32_t(int16_t(format::read_u16le(memory, byte))) : int32_t(int8_t(memory[byte]));
}

// One loop setting of an eight-point sample and the memory it must produce. The expected values
// are offsets, so the same row serves 8-bit points (base 10) and 16-bit points (base 1000).
struct LoopCase {
    const char* name;
    uint8_t loop;
    uint32_t loop_start, loop_length;
    std::vector<int32_t> want;  // offsets from the first value: kept points, then the padding; -1 silence
    uint32_t want_loop_start, want_end;  // in points from the start
    // Text of the approximation that must be reported once, or null when no message about a loop
    // may appear.
    const char* tally;
};

// The end address depends on the kind of loop. A forward loop of 4 from point 2 ends at 6, one
// past its last point, and points 6 and 7 are dropped in favour of copies of 2 and 3. The same
// loop as ping-pong ends at 5, on its last point, followed by 4 and 3. A loop that cannot be used
// leaves the sample whole, with two silent points behind it.
TEST(ConvertCard, LoopsKeepTheirPointsAndArePaddedForTheInterpolation) {
    const LoopCase cases[] = {
        {"forward: the loop start repeats", 1, 2, 4, {0, 1, 2, 3, 4, 5, 2, 3}, 2, 6, nullptr},
        {"ping-pong: the loop mirrors", 2, 2, 4, {0, 1, 2, 3, 4, 5, 4, 3}, 2, 5, nullptr},
        {"one point ping-pong", 2, 3, 1, {0, 1, 2, 3, 3, 3}, 3, 3, nullptr},
        {"no loop: silence", 0, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, -1, -1}, 0, 8, nullptr},
        {"loop of length 0", 1, 2, 0, {0, 1, 2, 3, 4, 5, 6, 7, -1, -1}, 0, 8, nullptr},
        {"loop starting past the end", 1, 8, 2, {0, 1, 2, 3, 4, 5, 6, 7, -1, -1}, 0, 8, "outside the sample"},
        {"loop ending past the end", 1, 6, 4, {0, 1, 2, 3, 4, 5, 6, 7, -1, -1}, 0, 8, "outside the sample"},
    };
    for (bool sixteen_bit : {false, true}) {
        for (const LoopCase& c : cases) {
            XmSongSpec song = small_song();
            XmSampleSpec s = counting_sample(8, sixteen_bit);
            s.loop = c.loop;
            s.loop_start = c.loop_start;
            s.loop_length = c.loop_length;
            song.instruments[0].samples[0] = s;
            const format::ConversionResult r = convert_ok(song);
            const VekView v(r.vek);
            const engine::SampleRecord rec = v.sample(1, 0);
            const std::vector<uint8_t> memory = v.card_memory();
            // The record's address counts words for 16-bit data, while the memory is indexed in
            // bytes.
            const uint32_t first = VekView::byte_of(rec, u24(rec.start));
            const uint32_t size = sixteen_bit ? 2 : 1;
            const std::string what = std::string(c.name) + (sixteen_bit ? " (16-bit)" : " (8-bit)");
            for (size_t i = 0; i < c.want.size(); ++i) {
                const int32_t base = sixteen_bit ? 1000 : 10;
                EXPECT_EQ(point_at(memory, first + uint32_t(i) * size, sixteen_bit), c.want[i] < 0 ? 0 : base + c.want[i])
                    << what << " point " << i;
            }
            // The loop start means something only where the loop was kept, so rows with length 0
            // or a rejected loop skip this check.
            if (c.loop_length > 0 && !c.tally) {
                EXPECT_EQ(u24(rec.loop_start) - u24(rec.start), c.want_loop_start) << what;
            }
            // Both addresses have the same form and lie in one bank, so their difference is in
            // points for either width.
            EXPECT_EQ(u24(rec.end) - u24(rec.start), c.want_end) << what;
            EXPECT_EQ(tally_of(r, c.tally ? c.tally : "loop"), c.tally ? 1u : 0u) << what;
        }
    }
}

TEST(ConvertCard, TheBlockIsMadeOfWholeUploadUnits) {
    // Even counts are 16-bit and odd ones 8-bit, and both include lengths near a 16-byte edge.
    // With padding, 14 words take 28 + 4 = 32 bytes, already whole units, while 15 bytes take 17
    // and must be filled up.
    for (uint32_t n : {0u, 1u, 13u, 14u, 15u, 16u, 31u}) {  // 0: an empty sample, still inside uploaded memory
        XmSongSpec song = small_song();
        song.instruments[0].samples[0] = counting_sample(n, n % 2 == 0);
        const engine::ModuleHeader h = convert_view(song).header();
        EXPECT_EQ((h.sample_bytes_8bit + 2 * h.sample_words_16bit) % 16, 0u) << n;
        // The 16-bit data starts right behind this part and is addressed in words, so an odd size
        // would put it half a word off.
        EXPECT_EQ(h.sample_bytes_8bit % 2, 0u) << n;
    }
}

// 8-bit data first; 16-bit data behind it in the card's word-address form,
// the larger sample first, and none of it across a 256 KB bank boundary.
TEST(ConvertCard, SixteenBitSamplesLieInWholeBanksBehindThe8BitData) {
    XmSongSpec song = small_song();
    song.instruments[0].samples[0] = flat_sample(200000, 5);
    instrument_with(song, counting_sample(40000, true));
    instrument_with(song, counting_sample(10000, true)).samples[0].loop = 2;
    song.instruments[2].samples[0].loop_start = 100;
    song.instruments[2].samples[0].loop_length = 9900;
    // Gives each instrument a note, so that none of the samples counts as unused.
    play_every_instrument(song);
    const VekView v = convert_view(song);
    const engine::ModuleHeader h = v.header();
    // 200000 points and 2 of padding.
    EXPECT_EQ(h.sample_bytes_8bit, 200002u);
    EXPECT_EQ(u24(v.sample(1, 0).start), 0u);

    // 200002 + 80004 bytes would cross into bank 1: the larger sample goes
    // to bank 1's start, the smaller one fits behind the 8-bit data.
    const engine::SampleRecord large = v.sample(2, 0), small = v.sample(3, 0);
    EXPECT_EQ(u24(large.start), format::card_address16(kBank));
    // Byte 200002 is word 100001 of bank 0, and byte_of turns it back with a shift. Bank 1's first
    // byte, 0x40000, keeps its value because its word offset is 0.
    EXPECT_EQ(u24(small.start), format::card_address16(200002));
    EXPECT_EQ(u24(small.loop_start), u24(small.start) + 100);
    // This ping-pong loop covers points 100 to 9999, so the end address is on the last point and
    // not behind it.
    EXPECT_EQ(u24(small.end), u24(small.start) + 9999);
    const std::vector<uint8_t> memory = v.card_memory();
    EXPECT_EQ(point_at(memory, kBank, true), 1000);
    EXPECT_EQ(point_at(memory, kBank + 2 * 20000, true), 1000 + 20000);
    EXPECT_EQ(point_at(memory, 200002 + 2 * 5, true), 1005);
    for (const engine::SampleRecord& r : {large, small}) {
        const uint32_t first = VekView::byte_of(r, u24(r.start));
        // The last byte of the second word after the end address. For the ping-pong sample that is
        // the end of its padding; for the unlooped one, whose end address is already the first
        // padding word, it reaches one word further.
        const uint32_t last = VekView::byte_of(r, u24(r.end)) + 2 * 2 + 1;  // two padding words
        EXPECT_EQ(first / kBank, last / kBank);
    }
    // The large sample takes 80004 bytes from bank 1's start, rounded up to 80016, the next
    // multiple of 16. The unused gap at the end of bank 0 is part of the block and counts as
    // 16-bit words.
    EXPECT_EQ(h.sample_bytes_8bit + 2 * h.sample_words_16bit, 0x40000u + 80016u);
}

TEST(ConvertCard, DeltaCodingIsTheDefaultAndPlainStorageAnOption) {
    XmSongSpec song = small_song();
    instrument_with(song, counting_sample(300, true));
    // Noise in the 8-bit part, of a length that is no multiple of the coder's steps.
    XmSampleSpec noise;
    uint32_t seed = 7;
    for (uint32_t i = 0; i < 1001; ++i) {
        // Unsigned arithmetic wraps at 32 bits, so the sequence is the same in every run. The top
        // byte is the one taken as the sample point.
        seed = seed * 1664525u + 1013904223u;
        noise.points.push_back(int16_t(int8_t(seed >> 24)));
    }
    instrument_with(song, noise);
    play_every_instrument(song);
    format::ConvertOptions plain;
    plain.delta = false;
    const VekView coded = convert_view(song), stored = convert_view(song, plain);
    EXPECT_EQ(coded.header().flags & engine::kFlagDelta, engine::kFlagDelta);
    EXPECT_EQ(stored.header().flags & engine::kFlagDelta, 0);
    // card_memory undoes the coding according to the header flag, so the two views agree only if
    // the coder's differences add up again, wrapping at 8 and 16 bits.
    EXPECT_EQ(coded.card_memory(), stored.card_memory());
    // Stored plain, the block is the card's memory as it stands.
    const engine::ModuleHeader h = stored.header();
    const std::vector<uint8_t> memory = stored.card_memory();
    EXPECT_TRUE(std::equal(memory.begin(), memory.end(), stored.bytes().begin() + h.sample_data_offset));
}

format::ConvertOptions card_256k() {
    format::ConvertOptions o;
    o.card_memory = format::CardMemory::k256K;
    return o;
}

// Everything done to one sample is told on one line, in the samples' order.
TEST(ConvertCard, FittingTellsEachChangedSampleOnceWithAllThatWasDone) {
    // At 16 bits the first sample exceeds a bank, and as 8-bit data its 400002 bytes still exceed
    // the card. Turning samples to 8-bit comes before resampling, so the second one is reduced as
    // well, and only then is the first halved to 200000 points.
    XmSongSpec song = small_song();
    song.instruments[0].samples[0] = flat_sample(400000, 0x1234, true);
    instrument_with(song, flat_sample(20000, -0x1234, true));
    play_every_instrument(song);
    const format::ConversionResult r = convert_ok(song, card_256k());
    ASSERT_EQ(r.fitting_steps.size(), 2u);
    EXPECT_EQ(r.fitting_steps[0],
              "instrument 1 sample 0: 16-bit to 8-bit (too long for one 256 KB bank of card memory), resampled to 1/2 "
              "of its rate");
    EXPECT_EQ(r.fitting_steps[1], "instrument 2 sample 0: 16-bit to 8-bit");
}

TEST(ConvertCard, FittingTurnsTheLargest16BitSamplesTo8BitFirst) {
    XmSongSpec song = small_song();
    song.instruments[0].samples[0] = flat_sample(60000, 0x1234, true);
    instrument_with(song, flat_sample(100000, -0x1234, true));
    play_every_instrument(song);

    // The default card holds both samples as they are, which shows that the change below comes
    // from the smaller card alone.
    const format::ConversionResult roomy = convert_ok(song);
    EXPECT_TRUE(roomy.fitting_steps.empty());
    EXPECT_EQ(VekView(roomy.vek).sample(2, 0).voice_mode & 0x04, 0x04);

    // As 16-bit data the two take 120004 + 200004 bytes, more than 262144. With the larger one at
    // 8 bits they take 120004 + 100002 = 220006, so fitting stops there and the smaller keeps its
    // 16 bits.
    const format::ConversionResult r = convert_ok(song, card_256k());
    ASSERT_EQ(r.fitting_steps.size(), 1u);
    EXPECT_EQ(r.fitting_steps[0], "instrument 2 sample 0: 16-bit to 8-bit");
    const VekView v(r.vek);
    EXPECT_EQ(v.sample(1, 0).voice_mode & 0x04, 0x04);
    EXPECT_EQ(v.sample(2, 0).voice_mode & 0x04, 0);
    // -0x1234 / 256 is about -18.2, which rounds to -18 (-0x12). Simply taking the high byte would
    // give -19.
    EXPECT_EQ(int8_t(v.card_memory()[u24(v.sample(2, 0).start) + 7]), -0x12);  // rounded high byte
    EXPECT_LE(r.summary.card_bytes_used, 0x40000u);
    EXPECT_EQ(r.summary.card_bytes_available, 0x40000u);
}

TEST(ConvertCard, FittingThenResamplesTheLongestSampleToHalfRate) {
    XmSongSpec song = small_song();
    XmSampleSpec looped = flat_sample(200000, 40);
    looped.loop = 1;
    looped.loop_start = 1000;
    looped.loop_length = 199000;
    looped.relative_note = 2;
    song.instruments[0].samples[0] = looped;
    instrument_with(song, flat_sample(100000, -3));
    play_every_instrument(song);
    // Both samples are 8-bit already, so only resampling can help: 200002 + 100002 bytes are too
    // many, and halving the longer one brings the total to 200004.
    const format::ConversionResult r = convert_ok(song, card_256k());
    ASSERT_EQ(r.fitting_steps.size(), 1u);
    EXPECT_EQ(r.fitting_steps[0], "instrument 1 sample 0: resampled to 1/2 of its rate");
    const VekView v(r.vek);
    const engine::SampleRecord a = v.sample(1, 0), b = v.sample(2, 0);
    // Half the points played at the same step would sound an octave higher, so the pitch drops by
    // 12 semitones of 256 units: 512 - 3072 = -2560.
    EXPECT_EQ(a.relative_pitch, 2 * 256 - 12 * 256);
    EXPECT_EQ(u24(a.loop_start) - u24(a.start), 500u);
    EXPECT_EQ(u24(a.end) - u24(a.start), 500u + 99500u);
    EXPECT_EQ(int8_t(v.card_memory()[u24(a.start) + 5000]), 40);
    EXPECT_EQ(b.relative_pitch, 0);
    EXPECT_EQ(u24(b.end) - u24(b.start), 100000u);
}

TEST(ConvertCard, SampleOffsetsFollowAResampledSample) {
    XmSongSpec song = small_song();
    song.instruments[0].samples[0] = flat_sample(300000, 1);
    song.patterns[0].at(1, 0, 4) = XmCell{49, 1, 0, 0x09, 0x10};
    song.patterns[0].at(2, 0, 4) = XmCell{49, 0, 0, 0x09, 0x03};
    const format::ConversionResult r = convert_ok(song, card_256k());
    const auto rows = VekView(r.vek).rows(0);
    // The parameter counts 256 points: 0x10 is point 4096, which is point 2048 at half rate, or
    // 0x08.
    EXPECT_EQ(rows[1][0].param, 0x08);
    // 0x03 halves to 1.5 and is rounded up to 2.
    EXPECT_EQ(rows[2][0].param, 0x02);  // the channel's instrument from the row above
    EXPECT_EQ(tally_of(r, "sample offset scaled"), 2u);
}

TEST(ConvertCard, SamplesTheSongNeverPlaysGiveWayFirst) {
    XmSongSpec song = small_song();
    instrument_with(song, flat_sample(300000, 9)).name = "unused";
    const format::ConversionResult r = convert_ok(song, card_256k());
    ASSERT_EQ(r.fitting_steps.size(), 1u);
    EXPECT_EQ(r.fitting_steps[0], "1 sample that the song never plays left out (300002 bytes)");
    // The instrument keeps its sample record, so numbering does not shift; only the addresses are
    // cleared.
    const engine::SampleRecord rec = VekView(r.vek).sample(2, 0);
    EXPECT_EQ(u24(rec.start), 0u);
    EXPECT_EQ(u24(rec.end), 0u);
}

TEST(ConvertCard, A16BitSampleLongerThanABankBecomes8Bit) {
    XmSongSpec song = small_song();
    // 140000 words and their padding take 280004 bytes, more than a bank. The limit applies even
    // on the default card, however much memory is free.
    song.instruments[0].samples[0] = flat_sample(140000, 256, true);
    const format::ConversionResult r = convert_ok(song);
    ASSERT_EQ(r.fitting_steps.size(), 1u);
    EXPECT_NE(r.fitting_steps[0].find("too long for one 256 KB bank"), std::string::npos);
    EXPECT_EQ(VekView(r.vek).sample(1, 0).voice_mode & 0x04, 0);
}

TEST(ConvertCard, ASongThatCannotFitIsRefused) {
    XmSongSpec song = small_song();
    song.instruments[0].samples[0] = flat_sample(1200000, 1);
    song.instruments[0].samples[0].relative_note = -48;  // halved twice at most
    // Calls convert_xm directly because a failure is expected. Two halvings leave 300000 points,
    // still more than the card's 262144 bytes.
    const format::ConversionResult r = format::convert_xm(write_xm(song), card_256k());
    EXPECT_FALSE(r.ok());
    // A refused song yields no partial file, just the error.
    EXPECT_TRUE(r.vek.empty());
    EXPECT_NE(r.error.find("the card has 262144 bytes"), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace vek::test
