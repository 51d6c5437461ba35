// player_load: the magic, the zeroed block with its four stored fields, the
// relocated header copy and the in-place decoding of delta-coded samples.
#include <cstddef>

#include "engine_fixture.h"

namespace vek::engine::testing {
namespace {

// Counts every access to the ports it is mapped at.
class CountingDevice : public machine::PortDevice {
  public:
    uint8_t in8(uint16_t, machine::Ticks) override { ++accesses; return 0xFF; }
    void out8(uint16_t, uint8_t, machine::Ticks) override { ++accesses; }
    uint32_t accesses = 0;
};

using LoaderTest = EngineTest;

TEST_F(LoaderTest, WrongMagicKeepsOnlyTheStoredArgumentsAndLeavesTheImage) {
    const std::vector<uint8_t> good = format::build_module(marked_song(1, 4));
    // The variants change the last byte, the case of the letters, the first letter and finally
    // everything, so a comparison that skips part of the magic would accept one of them.
    const std::vector<std::array<uint8_t, 4>> magics = {{'V', 'E', 'K', 1}, {'v', 'e', 'k', 0}, {'X', 'E', 'K', 0}, {0, 0, 0, 0}};
    CountingDevice card;
    // The range runs from 0x2A0 to 0x3AF, so it takes in the card's registers at base + 0x100 and
    // above as well as those at the base.
    auto ports = machine.ports().map(0x2A0, 0x110, &card);
    for (const auto& magic : magics) {
        std::vector<uint8_t> image = good;
        std::copy(magic.begin(), magic.end(), image.begin());
        place(image);
        // A nonzero fill makes any byte that player_load fails to clear differ from the zeroed
        // block expected below.
        std::memset(machine.mem().at(buffer, kStateBlockSize), 0x5C, kStateBlockSize);

        EXPECT_EQ(engine.player_load(0x2A0, 2, buffer, 10000, image_address()), 0u);

        // The engine adopts the buffer even when it refuses the image, which is why the state
        // block can be inspected after a failed load.
        EXPECT_EQ(engine.state_pointer(), buffer);
        // The whole block is compared, so a refused load may leave nothing beyond these four
        // fields. Three come from the call's arguments; master_volume is a default of 64, and
        // player_start does not set it later.
        std::vector<uint8_t> expected(kStateBlockSize, 0);
        StateBlock& want = *reinterpret_cast<StateBlock*>(expected.data());
        want.timer_mode = 2;
        want.max_pit_count = 10000;
        want.gus_port = 0x2A0;
        want.master_volume = 64;
        EXPECT_EQ(block_bytes(), expected);
        const uint8_t* after = machine.mem().at(image_address(), image_size);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), after)) << "image changed";
    }
    EXPECT_EQ(card.accesses, 0u) << "a refused image sent something to the card";
}

TEST_F(LoaderTest, HeaderCopyHoldsAddressesWhereTheFileHoldsOffsets) {
    format::ModuleSpec spec = marked_song(3, 4);
    // A second instrument gives the table a second real entry, so the lookup at the end does not
    // depend on entry 0 alone.
    spec.add_instrument().samples.push_back(spec.instruments[0].samples[0]);
    ASSERT_EQ(load(spec), 1u);

    const uint8_t* file = machine.mem().at(image_address(), sizeof(ModuleHeader));
    const uint8_t* copy = reinterpret_cast<const uint8_t*>(&s().header);
    const uint32_t tables = offsetof(ModuleHeader, instrument_offsets);
    EXPECT_TRUE(std::equal(file, file + tables, copy)) << "bytes before the offset tables differ";
    // The loop runs through all 384 dwords from instrument_offsets on, including slots this song
    // does not fill. The image address is added without a test for zero: an offset of 0 becomes
    // the image address itself.
    for (uint32_t i = 0; i < 384; ++i) {
        uint32_t offset, address;
        std::memcpy(&offset, file + tables + 4 * i, 4);
        std::memcpy(&address, copy + tables + 4 * i, 4);
        EXPECT_EQ(address, image_address() + offset) << "entry " << i;
    }
    // The relocated entries lead to the records: pattern 2's row count.
    EXPECT_EQ(machine.mem().r32(s().header.pattern_offsets[2]), 4u);
    // The entry is used as an address without adding the image base again, which would point past
    // the record.
    EXPECT_EQ(engine.instrument_at(s().header.instrument_offsets[1]).sample_count, 1u);
}

format::ModuleSpec song_with_raw_block(bool delta, std::vector<uint8_t> part8, std::vector<uint8_t> part16) {
    format::ModuleSpec spec = marked_song(1, 4);
    spec.delta = delta;
    spec.raw_sample_block8 = std::move(part8);
    spec.raw_sample_block16 = std::move(part16);
    return spec;
}

std::vector<uint8_t> sample_block(EngineTest& t, machine::Machine& m) {
    const ModuleHeader& h = t.engine.state().header;
    const uint32_t length = h.sample_bytes_8bit + 2 * h.sample_words_16bit;
    // The 16-bit part follows the 8-bit part without padding, so it may start at an odd address.
    // sample_data_offset is still relative to the image in the header copy, unlike the table
    // entries, so the base is added here.
    const uint8_t* p = m.mem().at(t.image_address() + h.sample_data_offset, length);
    return {p, p + length};
}

