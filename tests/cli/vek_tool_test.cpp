// The `vek` tool as a user meets it: help, version, exit statuses and
// one-line messages, and what `vek dump` writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/dump_command.h"
#include "engine/state_block.h"
#include "format/module_builder.h"

namespace vek::cli {
namespace {

namespace fs = std::filesystem;

// Runs the tool inside the test process and checks its status, standard output and standard error
// as strings. run_vek builds the argument vector and calls run_tool with the dump subcommand
// alone; the fixture supplies a folder per test and small songs built in memory, which write_file
// puts on disk for the tool to open. Most dump tests take one run as reference or count its
// records, so they rest on the songs' speed of 3 ticks per row. The last two tests call the number
// and channel list parsers directly.
struct Result {
    int status;
    std::string out;
    std::string err;
};

Result run_vek(std::vector<std::string> args) {
    args.insert(args.begin(), "vek");
    // The pointers refer into args, which must not change again until run_tool has returned.
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const std::array<RegisterSubcommand, 1> subcommands = {register_dump_command};
    Streams streams{out, err};
    const int status = run_tool(subcommands, int(argv.size()), argv.data(), streams);
    return {status, out.str(), err.str()};
}

// Counts newline characters, so a result of 1 for a message also needs its closing newline.
size_t count_lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// A folder of song files for one test, removed afterwards.
class VekToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               (std::string("vek_tool_test_") + info->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path p = dir_ / name;
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the path is handed to the tool.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p.string();
    }

    // Four channels at speed 3: a note on channel 1, sync value 0x42 on row 2.
    // One instrument with a short flat sample, one pattern of `rows` rows.
    static format::ModuleSpec one_sample_spec(uint32_t channels, uint32_t rows) {
        format::ModuleSpec spec;
        spec.channels = channels;
        // Tests below count on this: 64 rows make 192 ticks, and the tick number runs 0, 1, 2
        // before it starts again.
        spec.speed = 3;
        format::Instrument& ins = spec.add_instrument();
        format::Sample sample;
        sample.data8.assign(64, 20);
        ins.samples.push_back(sample);
        spec.add_pattern(rows);
        return spec;
    }

    // Rows and channels count from 0 here, so at(2, 1) is the third row of the second channel,
    // shown as ch2 in a dump. The pattern lasts 16 * 3 = 48 ticks.
    static std::vector<uint8_t> small_song() {
        format::ModuleSpec spec = one_sample_spec(4, 16);
        format::Pattern& p = spec.patterns[0];
        format::Event& note = p.at(0, 0);
        note.note = 49;
        note.instrument = 1;
        format::Event& sync = p.at(2, 1);
        sync.effect = 0x1C;
        sync.param = 0x42;
        return format::build_module(spec);
    }

