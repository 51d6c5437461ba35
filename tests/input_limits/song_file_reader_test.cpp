// Reading songs from the world: the size is judged before the contents are
// allocated, for regular files by their length and for streams as they read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "format/input_limits.h"
#include "format/song_file_reader.h"

namespace vek::format {
namespace {

namespace fs = std::filesystem;

// Feeds the reader regular files, a device, a pipe and paths it cannot read, and checks the
// verdict, the kind of song, the bytes and the error text. Each test works in a directory of its
// own, which SetUp creates empty and TearDown removes with all it holds.
class SongFileReader : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test's name and the process id keep tests that run in parallel out of each other's
        // files.
        dir_ = fs::temp_directory_path() /
               ("vek_reader_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A sparse file of this length that begins with these bytes.
    std::string sparse(const std::string& name, const std::string& head, uint64_t length) {
        const fs::path p = dir_ / name;
        // The temporary stream is closed, and so flushed, at the end of this statement, before
        // resize_file sets the length; the added part reads as zeros.
        std::ofstream(p, std::ios::binary) << head;
        fs::resize_file(p, length);
        return p.string();
    }

    fs::path dir_;
};

TEST_F(SongFileReader, RegularFilesAreJudgedByTheirLengthBeforeReading) {
    const std::string xm_head = "Extended Module: ";
    // The explicit length keeps the NUL as the fourth byte; without it the string would end after
    // "VEK".
    const std::string vek_head = std::string("VEK\0", 4);
    // The XM song named song.vek is one byte over the VEK limit and still accepted, so its bytes
    // choose the limit too. 5ull << 30 is above 2^32: a length kept in 32 bits would shrink to 1
    // GiB.
    const struct {
        std::string name, head;
        uint64_t length;
        bool accepted;
        SongKind kind;
    } cases[] = {
        {"edge.vek", vek_head, kLargestVekFile, true, SongKind::Vek},
        {"over.vek", vek_head, kLargestVekFile + 1, false, SongKind::Vek},
        // The kind comes from the bytes, not the name.
        {"song.vek", xm_head, kLargestVekFile + 1, true, SongKind::Xm},
        {"huge.xm", xm_head, 5ull << 30, false, SongKind::Xm},
        {"over.xm", xm_head, kLargestXmFile + 1, false, SongKind::Xm},
        // Too short for a signature: the extension decides.
        {"short.xm", "", 0, true, SongKind::Xm},
    };
    for (const auto& c : cases) {
        const SongFileRead read = read_song_file(sparse(c.name, c.head, c.length));
        EXPECT_EQ(read.ok(), c.accepted) << c.name << ": " << read.error;
        EXPECT_EQ(read.kind, c.kind) << c.name;
        if (c.accepted) {
            EXPECT_EQ(read.bytes.size(), c.length) << c.name;
        } else {
            EXPECT_NE(read.error.find(c.name + ": " + std::to_string(c.length) + " bytes, larger than the " +
                                      std::to_string(largest_file(c.kind)) + " bytes"),
                      std::string::npos)
                << read.error;
            EXPECT_TRUE(read.bytes.empty());
        }
    }
}

TEST_F(SongFileReader, EndlessStreamIsRefusedOneBytePastTheLimit) {
    // Zeros match no signature and the path has no extension; the error shows that the VEK limit
    // applies then. The call returns only because the reader stops by itself.
    const SongFileRead zeros = read_song_file("/dev/zero");
    EXPECT_FALSE(zeros.ok());
    EXPECT_EQ(zeros.error, "/dev/zero: more than " + std::to_string(kLargestVekFile) + " bytes, larger than the " +
                               std::to_string(kLargestVekFile) + " bytes a VEK song can have (what the machine's memory holds)");
}

TEST_F(SongFileReader, StreamWithinTheLimitIsReadWhole) {
    const fs::path fifo = dir_ / "pipe.xm";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string song = "Extended Module: " + std::string(200000, 'x');
    // Opening a pipe blocks until its other end is opened too, so the writer needs its own thread.
    // The 200017 bytes are also more than a Linux pipe holds by default (64 KiB), so they cannot
    // arrive in one piece.
    std::thread writer([&] {
        std::ofstream(fifo, std::ios::binary) << song;
    });
    const SongFileRead read = read_song_file(fifo.string());
    // Joined before the ASSERT, which returns from the test on failure: destroying a thread that
    // is still joinable ends the program.
    writer.join();
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.kind, SongKind::Xm);
    EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), song);
}

TEST_F(SongFileReader, UnreadablePathsSayWhy) {
    EXPECT_EQ(read_song_file((dir_ / "missing.vek").string()).error,
              (dir_ / "missing.vek").string() + ": cannot open: No such file or directory");
    // On Linux a directory can be opened for reading and only the read fails, hence "cannot read"
    // and not "cannot open".
    EXPECT_EQ(read_song_file(dir_.string()).error, dir_.string() + ": cannot read: Is a directory");
}

}  // namespace
}  // namespace vek::format
