// Habits of the tool that every subcommand shares: a failed write to
// standard output is a failure, several files where a user gives several,
// `vek SONG` plays, and -q leaves out what is not asked for.
#include <gtest/gtest.h>

#include <streambuf>

#include "cli_fixture.h"
#include "json_reader.h"

namespace vek::cli::test {
namespace {

// Standard output on a full disk: every write fails.
class FullBuffer : public std::streambuf {
  protected:
    // No put area is ever set, so a single character written to the stream lands here; end-of-file
    // as the answer makes the stream set its bad bit.
    int_type overflow(int_type) override { return traits_type::eof(); }
    // Taking 0 characters of a longer text is a short write, which the stream's inserters turn
    // into an error state as well.
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

// Runs the tool in this process, with "vek" put first as the program name. The result's output is
// left empty because the buffer stores nothing; only the exit status and the messages on the error
// stream can be checked.
Result run_vek_on_full_output(std::vector<std::string> args) {
    args.insert(args.begin(), "vek");
    // The pointers lead into the strings of args, so args must stay unchanged from here until
    // run_tool returns.
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    FullBuffer full;
    std::ostream out(&full);
    std::ostringstream err;
    const int status = run_tool(kSubcommands, int(argv.size()), argv.data(), Streams{out, err});
    return {status, "", err.str()};
}

// The tool builds only the subcommand a command line names, found by its
// name in the list: each entry must register under the name it is listed by.
TEST(SubcommandList, EachEntryRegistersUnderItsNameAlone) {
    for (const Subcommand& s : kSubcommands) {
        // A fresh Tool for each entry, so that what is registered in it can only come from this
        // entry's add.
        Tool tool;
        s.add(tool);
        // With a filter argument, even an empty one, CLI11 lists the registered subcommands;
        // without one it would list those parsed from a command line, and none is parsed here.
        const std::vector<CLI::App*> registered = tool.app().get_subcommands({});
        ASSERT_EQ(registered.size(), 1u) << s.name;
        EXPECT_EQ(registered.front()->get_name(), s.name);
    }
}

class ToolHabitsTest : public CommandTest {
  protected:
    std::string song() { return write_file("song.vek", format::build_module(tone_spec(16, {0, 1}))); }
    std::string xm() { return write_file("song.xm", tiny_xm(8, 3)); }
};

TEST_F(ToolHabitsTest, AFullStandardOutputIsAFailureOfEverySubcommand) {
    const std::string s = song(), x = xm();
    const std::vector<std::vector<std::string>> cases = {
        {"info", s},
        {"info", s, "--json"},
        {"info", x, "-q"},  // the conversion note aside
        {"check", s},
        {"convert", x, "-o", path("out.vek")},
        {"render", s, "-o", path("out.wav"), "--seconds", "0.1"},
        {"dump", s, "--ticks", "3"},
        {"--help"},
        {"--version"},
        {"render", "--help"},
    };
    for (const auto& args : cases) {
        const Result r = run_vek_on_full_output(args);
        std::string shown;
        for (const std::string& a : args) shown += a + " ";
        EXPECT_EQ(r.status, kExitFailure) << shown << r.err;
        // Exactly one line: a second report of the same failure, or a note beside it, would break
        // this count.
        EXPECT_EQ(line_count(r.err), 1u) << shown << r.err;
        EXPECT_NE(r.err.find("cannot write to standard output"), std::string::npos) << shown << r.err;
    }
}

TEST_F(ToolHabitsTest, CheckTakesSeveralFilesAndTellsEachOne) {
    const std::string good = song();
    std::vector<uint8_t> bytes = format::build_module(tone_spec(16, {0}));
    bytes[0x18] = 0;  // initial speed
    const std::string bad = write_file("bad.vek", bytes);
    const std::string missing = path("missing.vek");

    // The good file comes again after the two failing ones, so its second report shows that check
    // goes on past a failure, while the exit status still tells of it.
    const Result all = run_vek({"check", good, bad, missing, good});
    EXPECT_EQ(all.status, kExitFailure);
    EXPECT_NE(all.out.find(good + ": good\n"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find(bad + ": error: "), std::string::npos) << all.out;
    EXPECT_NE(all.out.find(missing + ": error: cannot open"), std::string::npos) << all.out;
    // The last report of the good file must also be the end of the whole output: results come in
    // the order of the arguments.
    EXPECT_EQ(all.out.rfind(good + ": good\n"), all.out.size() - (good + ": good\n").size()) << all.out;

    const Result quiet = run_vek({"check", "-q", good, bad});
    EXPECT_EQ(quiet.status, kExitFailure);
    EXPECT_EQ(quiet.out.find(good), std::string::npos) << quiet.out;
    EXPECT_NE(quiet.out.find(bad + ": error: "), std::string::npos) << quiet.out;

    const Result good_only = run_vek({"check", "--quiet", good, good});
    EXPECT_EQ(good_only.status, kExitSuccess);
    EXPECT_EQ(good_only.out, "");
}

TEST_F(ToolHabitsTest, InfoTakesSeveralFiles) {
    const std::string s = song(), x = xm();
    const Result text = run_vek({"info", s, x});
    EXPECT_EQ(text.status, kExitSuccess) << text.err;
    EXPECT_NE(text.out.find("file         " + s + "\n"), std::string::npos);
    EXPECT_NE(text.out.find("\nfile         " + x + "\n"), std::string::npos);

    const Result json = run_vek({"info", "--json", s, x});
    ASSERT_EQ(json.status, kExitSuccess) << json.err;
    const std::optional<Json> v = JsonReader::parse(json.out);
    ASSERT_TRUE(v) << json.out;
    // Several files give one JSON array, with an entry for each file in the order of the
    // arguments.
    ASSERT_EQ(v->items.size(), 2u) << json.out;
    EXPECT_EQ(v->items[0]["file"].text, s);
    EXPECT_EQ(v->items[1]["format"].text, "XM");
    // The XM's converted sample block is told as the VEK's is.
    EXPECT_GT(v->items[1]["sample_bytes_8bit"].number, 0);

    // A missing file costs the exit status and one message, but the report on the readable song is
    // still printed.
    const Result one_missing = run_vek({"info", s, path("missing.vek")});
    EXPECT_EQ(one_missing.status, kExitFailure);
    EXPECT_NE(one_missing.out.find("file         " + s), std::string::npos);
    EXPECT_EQ(line_count(one_missing.err), 1u) << one_missing.err;
}

TEST_F(ToolHabitsTest, ASongWithoutASubcommandIsPlayed) {
    // Eight rows at speed 1 and tempo 255: under a tenth of a second.
    const std::string quick = write_file("quick.vek", format::build_module(tone_spec(8, {0}, 1, 255)));
    PipedInput input("");
    // Eight ticks of 2.5/255 s come to about 0.078 s; one loop is asked for so that the song ends
    // without a key.
    const Result played = run_vek({quick, "--loops", "1", "-q"});
    EXPECT_EQ(played.status, kExitSuccess) << played.err;

    const Result neither = run_vek({path("nothing-here.xm")});
    EXPECT_EQ(neither.status, kExitUsage);
    EXPECT_NE(neither.err.find("is neither a subcommand nor a song file"), std::string::npos) << neither.err;
}

TEST_F(ToolHabitsTest, AnXmSongTellsHowMuchItsConversionApproximated) {
    const std::string x = xm();
    const Result r = run_vek({"render", x, "-o", path("a.wav"), "--seconds", "0.1"});
    EXPECT_EQ(r.status, kExitSuccess) << r.err;
    EXPECT_NE(r.err.find("vek render: " + x + ": converted in memory with 3 approximations (vek convert lists them)\n"),
              std::string::npos)
        << r.err;
    const Result quiet = run_vek({"info", "-q", x});
    EXPECT_EQ(quiet.err, "");
}

TEST_F(ToolHabitsTest, MessagesNameTheSubcommandAndSecondsAreToldInTheToolsWords) {
    const Result r = run_vek({"render", song(), "-o", path("a.wav"), "--seconds", "0"});
    EXPECT_EQ(r.status, kExitUsage);
    // The whole text is compared, so wording from the option parser itself would show.
    EXPECT_EQ(r.err, "vek render: --seconds: '0' is outside 0.001..86400 seconds (see vek render --help)\n");
}

}  // namespace
}  // namespace vek::cli::test
