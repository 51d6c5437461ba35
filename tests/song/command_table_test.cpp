// The command table's entries without an action change nothing at all,
// whatever the cell and the channel hold.
#include <algorithm>
#include <vector>

#include "song_fixture.h"

namespace vek::engine::song_testing {
namespace {

TEST_F(SongTest, EntriesWithoutAnActionLeaveTheWholeBlockAsItWas) {
    std::vector<uint32_t> idle;
    // Effect codes without any part, and the sample offset (note_trigger's).
    for (uint32_t code : {0x09u, 0x0Eu, 0x12u, 0x13u, 0x16u, 0x17u, 0x18u, 0x1Au, 0x1Eu, 0x1Fu, 0x22u, 0x23u,
                          0x24u, 0x29u}) {
        idle.push_back(kFirstTickEffect + code);
        idle.push_back(kEveryTickEffect + code);
    }
    // Effects that act on the first tick only.
    for (uint32_t code : {0x08u, 0x0Bu, 0x0Cu, 0x0Du, 0x0Fu, 0x10u, 0x15u, 0x1Cu, 0x20u, 0x21u, 0x25u, 0x26u,
                          0x27u, 0x28u, 0x2Au, 0x2Bu, 0x2Cu, 0x2Eu, 0x2Fu, 0x32u, 0x33u})
        idle.push_back(kEveryTickEffect + code);
    // Volume-column command 0, and the every-tick parts of the commands that have none.
    idle.push_back(kFirstTickVolcmd + 0);
    for (uint32_t command : {0u, 1u, 2u, 3u, 4u, 5u, 8u, 9u, 0xAu, 0xCu}) idle.push_back(kEveryTickVolcmd + command);

    format::ModuleSpec spec = one_pattern_song(6);
    spec.patterns[0].at(0, 0) = note_event(49, 1, 0x45, kVolumeSlide, 0x23);
    start(spec);
    tick(2);
    s().cell_note = 50;
    s().cell_instrument = 1;
    s().cell_volume = 7;
    s().cell_effect = 0x1F;
    s().cell_param = 0x37;
    const uint8_t* block = machine.mem().at(buffer, kStateBlockSize);
    const std::vector<uint8_t> before(block, block + kStateBlockSize);
    for (uint32_t index : idle) {
        engine.dispatch_command(index, ch());
        EXPECT_TRUE(std::equal(before.begin(), before.end(), block)) << "entry 0x" << std::hex << index;
    }
}

// The codes the engine does nothing for are exactly those whose two table
// entries are idle, less the sample offset that note triggering applies:
// what the converter drops as having no action.
TEST(EffectActions, CodesWithoutAnActionAreTheIdleRowsOfTheTable) {
    const std::vector<uint32_t> without = {0x0E, 0x12, 0x13, 0x16, 0x17, 0x18, 0x1A, 0x1E, 0x1F, 0x22, 0x23,
                                           0x24, 0x29};
    for (uint32_t code = 0; code < 0x100; ++code) {
        const bool expected = code < kEffectLimit && std::find(without.begin(), without.end(), code) == without.end();
        EXPECT_EQ(effect_has_action(uint8_t(code)), expected) << "code 0x" << std::hex << code;
    }
}

}  // namespace
}  // namespace vek::engine::song_testing