    fs::path dir_;
};

TEST_F(VekToolTest, HelpAndVersionGoToStandardOutputWithStatusZero) {
    const struct {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{"--help"}, "dump"},
        {{"--version"}, std::string("vek ") + kToolVersion},
        {{"dump", "--help"}, "--ticks"},
    };
    for (const auto& c : cases) {
        const Result r = run_vek(c.args);
        EXPECT_EQ(r.status, kExitSuccess) << c.args.front();
        // Looks for a fragment only, so the help text can be reworded as long as it still names
        // the subcommand or option.
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(VekToolTest, BadArgumentsGiveOneLineAndStatusTwo) {
    const std::string song = write_file("song.vek", small_song());
    // The song itself is valid, so the arguments alone are at fault. Channel 5 is wrong only
    // because this song has four, yet it counts as a usage error like the others and not as a
    // failure to read the song.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"nosuch"},
        {"dump"},
        {"dump", song, "--ticks", "0"},
        {"dump", song, "--ticks", "ten"},
        {"dump", song, "--ticks", "-3"},
        {"dump", song, "--ticks", "5", "--seconds", "1"},
        {"dump", song, "--seconds", "0"},
        {"dump", song, "--seconds", "nan"},
        {"dump", song, "--seconds", "1e9"},
        {"dump", song, "--format", "xml"},
        {"dump", song, "--max-pit", "0"},
        {"dump", song, "--max-pit", "65537"},
        {"dump", song, "--state-address", "0x10"},
        {"dump", song, "--state-address", "0xFFFFF000"},
        {"dump", song, "--channels", "5"},
        {"dump", song, "--channels", "2-1"},
        {"dump", song, "--channels", "x"},
        {"dump", song, "--unknown"},
    };
    for (const auto& args : cases) {
        const Result r = run_vek(args);
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_EQ(r.status, kExitUsage) << joined;
        EXPECT_EQ(count_lines(r.err), 1u) << joined << ": " << r.err;
        // Nothing may reach standard output before the arguments have been accepted.
        EXPECT_EQ(r.out, "") << joined;
    }
}

TEST_F(VekToolTest, UnreadableAndDamagedSongsGiveOneLineAndStatusOne) {
    std::vector<uint8_t> cut = small_song();
    // Keeps the first 256 bytes, so the song breaks off early.
    cut.resize(0x100);
    std::vector<uint8_t> no_channels = small_song();
    // The header starts at byte 0 of the song, so a field's offset in ModuleHeader is also its
    // offset in the file; the count goes from 4 to 0.
    no_channels[offsetof(engine::ModuleHeader, channel_count)] = 0;
    const std::string cases[] = {
        (dir_ / "missing.vek").string(),
        write_file("cut.vek", cut),
        write_file("no_channels.vek", no_channels),
        write_file("text.vek", {'h', 'e', 'l', 'l', 'o'}),
        // XM songs go through the converter, whose refusal is one line too.
        write_file("text.xm", {'h', 'e', 'l', 'l', 'o'}),
    };
    for (const std::string& path : cases) {
        const Result r = run_vek({"dump", path});
        EXPECT_EQ(r.status, kExitFailure) << path;
        EXPECT_EQ(count_lines(r.err), 1u) << r.err;
        // The message has to name the song as the user gave it.
        EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(VekToolTest, DumpWritesOneRecordPerTick) {
    const std::string song = write_file("song.vek", small_song());
    // Nine columns for the tick itself and thirteen for each of the four channels, 61 in all.
    const size_t fields = 9 + 13 * 4;

    const Result csv = run_vek({"dump", song, "--ticks", "7", "--format", "csv"});
    ASSERT_EQ(csv.status, kExitSuccess) << csv.err;
    std::istringstream lines(csv.out);
    std::string line;
    std::getline(lines, line);
    // rfind with position 0 can match at the start only, which makes it a test for a prefix; the
    // lines below use it the same way.
    EXPECT_EQ(line.rfind("index,time,order,row,tick,speed,tempo,global_volume,sync,ch1_note,", 0), 0u) << line;
    size_t records = 0;
    while (std::getline(lines, line)) {
        EXPECT_EQ(size_t(std::count(line.begin(), line.end(), ',')) + 1, fields) << line;
        // The first column is the record's index from 0; the comma in the prefix keeps 1 from
        // matching 10.
        EXPECT_EQ(line.rfind(std::to_string(records) + ",", 0), 0u) << line;
        ++records;
    }
    EXPECT_EQ(records, 7u);

    const Result jsonl = run_vek({"dump", song, "--ticks", "5", "--format", "jsonl", "--channels", "2,4"});
    ASSERT_EQ(jsonl.status, kExitSuccess) << jsonl.err;
    std::istringstream objects(jsonl.out);
    records = 0;
    while (std::getline(objects, line)) {
        EXPECT_EQ(line.rfind("{\"index\":" + std::to_string(records) + ",", 0), 0u) << line;
        EXPECT_EQ(line.back(), '}');
        // The array has to open with channel 2, numbered from 1 as on the command line.
        EXPECT_NE(line.find("\"channels\":[{\"channel\":2,"), std::string::npos) << line;
        EXPECT_NE(line.find("{\"channel\":4,"), std::string::npos) << line;
        EXPECT_EQ(line.find("{\"channel\":1,"), std::string::npos) << line;
        ++records;
    }
    EXPECT_EQ(records, 5u);

    // The table: a heading, then one line per tick and channel.
    const Result table = run_vek({"dump", song, "--ticks", "4"});
    ASSERT_EQ(table.status, kExitSuccess) << table.err;
    // One heading and 4 ticks of 4 channels, 17 lines.
    EXPECT_EQ(count_lines(table.out), 1u + 4 * 4);
}

TEST_F(VekToolTest, DumpLengthDefaultsTo64RowsAndFollowsSeconds) {
    const std::string song = write_file("song.vek", small_song());
    const Result rows = run_vek({"dump", song, "--format", "csv"});
    ASSERT_EQ(rows.status, kExitSuccess) << rows.err;
    // The pattern has only 16 rows, so the default length goes on past its end: 64 rows of 3 ticks
    // and the heading are 193 lines.
    EXPECT_EQ(count_lines(rows.out), 1u + 64 * 3);
    // Tempo 125: ticks 23868 counts apart from -23868 on; those that start
    // before one second (1193046 counts) are 51.
    const Result second = run_vek({"dump", song, "--format", "csv", "--seconds", "1"});
    ASSERT_EQ(second.status, kExitSuccess) << second.err;
    // Counting from 0, tick 50 starts at 49 * 23868 = 1169532, still before 1193046, while tick 51
    // would start at 1193400; ticks 0 to 50 are 51 records.
    EXPECT_EQ(count_lines(second.out), 1u + 51);
}

// The CSV text with the named columns blanked.
std::string without_columns(const std::string& csv, const std::string& suffix) {
    std::istringstream lines(csv);
    std::string line, result;
    std::vector<bool> blank;
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream parts(line);
        for (std::string cell; std::getline(parts, cell, ',');) cells.push_back(cell);
        // Only the first line, the heading, fills blank; later lines reuse its choice by position.
        // The size check keeps the subtraction from wrapping for names shorter than the suffix.
        if (blank.empty())
            for (const std::string& name : cells)
                blank.push_back(name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
        // Writes a comma after each cell, the last one too, so the result is meant for comparing
        // two texts treated alike: with the second column blanked, "7,440" becomes "7,,". The
        // heading's own cell is blanked as well.
        for (size_t i = 0; i < cells.size(); ++i) result += (i < blank.size() && blank[i] ? "" : cells[i]) + ",";
        result += "\n";
    }
    return result;
}

TEST_F(VekToolTest, DumpRecordsDoNotDependOnWhereOrHowTheEngineRuns) {
    const std::string song = write_file("song.vek", small_song());
    const Result reference = run_vek({"dump", song, "--ticks", "40", "--format", "csv"});
    ASSERT_EQ(reference.status, kExitSuccess) << reference.err;
    const std::vector<std::vector<std::string>> variants = {
        {"--state-address", "0x00200000"},
        {"--max-pit", "10000"},
        {"--max-pit", "1000"},
    };
    for (const auto& v : variants) {
        std::vector<std::string> args = {"dump", song, "--ticks", "40", "--format", "csv"};
        args.insert(args.end(), v.begin(), v.end());
        const Result r = run_vek(args);
        EXPECT_EQ(r.status, kExitSuccess) << v.front() << ": " << r.err;
        // Compares the whole text, so neither the address of the state block nor the longest timer
        // interval may show in any column.
        EXPECT_EQ(r.out, reference.out) << v.front();
    }
    // Without a card the engine computes everything alike, but no card has
    // told it its number of voices, so every frequency for the card is 0.
    const Result silent = run_vek({"dump", song, "--ticks", "40", "--format", "csv", "--no-card"});
    ASSERT_EQ(silent.status, kExitSuccess) << silent.err;
    EXPECT_EQ(without_columns(silent.out, "_gus_frequency"), without_columns(reference.out, "_gus_frequency"));
    // Guards the comparison above: the reference must hold at least one frequency that differs, or
    // blanking the columns would prove nothing.
    EXPECT_NE(silent.out, reference.out);
}

// Tempo 125 -> 255 and back: right after a change to a shorter period the
// rest of the way to the next tick (one old period) can be the new period
// while the tick is not yet there; at a longest interval of 12168 it is
// exactly that. The records must not depend on the longest interval.
TEST_F(VekToolTest, DumpRecordsAfterTempoChangesDoNotDependOnTheLongestInterval) {
    format::ModuleSpec spec = one_sample_spec(2, 8);
    spec.tempo = 125;
    format::Pattern& p = spec.patterns[0];
    p.at(0, 0).note = 49;
    p.at(0, 0).instrument = 1;
    // One tempo per row. The 48 ticks dumped are 16 rows, twice the pattern's length.
    const uint8_t tempos[] = {255, 125, 200, 255, 33, 255, 125, 64};
    for (uint32_t r = 0; r < 8; ++r) {
        p.at(r, 1).effect = 0x0F;
        p.at(r, 1).param = tempos[r];
    }
    const std::string song = write_file("tempo.vek", format::build_module(spec));
    const Result reference = run_vek({"dump", song, "--ticks", "48", "--format", "csv"});
    ASSERT_EQ(reference.status, kExitSuccess) << reference.err;
    // The period is 23868 counts at tempo 125 and 23868 * 125 / 255 = 11700 at 255. After one
    // interval of 12168, 23868 - 12168 = 11700 counts remain, the same number as a whole new
    // period. At 777 the long period needs at least 31 intervals, so a tick is reached in many
    // small steps.
    for (const char* longest : {"12168", "777"}) {
        const Result r = run_vek({"dump", song, "--ticks", "48", "--format", "csv", "--max-pit", longest});
        ASSERT_EQ(r.status, kExitSuccess) << r.err;
        EXPECT_EQ(r.out, reference.out) << "--max-pit " << longest;
    }
}

TEST_F(VekToolTest, RawStateHoldsTheBlockAfterEveryTick) {
    const std::string song = write_file("song.vek", small_song());
    const std::string raw = (dir_ / "state.bin").string();
    const Result r = run_vek({"dump", song, "--ticks", "5", "--format", "csv", "--raw-state", raw});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The blocks follow one another with no header or gap, so block k starts at k *
    // kStateBlockSize.
    ASSERT_EQ(bytes.size(), 5u * engine::kStateBlockSize);
    // Speed 3: the first tick begins a row, then ticks 1, 2, 0, 1.
    const uint8_t expected_tick[5] = {0, 1, 2, 0, 1};
    for (size_t k = 0; k < 5; ++k) {
        const uint8_t* block = bytes.data() + k * engine::kStateBlockSize;
        EXPECT_EQ(block[offsetof(engine::StateBlock, speed)], 3) << k;
        EXPECT_EQ(block[offsetof(engine::StateBlock, tick)], expected_tick[k]) << k;
    }
    // A failed run leaves no file behind.
    const std::string failed = (dir_ / "failed.bin").string();
    EXPECT_EQ(run_vek({"dump", (dir_ / "missing.vek").string(), "--raw-state", failed}).status, kExitFailure);
    EXPECT_FALSE(fs::exists(failed));
    // The two entries are song.vek and state.bin; a leftover under another name, such as a
    // temporary file, would be counted here too.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(VekToolTest, ReadNumberTakesDecimalAndHexOnly) {
    EXPECT_EQ(read_number("0"), 0u);
    // A leading zero does not mean octal.
    EXPECT_EQ(read_number("010"), 10u);
    EXPECT_EQ(read_number("0x00100000"), 0x100000u);
    EXPECT_EQ(read_number("0XfF"), 255u);
    // The largest 64-bit value still passes; one more, the last entry of the list below, must be
    // refused and not wrap to 0.
    EXPECT_EQ(read_number("18446744073709551615"), UINT64_MAX);
    for (const char* bad : {"", "0x", "-1", "+1", " 1", "1 ", "1e3", "0x1g", "18446744073709551616"})
        EXPECT_EQ(read_number(bad), std::nullopt) << bad;
}

TEST_F(VekToolTest, ChannelListsAreNumberedFromOne) {
    EXPECT_EQ(parse_channel_list("1", 4), (std::vector<uint32_t>{0}));
    // The result is zero-based, sorted and free of duplicates, whatever the order of the list:
    // channel 2 is named twice here and appears once, as index 1.
    EXPECT_EQ(parse_channel_list("4,1,2-3,2", 4), (std::vector<uint32_t>{0, 1, 2, 3}));
    // With four channels 0 and 5 lie just outside the range; the others are empty, unfinished,
    // reversed or not numbers.
    for (const char* bad : {"0", "5", "", "1,", "3-2", "1-", "a"})
        EXPECT_THROW(parse_channel_list(bad, 4), UsageError) << bad;
}

}  // namespace
}  // namespace vek::cli