TEST_F(LoaderTest, DeltaCodedBlockIsDecodedInPlaceOnce) {
    // 8-bit 10, 5, 251 -> 10, 15, 10; the 16-bit part starts again from 0:
    // 1, 2, 0xFFFF, 0x8000 -> 1, 3, 2, 0x8002.
    const format::ModuleSpec spec =
        song_with_raw_block(true, {10, 5, 251}, {0x01, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0x00, 0x80});
    // The 16-bit words are little-endian: 0x8002 is stored as 0x02, 0x80. Had the 8-bit sum
    // carried over, the first word would be 11 instead of 1.
    const std::vector<uint8_t> decoded = {10, 15, 10, 0x01, 0x00, 0x03, 0x00, 0x02, 0x00, 0x02, 0x80};
    place(format::build_module(spec));
    const uint32_t flags_address = image_address() + offsetof(ModuleHeader, flags);
    ASSERT_TRUE(machine.mem().r8(flags_address) & kFlagDelta);

    // player_load is called directly because the fixture's load() would place a newly built image,
    // and the second load below has to see the bytes this one decoded.
    ASSERT_EQ(engine.player_load(0, kTimerNone, buffer, 65536, image_address()), 1u);
    EXPECT_EQ(sample_block(*this, machine), decoded);
    // Decoding clears the flag in the image itself, not just in the header copy. Were it still
    // set, the second load would sum again and turn 10, 15, 10 into 10, 25, 35.
    EXPECT_FALSE(machine.mem().r8(flags_address) & kFlagDelta);

    // A second load of the same image finds it decoded.
    ASSERT_EQ(engine.player_load(0, kTimerNone, buffer, 65536, image_address()), 1u);
    EXPECT_EQ(sample_block(*this, machine), decoded);
}

TEST_F(LoaderTest, PlainBlockIsLeftAsItIs) {
    const std::vector<uint8_t> part8 = {10, 5, 251}, part16 = {0x01, 0x00, 0xFF, 0xFF};
    ASSERT_EQ(load(song_with_raw_block(false, part8, part16)), 1u);
    // Had the block been decoded despite the clear flag, the 8-bit part would read 10, 15, 10.
    EXPECT_EQ(sample_block(*this, machine), (std::vector<uint8_t>{10, 5, 251, 0x01, 0x00, 0xFF, 0xFF}));
}

TEST_F(LoaderTest, RefusedLoadThenGoodLoadPlays) {
    std::vector<uint8_t> bad = format::build_module(marked_song(2, 4));
    bad[0] = 'W';
    place(bad);
    ASSERT_EQ(engine.player_load(0, kTimerNone, buffer, 65536, image_address()), 0u);

    const std::vector<uint8_t> good = format::build_module(marked_song(2, 4));
    // Only the image is replaced, in the same buffer, so the second load starts from the state
    // block that the refused one left. Both images come from the same song description and have
    // the same size.
    std::memcpy(machine.mem().at(image_address(), uint32_t(good.size())), good.data(), good.size());
    ASSERT_EQ(engine.player_load(0, kTimerNone, buffer, 65536, image_address()), 1u);
    engine.player_start(1);
    engine.player_tick();
    EXPECT_EQ(engine.player_get_position(), 0x0100);
    // Pattern 1, row 0 carries the marker 32, so the good image's pattern data was really read.
    EXPECT_EQ(s().cell_param, 1 << 5 | 0);
    engine.player_stop();
}

TEST_F(LoaderTest, LongestIntervalOutsideTheTimersRangeIsTheStandardPeriod) {
    // 1 and 65536 are the ends of the accepted range; 0 and 65537 lie just outside it and both
    // become 65536.
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 1}, {10000, 10000}, {65536, 65536}, {0, 65536}, {65537, 65536}};
    for (auto [given, kept] : cases) {
        ASSERT_EQ(load(marked_song(1, 4), kTimerNone, given), 1u);
        EXPECT_EQ(value(s().max_pit_count), kept) << given;
    }
}

// A block full of garbage before player_load plays exactly like a zeroed one.
TEST(LoaderGarbage, GarbageBlockBehavesAsZeroed) {
    const std::vector<uint8_t> image = format::build_module(marked_song(2, 3));
    std::vector<std::vector<uint8_t>> blocks;
    for (uint8_t fill : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x37)}) {
        // Deriving from the fixture needs a TestBody, since gtest declares it pure virtual. Every
        // pass gets a machine of its own, so the buffer lands at the same heap address; the block
        // holds relocated addresses, and a different buffer address would make equal runs compare
        // unequal.
        struct Run : EngineTest { void TestBody() override {} } run;
        run.place(image);
        // The fill must come before player_load, which has to clear it; afterwards it would
        // destroy the loaded header and tables.
        std::memset(run.machine.mem().at(run.buffer, kStateBlockSize), fill, kStateBlockSize);
        ASSERT_EQ(run.engine.player_load(0, kTimerNone, run.buffer, 65536, run.image_address()), 1u);
        run.engine.player_start(0);
        for (int i = 0; i < 40; ++i) run.engine.player_tick();
        run.engine.player_stop();
        // The bytes are copied out because the machine and its memory go away at the end of this
        // pass.
        blocks.push_back(run.block_bytes());
    }
    // The zero-filled run is the reference. A field that is read or kept before being set would
    // make the 0xFF or 0x37 run differ from it.
    EXPECT_EQ(blocks[1], blocks[0]);
    EXPECT_EQ(blocks[2], blocks[0]);
}

}  // namespace
}  // namespace vek::engine::testing
