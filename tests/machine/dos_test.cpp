// The DOS services the player program uses: command tail, character class,
// path splitting and joining, files, heap, keyboard, console; each one
// costs virtual time.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "machine_fixture.h"
#include "machine/service_costs.h"

namespace vek::machine::testing {
namespace {

TEST(DosPathTest, SplitDropsTheLastExtensionAndJoinGivesTheVekName) {
    struct Case {
        const char* name;
        const char* drive;
        const char* directory;
        const char* base;
        const char* joined;  // with ".vek"
    };
    const Case cases[] = {
        {"song.xm", "", "", "song", "song.vek"},
        {"music\\song", "", "music\\", "song", "music\\song.vek"},
        {"a.b.c", "", "", "a.b", "a.b.vek"},
        {"averylongsongname.xm", "", "", "averylongsongname", "averylongsongname.vek"},
        {"music/tracks/song.vek", "", "music/tracks/", "song", "music/tracks/song.vek"},
        {"C:\\MUSIC\\SONG.XM", "C:", "\\MUSIC\\", "SONG", "C:\\MUSIC\\SONG.vek"},
        {"d:song", "d:", "", "song", "d:song.vek"},
        {"dir.x/song", "", "dir.x/", "song", "dir.x/song.vek"},
        {".hidden", "", "", ".hidden", ".hidden.vek"},
        {"..\\up.mod", "", "..\\", "up", "..\\up.vek"},
        {"music\\", "", "music\\", "", "music\\.vek"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only a dot in the last path component counts as an extension, and not when it leads the
        // name: "dir.x/song" and ".hidden" lose nothing, while "a.b.c" loses only ".c".
        PathParts parts = split_path(c.name);
        EXPECT_EQ(parts.drive, c.drive);
        EXPECT_EQ(parts.directory, c.directory);
        EXPECT_EQ(parts.base, c.base);
        // The drive keeps its colon and the directory its trailing separator, so joining the parts
        // gives the path back with whichever slash it used.
        EXPECT_EQ(make_path(parts.drive, parts.directory, parts.base, ".vek"), c.joined);
    }
}

TEST(DosPathTest, JoinAddsTheMissingSeparatorAndDot) {
    EXPECT_EQ(make_path("", "music", "song", "vek"), "music\\song.vek");
    // An empty directory gets no separator and an empty extension no dot.
    EXPECT_EQ(make_path("A:", "", "song", ""), "A:song");
}

TEST(DosPathTest, HostPathDropsTheDriveAndTurnsBackslashes) {
    EXPECT_EQ(host_path("C:\\music\\song.vek"), "/music/song.vek");
    // Without a backslash after the drive the path stays relative; with one, as above, it becomes
    // absolute.
    EXPECT_EQ(host_path("c:music\\song.vek"), "music/song.vek");
    EXPECT_EQ(host_path("music/song.vek"), "music/song.vek");
    EXPECT_EQ(host_path("1:x"), "1:x");  // not a drive letter
}

// The fixture for the DOS services. The member dos refers to a part of m, so m must stay declared
// before it.
class DosTest : public ::testing::Test {
  protected:
    static MachineConfig config() {
        MachineConfig c = scripted_config();
        c.command_tail = " \t song.vek  extra";
        return c;
    }
    DosTest() : m(config()), dos(m.dos()) {}

    // A file in a fresh temporary folder; removed at the end.
    std::string make_file(const std::string& name, const std::string& content) {
        // The process id and the test's name keep runs at the same time out of each other's
        // folders.
        folder = std::filesystem::temp_directory_path() /
                 ("vek_dos_test_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        // The stream is a temporary, so the file is closed and its content written before the path
        // is returned.
        std::ofstream(folder / name, std::ios::binary) << content;
        return (folder / name).string();
    }
    ~DosTest() override {
        // The folder is empty in tests that never called make_file, and then there is nothing to
        // remove.
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    Machine m;
    Dos& dos;
    std::filesystem::path folder;
};

TEST_F(DosTest, CommandTailIsCopiedAsDosKeepsIt) {
    char tail[128];
    // Filled with nonzero bytes so that a missing zero byte after the tail would make the
    // comparison fail.
    std::memset(tail, 'x', sizeof tail);
    dos.get_command_tail(tail);
    EXPECT_STREQ(tail, " \t song.vek  extra");
}

TEST_F(DosTest, WhiteSpaceIsTheSixCClassCharacters) {
    // The range takes in negative characters, which a table indexed by a signed char would get
    // wrong.
    for (int c = -128; c < 128; ++c) {
        bool expected = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        EXPECT_EQ(dos.is_space(char(c)), expected) << c;
    }
}

TEST_F(DosTest, FileIsOpenedMeasuredAndReadIntoFlatMemory) {
    std::string content(3000, '\0');
    // Multiplying by 7 runs through all 256 byte values before repeating, so a chunk read to the
    // wrong place shows in the comparison.
    for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7);
    std::string path = make_file("song.vek", content);
    // The DOS form of the path: backslashes and a drive letter.
    std::string dos_path = "C:" + path;
    std::replace(dos_path.begin(), dos_path.end(), '/', '\\');

    int32_t handle = dos.open(dos_path);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(dos.file_length(handle), 3000);
    uint32_t buffer = dos.malloc(4096);
    ASSERT_NE(buffer, 0u);
    EXPECT_EQ(dos.read(handle, buffer, 1000), 1000);
    EXPECT_EQ(dos.file_length(handle), 3000);  // measuring keeps the position
    // 4000 bytes are asked for but only 3000 - 1000 = 2000 are left, and the short count is the
    // result. At the end of the file a read gives 0, not an error.
    EXPECT_EQ(dos.read(handle, buffer + 1000, 4000), 2000);
    EXPECT_EQ(dos.read(handle, buffer, 10), 0);
    EXPECT_EQ(std::memcmp(m.mem().at(buffer, 3000), content.data(), 3000), 0);
    EXPECT_EQ(dos.close(handle), 0);
    EXPECT_LT(dos.read(handle, buffer, 10), 0);
    EXPECT_LT(dos.close(handle), 0);
}

TEST_F(DosTest, OpenFailsForMissingFilesAndFolders) {
    std::string path = make_file("present.vek", "x");
    for (std::string bad : {path + ".missing", folder.string(), std::string()}) {
        SCOPED_TRACE(bad);
        EXPECT_LT(dos.open(bad), 0);
    }
    // The address lies inside the 16 MiB of memory, so the handle is the only thing that can make
    // the read fail.
    for (int32_t handle : {-1, 0, 4, 5, 99}) {
        EXPECT_LT(dos.file_length(handle), 0);
        EXPECT_LT(dos.read(handle, 0x100000, 1), 0);
    }
}

TEST_F(DosTest, ReadOutsideMemoryIsAFault) {
    int32_t handle = dos.open(make_file("song.vek", "abc"));
    ASSERT_GE(handle, 0);
    // Three bytes from two below the end reach one byte too far. This throws, unlike a bad handle,
    // which gives a negative result.
    EXPECT_THROW(dos.read(handle, m.mem().size() - 2, 3), MachineFault);
}

TEST_F(DosTest, HeapGivesDistinctBlocksAndTakesThemBack) {
    // A request for zero bytes still gives a block of its own, with room before the next one.
    uint32_t a = dos.malloc(100), b = dos.malloc(0), c = dos.malloc(1 << 20);
    for (uint32_t block : {a, b, c}) {
        EXPECT_NE(block, 0u);
        EXPECT_EQ(block % 16, 0u);
    }
    EXPECT_GE(b, a + 100);
    EXPECT_GE(c, b + 1);
    EXPECT_EQ(dos.malloc(m.mem().size()), 0u);  // more than there is
    // b goes first, so that freeing a finds a free neighbour above it to merge with. c stays
    // allocated beyond them.
    dos.free(b);
    dos.free(a);
    EXPECT_EQ(dos.malloc(112), a);  // the merged room of a and b is used again
    dos.free(0);
    // a is in use again here, and a + 16 points inside it. Only the start of a block can be freed,
    // apart from 0, which is ignored.
    EXPECT_THROW(dos.free(a + 16), MachineFault);
    // Added in 64 bits so that the sum cannot wrap.
    EXPECT_LE(uint64_t(c) + (1 << 20), m.mem().size());
}

TEST_F(DosTest, ServicesCostTimeAndInterruptsComeDuringThem) {
    int ticks = 0;
    uint32_t handler = m.register_code([&] {
        ++ticks;
        // Without this the first tick would stay in service and block the rest, and the count
        // would stop at 1.
        m.out8(kPicCommandPort, kPicNonSpecificEoi);
    });
    m.set_vector(8, FarPtr{m.flat_code_selector(), handler});
    Ticks start = m.now();
    dos.put_char('x');
    // Exact only while no interrupt comes in between, since a handler's port write would add its
    // own clock.
    EXPECT_EQ(m.now() - start, cost::kPutChar);
    // A loop that prints without pause: the timer runs at its rate meanwhile.
    while (m.now() < 10 * 65536) dos.print_string("\r0000 00 00 00");
    // The timer still has its boot period of 65536 clocks, so the tenth tick falls due at 655360,
    // just where the loop ends.
    EXPECT_EQ(ticks, 10);
}

TEST_F(DosTest, KeysComeAtTheirScriptedTimesAndGetchWaitsForThem) {
    Keyboard& keyboard = m.keyboard();
    keyboard.script_key(100000, 'a');
    keyboard.script_keys(200000, "bc");
    keyboard.script_end_of_input(300000);
    keyboard.script_key(400000, 'z');  // after the end: never comes
    EXPECT_FALSE(dos.kbhit());
    EXPECT_EQ(dos.getch(), 'a');
    EXPECT_GE(m.now(), 100000u);
    EXPECT_LT(m.now(), 100000u + 200);
    // Moves the clock to a little over 250000, past the keys at 200000 and short of the end of
    // input at 300000.
    m.spend(150000);
    EXPECT_TRUE(dos.kbhit());
    EXPECT_EQ(dos.getch(), 'b');
    EXPECT_EQ(dos.getch(), 'c');
    EXPECT_EQ(dos.getch(), kKeyEndOfInput);  // the end of input is one key press
    m.spend(200000);
    EXPECT_FALSE(dos.kbhit());
    EXPECT_THROW(dos.getch(), MachineFault);  // nothing can come any more
}

TEST_F(DosTest, DosFunctionsThroughInt21) {
    // Output, input status, input, and a file read into DS:EDX.
    Regs r;
    // The function number goes in AH, bits 8 to 15 of EAX: 0200h is function 2, which prints the
    // character in DL.
    r.eax = 0x0200;
    r.edx = 'Q';
    m.int86(0x21, r);
    EXPECT_EQ(m.console().captured(), "Q");
    m.keyboard().press('k');
    r = Regs{};
    r.eax = 0x0B00;
    m.int86(0x21, r);
    // AL is FFh when a key is waiting. The status call leaves the key in place for function 8
    // below.
    EXPECT_EQ(r.eax & 0xFF, 0xFFu);
    r.eax = 0x0800;
    m.int86(0x21, r);
    EXPECT_EQ(r.eax & 0xFF, uint32_t('k'));

    std::string path = make_file("f.bin", "hello");
    uint32_t name = dos.malloc(uint32_t(path.size()) + 1);
    std::memcpy(m.mem().at(name, uint32_t(path.size()) + 1), path.c_str(), path.size() + 1);
    r = Regs{};
    r.eax = 0x3D00;
    r.ds = m.flat_data_selector();
    // The flat data selector lets the address from malloc serve directly as the offset in EDX.
    r.edx = name;
    m.int86(0x21, r);
    ASSERT_FALSE(r.carry);
    uint32_t handle = r.eax & 0xFFFF;
    r = Regs{};
    r.eax = 0x3F00;
    r.ebx = handle;
    r.ecx = 100;
    r.ds = m.flat_data_selector();
    // The block that held the path now takes the file's bytes. The open is finished with the name,
    // and any path here is longer than the five bytes read.
    r.edx = name;
    m.int86(0x21, r);
    ASSERT_FALSE(r.carry);
    EXPECT_EQ(r.eax, 5u);
    EXPECT_EQ(std::memcmp(m.mem().at(name, 5), "hello", 5), 0);
    r = Regs{};
    r.eax = 0x3E00;
    r.ebx = handle;
    m.int86(0x21, r);
    EXPECT_FALSE(r.carry);
    m.int86(0x21, r);
    // The carry flag is the error signal here, where dos.close reports the same mistake with a
    // negative number.
    EXPECT_TRUE(r.carry);
}

}  // namespace
}  // namespace vek::machine::testing
