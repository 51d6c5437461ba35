// The short play the song targets run: it must see what it is there to see.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "format/module_builder.h"
#include "fuzz/short_play.h"

namespace vek::fuzz {
namespace {

constexpr size_t kPatternOffsets = 0x350;

void set_u32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
}

std::vector<uint8_t> small_song() {
    format::ModuleSpec spec;
    spec.channels = 2;
    spec.add_pattern(4);
    return format::build_module(spec);
}

TEST(ShortPlay, ASoundSongPlaysItsTicks) { EXPECT_EQ(play_short(small_song(), 0), ""); }

TEST(ShortPlay, APatternThatRunsPastTheImageIsReported) {
    std::vector<uint8_t> file = small_song();
    set_u32(file, kPatternOffsets, uint32_t(file.size() - 2));
    EXPECT_NE(play_short(file, 0).find("memory access outside memory"), std::string::npos);
}

#if VEK_GUARDED_MEMORY
TEST(ShortPlay, APatternBeforeTheImageIsAGuardedRead) {
    // The offset wraps around to just before the image: inside memory, but
    // neither in the image nor in the state block.
    std::vector<uint8_t> file = small_song();
    set_u32(file, kPatternOffsets, 0xFFFFFF00u);
    EXPECT_NE(play_short(file, 0).find("guarded range"), std::string::npos);
}
#endif

}  // namespace
}  // namespace vek::fuzz
