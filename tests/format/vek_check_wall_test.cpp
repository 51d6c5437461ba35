// The checker as the wall in front of the engine: whatever it accepts plays
// without the engine reading past the image. The image is placed at the very
// end of the virtual PC's memory, where any read beyond it faults.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "player/tick_run.h"
#include "driver/virtual_pc.h"
#include "engine/state_block.h"
#include "format/demo_song.h"
#include "format/vek_check.h"

namespace vek::format {
namespace {

constexpr uint32_t kMemory = 16u << 20;

// Plays the image for a number of ticks from a start order; throws when
// the engine reads outside memory.
void play_at_memory_end(const std::vector<uint8_t>& image, uint32_t start_order, uint64_t ticks) {
    driver::VirtualPcConfig config;
    config.environment = {};
    config.memory_size = kMemory;
    driver::VirtualPc pc(config);
    player::StartOptions options;
    options.no_card = true;
    options.start_order = start_order;
    options.state_address = uint32_t(kMemory - engine::kStateBlockSize - image.size());
    player::run_ticks(pc, image, options,
                      [&](const player::TickEvent& e, const engine::StateBlock&) { return e.index < ticks; });
}

// Small deterministic generator for the mutations.
struct Lcg {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

uint32_t u32_at(const std::vector<uint8_t>& f, size_t off) {
    return uint32_t(f[off] | f[off + 1] << 8 | f[off + 2] << 16 | uint32_t(f[off + 3]) << 24);
}

TEST(VekCheckWall, CuttingTheFileBeforeTheEndOfItsDataIsAnError) {
    const std::vector<uint8_t> song = demo_song();
    // The sample block ends the data the player needs; the names trailer follows.
    const size_t block_end = u32_at(song, 0x1C) + u32_at(song, 0x20) + 2 * size_t(u32_at(song, 0x24));
    for (size_t n = 0; n < block_end; n += 97) {
        const std::vector<uint8_t> cut(song.begin(), song.begin() + ptrdiff_t(n));
        EXPECT_FALSE(check_module(cut).ok()) << "cut to " << n << " bytes";
    }
}

// Random damage to the header, the instrument records and the patterns of
// the demo song: every damaged file that passes the checker plays 150 ticks
// from two start orders without reading outside the image.
TEST(VekCheckWall, AcceptedDamagedFilesStayInsideTheImage) {
    const std::vector<uint8_t> song = demo_song();
    const uint32_t data_end = u32_at(song, 0x1C);  // everything before the sample block
    Lcg random{12345};
    int accepted = 0;
    for (int mutant = 0; mutant < 200; ++mutant) {
        std::vector<uint8_t> file = song;
        const int changes = 1 + int(random.next() % 3);
        for (int c = 0; c < changes; ++c) {
            // Half of the changes hit the header, where every field matters.
            const uint32_t at = random.next() % 2 ? random.next() % 0x750 : random.next() % data_end;
            file[at] = uint8_t(random.next());
        }
        if (!check_module(file).ok()) continue;
        ++accepted;
        for (uint32_t start : {0u, 3u})
            EXPECT_NO_THROW(play_at_memory_end(file, start, 150)) << "mutant " << mutant;
    }
    EXPECT_GT(accepted, 40);  // the test must exercise the engine, not only the checker
}

}  // namespace
}  // namespace vek::format
