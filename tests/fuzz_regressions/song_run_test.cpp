// The harness itself: it must see what it is there to see.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "format/module_builder.h"
#include "fuzz/song_run.h"

namespace vek::fuzz {
namespace {

void set_u32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
}

TEST(SongRun, AReadPastTheImageIsReported) {
    format::ModuleSpec spec;
    spec.channels = 1;
    spec.add_pattern(4);
    std::vector<uint8_t> file = format::build_module(spec);
    ASSERT_EQ(play_checked_song(file, 0), "");
    // Pattern 0's row count now starts two bytes before the end of the file.
    set_u32(file, 0x350, uint32_t(file.size() - 2));
    EXPECT_NE(play_checked_song(file, 0).find("memory access outside memory"), std::string::npos);
}

TEST(SongRun, LoadedImageHasItsSamplesDecodedAndTheDeltaFlagCleared) {
    format::ModuleSpec spec;
    spec.channels = 1;
    spec.add_pattern(1);
    spec.raw_sample_block8 = std::vector<uint8_t>{10, 5, 251};
    spec.raw_sample_block16 = std::vector<uint8_t>{0x01, 0x00, 0xFF, 0xFF, 0x10, 0x00};
    std::vector<uint8_t> file = format::build_module(spec);
    const size_t block = file[0x1C] | file[0x1D] << 8;
    file[0x1A] |= 0x04;

    const std::vector<uint8_t> loaded = loaded_image(file);
    EXPECT_EQ(loaded[0x1A], file[0x1A] & ~0x04);
    const std::vector<uint8_t> decoded(loaded.begin() + ptrdiff_t(block), loaded.begin() + ptrdiff_t(block + 9));
    // 10, 15, 10; then the words 1, 0, 16 (the 16-bit sum starts again at 0).
    EXPECT_EQ(decoded, (std::vector<uint8_t>{10, 15, 10, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00}));
    EXPECT_EQ(loaded_image(loaded), loaded);  // nothing more to decode
    EXPECT_EQ(play_checked_song(file, 0), "");
}

}  // namespace
}  // namespace vek::fuzz
