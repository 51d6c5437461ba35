// Real songs: XM files from Debian's game-music packages, fetched once with
// apt-get download into the build folder and extracted with dpkg-deb. Each
// must convert, for every card size, into a file that passes the checker;
// cut-short copies must be refused with one line; each plays to its end on
// the virtual PC. Skipped with a message when the packages cannot be fetched
// (offline, no apt, or VEK_NO_NETWORK set).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/tick_run.h"
#include "driver/virtual_pc.h"
#include "engine/state_block.h"
#include "format/vek_check.h"
#include "format/xm_to_vek.h"
#include "machine/audio_out.h"

namespace vek::test {
namespace {

namespace fs = std::filesystem;

const char* const kPackages[] = {"vor", "njam-data", "solarwolf", "vodovod", "gemdropx", "ballz-data",
                                 "criticalmass-data", "fb-music-high"};

struct Songs {
    std::vector<fs::path> files;
    std::string problem;  // why there are none
};

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Fetches and extracts the packages once per build folder. Test processes
// may run side by side, so the work is done under a file lock.
Songs fetch_songs() {
    const fs::path root = fs::path(VEK_BINARY_DIR) / "xm-songs";
    fs::create_directories(root / "debs");
    fs::create_directories(root / "files");
    const int lock = ::open((root / "lock").c_str(), O_CREAT | O_RDWR, 0644);
    if (lock >= 0) ::flock(lock, LOCK_EX);

    Songs songs;
    std::vector<std::string> missing;
    // After a failed fetch the test processes of the next minutes do not
    // try again (each would wait for the network's timeouts).
    const fs::path failed = root / "fetch-failed";
    const bool failed_lately =
        fs::exists(failed) && fs::last_write_time(failed) > fs::file_time_type::clock::now() - std::chrono::minutes(10);
    const bool offline = std::getenv("VEK_NO_NETWORK") != nullptr || failed_lately;
    for (const char* package : kPackages) {
        const fs::path done = root / (std::string(package) + ".done");
        if (fs::exists(done)) continue;
        if (offline) {
            missing.push_back(package);
            continue;
        }
        const std::string get = "cd " + quoted(root / "debs") +
                                " && apt-get download -q -o Acquire::Retries=0 -o Acquire::http::Timeout=20 " +
                                package + " >/dev/null 2>&1";
        bool ok = std::system(get.c_str()) == 0;
        if (ok) {
            for (const auto& deb : fs::directory_iterator(root / "debs")) {
                const std::string name = deb.path().filename().string();
                if (name.rfind(std::string(package) + "_", 0) != 0) continue;
                const std::string extract = "dpkg-deb -x " + quoted(deb.path()) + " " + quoted(root / "files");
                ok = ok && std::system(extract.c_str()) == 0;
            }
        }
        if (ok) std::ofstream(done.string()) << "extracted\n";
        else missing.push_back(package);
    }
    if (!missing.empty() && !offline) std::ofstream(failed.string()) << "apt-get download failed\n";
    if (lock >= 0) ::close(lock);

    for (const auto& entry : fs::recursive_directory_iterator(root / "files")) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (entry.is_regular_file() && ext == ".xm") songs.files.push_back(entry.path());
    }
    std::sort(songs.files.begin(), songs.files.end());
    if (songs.files.empty()) {
        songs.problem = "no XM songs: could not fetch";
        for (const std::string& m : missing) songs.problem += " " + m;
        songs.problem += " (offline, apt not usable here, or VEK_NO_NETWORK set)";
    }
    return songs;
}

const Songs& songs() {
    static const Songs s = fetch_songs();
    return s;
}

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
        driver::TickRunOptions options;
        options.no_card = true;
        options.state_address = uint32_t(kMemory - engine::kStateBlockSize - r.vek.size());
        uint32_t last_order = 0;
        bool ended = false;
        double seconds = 0;
        EXPECT_NO_THROW(driver::run_ticks(pc, r.vek, options, [&](const driver::TickEvent& e, const engine::StateBlock& s) {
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
        driver::run_ticks(loud, r.vek, {}, [&](const driver::TickEvent& e, const engine::StateBlock&) {
            return out.peak <= 256 && double(e.time) / engine::kCountsPerSecond < 5.0;
        });
        EXPECT_GT(out.peak, 256) << file.filename() << " is silent with the card";
    }
}

}  // namespace
}  // namespace vek::test
