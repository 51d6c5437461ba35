// Real songs: XM files from Debian's game-music packages, fetched once with
// apt-get download into the build folder and extracted with dpkg-deb. Each
// must convert, for every card size, into a file that passes the checker;
// cut-short copies must be refused with one line; each plays to its end on
// the virtual PC. Skipped with a message when the packages cannot be fetched
// (offline, no apt, or VEK_NO_NETWORK set).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "player/tick_run.h"
#include "support/real_songs.h"
#include "driver/virtual_pc.h"
#include "engine/state_block.h"
#include "format/vek_check.h"
#include "format/xm_to_vek.h"
#include "machine/audio_out.h"

namespace vek::test {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

TEST(RealSongs, EachConvertsForEveryCardSizeAndPassesTheChecker) {
    if (songs().files.empty()) GTEST_SKIP() << songs().problem;
    for (const fs::path& file : songs().files) {
        const std::vector<uint8_t> xm = read_file(file);
        for (format::CardMemory card : {format::CardMemory::k1M, format::CardMemory::k512K, format::CardMemory::k256K}) {
            format::ConvertOptions options;
            options.card_memory = card;
            const format::ConversionResult r = format::convert_xm(xm, options);
            ASSERT_TRUE(r.ok()) << file.filename() << ": " << r.error;
            const format::CheckReport check = format::check_module(r.vek);
            EXPECT_TRUE(check.ok()) << file.filename() << ": " << check.errors.front();
            EXPECT_TRUE(check.warnings.empty()) << file.filename() << ": " << check.warnings.front();
            EXPECT_LE(r.summary.card_bytes_used, r.summary.card_bytes_available) << file.filename();
        }
    }
}

TEST(RealSongs, ConvertTheSameTwice) {
    if (songs().files.empty()) GTEST_SKIP() << songs().problem;
    const std::vector<uint8_t> xm = read_file(songs().files.front());
    EXPECT_EQ(format::convert_xm(xm).vek, format::convert_xm(xm).vek);
}

TEST(RealSongs, CutShortCopiesAreRefusedWithOneLine) {
    if (songs().files.empty()) GTEST_SKIP() << songs().problem;
    for (const fs::path& file : songs().files) {
        const std::vector<uint8_t> xm = read_file(file);
        if (xm.size() > 400000) continue;  // the smaller songs cover every part of the format
        for (double part : {0.0, 0.01, 0.1, 0.3, 0.5, 0.7, 0.9, 0.999}) {
            const size_t n = size_t(double(xm.size()) * part);
            const format::ConversionResult r = format::convert_xm(std::span(xm.data(), n));
            EXPECT_FALSE(r.ok()) << file.filename() << " cut to " << n << " bytes";
            EXPECT_TRUE(r.vek.empty());
            EXPECT_FALSE(r.error.empty());
            EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
        }
        const format::ConversionResult last = format::convert_xm(std::span(xm.data(), xm.size() - 1));
        EXPECT_FALSE(last.ok()) << file.filename() << " without its last byte";
    }
}

// Remembers the loudest sample the card put out.
class PeakOut : public machine::AudioOut {
  public:
    void write(const int16_t* interleaved, size_t frames, uint32_t) override {
        for (size_t i = 0; i < 2 * frames; ++i) peak = std::max(peak, std::abs(int(interleaved[i])));
    }
    int peak = 0;
};

constexpr uint32_t kMemory = 16u << 20;

// Played without a card until the order position first goes back (the end
// of the order list, or a jump back), with the image at the very end of the
// virtual PC's memory so that any read past it faults; then from the start
// again with the card, which must sound within five seconds.
TEST(RealSongs, EachPlaysToItsEndOnTheVirtualPc) {
    if (songs().files.empty()) GTEST_SKIP() << songs().problem;
    for (const fs::path& file : songs().files) {
        const format::ConversionResult r = format::convert_xm(read_file(file));
        ASSERT_TRUE(r.ok()) << r.error;

        driver::VirtualPcConfig silent;
        silent.environment = {};
        silent.memory_size = kMemory;
        driver::VirtualPc pc(silent);
        player::StartOptions options;
        options.no_card = true;
        options.state_address = uint32_t(kMemory - engine::kStateBlockSize - r.vek.size());
        uint32_t last_order = 0;
        bool ended = false;
        double seconds = 0;
        EXPECT_NO_THROW(player::run_ticks(pc, r.vek, options, [&](const player::TickEvent& e, const engine::StateBlock& s) {
            const uint32_t order = s.order;
            ended = order < last_order;
            last_order = order;
            seconds = double(e.time) / engine::kCountsPerSecond;
            return !ended && seconds < 30 * 60;
        })) << file.filename();
        EXPECT_TRUE(ended) << file.filename() << " still playing after " << seconds << " s";

        PeakOut out;
        driver::VirtualPcConfig with_card;
        with_card.environment = {"ULTRASND=240,3,3,5,5"};
        with_card.audio = &out;
        driver::VirtualPc loud(with_card);
        player::run_ticks(loud, r.vek, {}, [&](const player::TickEvent& e, const engine::StateBlock&) {
            return out.peak <= 256 && double(e.time) / engine::kCountsPerSecond < 5.0;
        });
        EXPECT_GT(out.peak, 256) << file.filename() << " is silent with the card";
    }
}

}  // namespace
}  // namespace vek::test
