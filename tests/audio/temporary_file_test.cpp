// The temporary file behind every output: its name, what it does to a file
// that is there when it is moved into place, and the stale ones it clears.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/audio_error.h"
#include "audio/temporary_file.h"
#include "audio_test_signals.h"

namespace vek::audio::testing {
namespace {

namespace fs = std::filesystem;

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_through(TemporaryFile& file, const std::string& text) { file.write(text.data(), text.size()); }

TEST(TemporaryFileTest, NameStaysWithinTheLimitAndCutsNoCharacter) {
    const std::string hex = "0123456789ab";
    const std::string long_ascii(250, 'a');
    // One byte, then 120 two-byte characters: byte 236 is inside one.
    std::string long_utf8 = "x";
    for (int i = 0; i < 120; ++i) long_utf8 += "\xC3\xA9";
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"song.wav", ".song.wav.0123456789ab.part"},
        {std::string(236, 'b'), "." + std::string(236, 'b') + ".0123456789ab.part"},  // exactly 255
        {long_ascii, "." + std::string(236, 'a') + ".0123456789ab.part"},
        // 236 bytes would end inside a character: 235 keep whole ones.
        {long_utf8 + ".wav", "." + long_utf8.substr(0, 235) + ".0123456789ab.part"},
    };
    for (const auto& c : cases) {
        const std::string name = temporary_name(c.name, hex, 255);
        EXPECT_EQ(name, c.expected) << c.name.size();
        EXPECT_LE(name.size(), 255u);
    }
}

TEST(TemporaryFileTest, OutputOfTheLongestNameCanBeWritten) {
    ScratchFolder folder;
    const std::string path = folder.file(std::string(251, 'n') + ".wav");
    TemporaryFile file(path, Replace::No);
    write_through(file, "data");
    file.commit();
    EXPECT_EQ(contents(path), "data");
    EXPECT_EQ(folder.entries().size(), 1u);
}

// On a RAM disk a reservation would only allocate (and clear) the pages the
// writes allocate anyway: none is made there.
TEST(TemporaryFileTest, AFileInMemoryReservesNoSpace) {
    struct statfs shm {};
    if (::statfs("/dev/shm", &shm) != 0 || shm.f_type != TMPFS_MAGIC) GTEST_SKIP() << "no tmpfs at /dev/shm";
    const std::string path = "/dev/shm/vek-reserve-test-" + std::to_string(::getpid()) + ".wav";
    TemporaryFile file(path, Replace::Yes);
    file.reserve_ahead(1u << 20);
    struct stat status {};
    ASSERT_EQ(::fstat(file.fd(), &status), 0);
    EXPECT_EQ(status.st_blocks, 0);
}

TEST(TemporaryFileTest, WithoutReplacingAFileThatAppearedMeanwhileIsKept) {
    ScratchFolder folder;
    const std::string path = folder.file("out.wav");
    TemporaryFile file(path, Replace::No);
    write_through(file, "render");
    std::ofstream(path) << "someone else's";
    try {
        file.commit();
        FAIL() << "replaced the file that appeared";
    } catch (const AudioError& e) {
        EXPECT_NE(std::string(e.what()).find(path + " exists now"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("--force"), std::string::npos) << e.what();
    }
    EXPECT_EQ(contents(path), "someone else's");
    EXPECT_EQ(folder.entries().size(), 1u);  // the temporary is gone
}

TEST(TemporaryFileTest, ReplacingKeepsPermissionsAndWritesALinksTarget) {
    ScratchFolder folder;
    const std::string read_only = folder.file("read_only.wav");
    std::ofstream(read_only) << "old";
    ::chmod(read_only.c_str(), 0440);
    fs::create_directories(folder.path() / "real");
    const std::string target = folder.file("real/target.wav");
    std::ofstream(target) << "old";
    ::chmod(target.c_str(), 0604);
    const std::string link = folder.file("link.wav");
    fs::create_symlink("real/target.wav", link);
    // A link to a file not there yet: the file is made where it points.
    const std::string dangling = folder.file("dangling.wav");
    fs::create_symlink("real/new.wav", dangling);

    for (const std::string& path : {read_only, link, dangling}) {
        TemporaryFile file(path, Replace::Yes);
        write_through(file, "new");
        file.commit();
        EXPECT_EQ(contents(path), "new") << path;
    }
    EXPECT_EQ(fs::status(read_only).permissions(), fs::perms(0440));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0604));
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(contents(folder.file("real/new.wav")), "new");
    // Nothing else was left in either folder.
    EXPECT_EQ(folder.entries().size(), 4u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path() / "real"), fs::directory_iterator()), 2);
}

TEST(TemporaryFileTest, StaleTemporariesOfTheSameOutputGoWhenTheirWriterIsGone) {
    ScratchFolder folder;
    auto make = [&](const std::string& name, bool old) {
        const std::string path = folder.file(name);
        std::ofstream(path) << "left behind";
        if (old) fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
        return path;
    };
    const std::string stale = make(".out.wav.00000000abcd.part", true);
    const std::string fresh = make(".out.wav.00000000dcba.part", false);        // newer than this run
    const std::string locked = make(".out.wav.0000000000ff.part", true);        // its writer still runs
    const std::string other_output = make(".other.wav.00000000abcd.part", true);
    const std::string not_ours = make(".out.wav.keep.part", true);
    const int holder = ::open(locked.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    {
        // A lock held through another open file of this process counts as another writer.
        TemporaryFile file(folder.file("out.wav"), Replace::Yes);
        write_through(file, "x");
        file.commit();
    }
    ::close(holder);
    EXPECT_FALSE(fs::exists(stale));
    for (const std::string& kept : {fresh, locked, other_output, not_ours}) EXPECT_TRUE(fs::exists(kept)) << kept;
}

}  // namespace
}  // namespace vek::audio::testing
