// The subcommands as a user meets them: help, exit statuses and one-line
// reasons, check's verdicts, info's JSON, convert's file and summary, XM
// songs played as their conversion, and play to the end or to a key.
#include <gtest/gtest.h>
#include <unistd.h>

#include "player/song_watch.h"
#include "cli_fixture.h"
#include "format/vek_check.h"
#include "json_reader.h"

namespace vek::cli::test {

using player::kLongestSong;
using player::measure_song;
namespace {

// Drives the subcommands through run_vek and judges each run by its exit status, what it printed
// to out and err, and the files it left. The fixture's helpers write small songs into the test's
// own directory: a well-formed module, and the same module with two header bytes spoiled. Tests
// that expect a refusal end by comparing files() with the inputs they wrote, so a command that
// fails after creating its output is caught too. The play test also swaps standard input for a
// pipe, and the last test calls the display's text functions directly, without running a command.
class CommandsTest : public CommandTest {
  protected:
    std::string song() { return write_file("song.vek", format::build_module(tone_spec(16, {0, 1}))); }
    // The bytes are changed after build_module, so the rest of the module stays well formed. The
    // check test counts on exactly these two faults: it expects two error lines and then "2
    // errors". Spoiling another byte here means changing that table as well.
    std::string damaged() {
        std::vector<uint8_t> bytes = format::build_module(tone_spec(16, {0, 1}));
        bytes[0x0C] = 40;  // channel count
        bytes[0x18] = 0;   // initial speed
        return write_file("damaged.vek", bytes);
    }
};

TEST_F(CommandsTest, EverySubcommandHasHelp) {
    const struct {
        const char* command;
        const char* mentions;
    } cases[] = {{"play", "--loops"}, {"render", "--fade"}, {"convert", "--card-memory"}, {"info", "--json"},
                 {"check", "SONG"}};
    // Help is an answer, not an error: it goes to standard output with status success, and err
    // must stay empty. One telling word for each command shows that its own help came out and not
    // a general text.
    for (const auto& c : cases) {
        const Result r = run_vek({c.command, "--help"});
        EXPECT_EQ(r.status, kExitSuccess) << c.command;
        EXPECT_NE(r.out.find(c.mentions), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(CommandsTest, BadArgumentsGiveOneLineAndStatusTwo) {
    // This song has two orders, which is what puts --start-order 5 beyond its end. A longer song
    // here would turn that case into a valid request that starts to play.
    const std::string s = song();
    const std::string xm = write_file("song.xm", tiny_xm());
    const std::vector<std::vector<std::string>> cases = {
        {"render", s},                                         // no -o
        {"render", s, "-o", path("a.wav"), "--loops", "0"},
        {"render", s, "-o", path("a.wav"), "--loops", "2", "--seconds", "3"},
        {"render", s, "-o", path("a.wav"), "--seconds", "0"},
        {"render", s, "-o", path("a.wav"), "--fade", "-1"},
        {"render", s, "-o", path("a.wav"), "--volume", "65"},
        {"render", s, "-o", path("a.wav"), "--rate", "fast"},
        {"render", s, "-o", path("a.wav"), "--start-order", "256"},
        {"render", s, "-o", s},                                // the song is no audio file
        {"play"},
        {"play", s, "--volume", "-1"},
        {"play", s, "--loops", "x"},
        {"play", s, "--start-order", "5"},                     // beyond the song
        {"info"},
        {"info", s, "--yaml"},
        {"check", s, s},
        {"convert", xm, "--card-memory", "2M"},
        {"convert", xm, "-o", xm},
    };
    for (const auto& args : cases) {
        const Result r = run_vek(args);
        std::string shown;
        // Joins the arguments into one string, so a failure message tells which row of the table
        // went wrong.
        for (const std::string& a : args) shown += a + " ";
        EXPECT_EQ(r.status, kExitUsage) << shown << r.err;
        EXPECT_EQ(line_count(r.err), 1u) << shown << r.err;
        // rfind with position 0 can match only at the very start, so this checks a prefix: the
        // reason has to begin with the program's name.
        EXPECT_EQ(r.err.rfind("vek", 0), 0u) << r.err;
    }
    // Only the two inputs may be left. A render or convert that opened its output before it had
    // checked all its arguments would leave a.wav or song.vek's neighbours in this list.
    EXPECT_EQ(files(), (std::vector<std::string>{"song.vek", "song.xm"}));
}

TEST_F(CommandsTest, DamagedAndUnreadableSongsGiveOneLineAndStatusOne) {
    const std::string bad = damaged();
    const std::string missing = path("missing.vek");
    std::vector<uint8_t> xm = tiny_xm();
    // Keeps just the first 100 bytes, so the file exists and starts like an XM but breaks off
    // early.
    xm.resize(100);
    const std::string cut_xm = write_file("cut.xm", xm);
    // Three ways to fail: a header with bad values, a file that does not exist, and a file cut
    // short. The loop variable hides the fixture's song() inside this loop.
    for (const std::string& song : {bad, missing, cut_xm}) {
        const std::vector<std::vector<std::string>> cases = {
            {"render", song, "-o", path("a.wav")}, {"play", song}, {"info", song}, {"info", song, "--json"}};
        for (const auto& args : cases) {
            const Result r = run_vek(args);
            EXPECT_EQ(r.status, kExitFailure) << args[0] << " " << song;
            EXPECT_EQ(line_count(r.err), 1u) << r.err;
            EXPECT_NE(r.err.find(song), std::string::npos) << r.err;  // names the file
            EXPECT_EQ(r.out, "");
        }
    }
    // Convert takes XM input only, so the complaint must be about the kind of file, not about the
    // damaged header fields that the other commands meet.
    const Result vek_to_convert = run_vek({"convert", bad});
    EXPECT_EQ(vek_to_convert.status, kExitFailure);
    EXPECT_NE(vek_to_convert.err.find("not an XM"), std::string::npos) << vek_to_convert.err;
    EXPECT_EQ(run_vek({"convert", cut_xm}).status, kExitFailure);
    // missing.vek was never created and must not appear now, nor may a.wav or a half-converted
    // cut.vek.
    EXPECT_EQ(files(), (std::vector<std::string>{"cut.xm", "damaged.vek"}));
}

TEST_F(CommandsTest, CheckPrintsEveryProblemWithItsPlace) {
    const std::string good = song(), bad = damaged();
    const std::string xm = write_file("tiny.xm", tiny_xm());
    const struct {
        std::string song;
        int status;
        std::vector<std::string> lines;  // each in the output, in order
    } cases[] = {
        {good, kExitSuccess, {good + ": good"}},
        {xm, kExitSuccess, {xm + ": good"}},
        {bad, kExitFailure,
         {bad + ": error: header offset 0xC: channel count 40", bad + ": error: header offset 0x18: initial speed 0",
          bad + ": 2 errors"}},
    };
    for (const auto& c : cases) {
        const Result r = run_vek({"check", c.song});
        EXPECT_EQ(r.status, c.status) << c.song;
        // Each search starts where the previous line was found, which enforces the order. When a
        // line is missing, at becomes npos and the searches after it fail as well, so the first
        // failure reported is the one to read.
        size_t at = 0;
        for (const std::string& line : c.lines) {
            at = r.out.find(line, at);
            EXPECT_NE(at, std::string::npos) << line << "\n" << r.out;
        }
        // The searches alone would let extra output pass. With the count equal, the listed lines
        // are the whole output.
        EXPECT_EQ(line_count(r.out), c.lines.size()) << r.out;
    }
    // A verdict on a song goes to standard output, but a file that cannot be read gives its reason
    // on err.
    const Result missing = run_vek({"check", path("none.vek")});
    EXPECT_EQ(missing.status, kExitFailure);
    EXPECT_EQ(line_count(missing.err), 1u);
}

TEST_F(CommandsTest, InfoJsonIsOneObjectWithTheSongsParts) {
    const std::string vek = song();
    const std::string xm = write_file("tiny.xm", tiny_xm(8));
    // The expected length comes from measure_song and is not written down as a number, so it
    // follows the engine's timing. The duration counts timer input clocks, hence the division by
    // kTimerInputHz to get seconds.
    const double vek_seconds =
        double(measure_song(read_bytes(vek), 0, 1, kLongestSong).duration) / machine::kTimerInputHz;
    const struct {
        std::string song;
        const char* format;
        double channels, orders, rows;
    } cases[] = {{vek, "VEK", 4, 2, 32}, {xm, "XM", 1, 1, 8}};
    // The rows follow from the songs: two orders of 16 rows make 32 for the VEK, and one order of
    // 8 rows makes 8 for the XM.
    for (const auto& c : cases) {
        const Result r = run_vek({"info", c.song, "--json"});
        ASSERT_EQ(r.status, kExitSuccess) << r.err;
        const std::optional<Json> j = JsonReader::parse(r.out);
        // The checks below dereference j and index into its arrays, so the test has to stop here,
        // and at the other ASSERT lines, when a part is absent.
        ASSERT_TRUE(j) << r.out;
        EXPECT_EQ((*j)["format"].text, c.format);
        EXPECT_EQ((*j)["channels"].number, c.channels);
        EXPECT_EQ((*j)["orders"].items.size(), size_t(c.orders));
        ASSERT_FALSE((*j)["patterns"].items.empty());
        EXPECT_TRUE((*j)["patterns"].items[0].has("rows"));
        ASSERT_EQ((*j)["instruments"].items.size(), 1u);
        const Json& ins = (*j)["instruments"].items[0];
        for (const char* key : {"volume_envelope", "panning_envelope", "auto_vibrato", "samples"})
            EXPECT_TRUE(ins.has(key)) << key;
        EXPECT_EQ(ins["samples"].items.size(), 1u);
        EXPECT_EQ((*j)["card_map"].type, Json::Type::Array);
        const Json& length = (*j)["length"];
        EXPECT_EQ(length["rows"].number, c.rows);
        EXPECT_TRUE(length["complete"].boolean);
        if (c.song == vek) {
            EXPECT_NEAR(length["seconds"].number, vek_seconds, 0.001);
        }
    }
    const Result text = run_vek({"info", vek});
    ASSERT_EQ(text.status, kExitSuccess);
    // The readable form carries the same 32 rows; 96 ticks over them is three ticks a row.
    EXPECT_NE(text.out.find("length       0:01.9 (32 rows, 96 ticks)"), std::string::npos) << text.out;
}

TEST_F(CommandsTest, ConvertWritesTheVekFileAndSummarisesWhatItApproximated) {
    const std::vector<uint8_t> xm_bytes = tiny_xm(8, 2);
    const std::string xm = write_file("tune.xm", xm_bytes);
    const Result r = run_vek({"convert", xm});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    // The dropped effect occurs twice but must be reported once with its count. 1048576 bytes is
    // 1024 * 1024, the card memory assumed when --card-memory is not given.
    for (const char* part : {"tune.vek: 1 channel, 1 order, 1 pattern, 1 instrument, 1 sample", "card memory: ",
                             " of 1048576 bytes", "effect E0x dropped (no action in the player) (2 times)"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    const std::vector<uint8_t> vek = read_bytes(path("tune.vek"));
    EXPECT_TRUE(format::check_module(vek).ok());
    EXPECT_EQ(read_bytes(xm), xm_bytes);  // the input is never changed

    // tune.vek exists by now, so convert must refuse and name the option that allows overwriting.
    // Asking for --no-delta as well makes this a different conversion, so the comparison below
    // would show a file that was overwritten in spite of the error.
    const Result again = run_vek({"convert", xm, "--no-delta"});
    EXPECT_EQ(again.status, kExitFailure);
    EXPECT_NE(again.err.find("--force"), std::string::npos);
    EXPECT_EQ(read_bytes(path("tune.vek")), vek);

    const Result forced = run_vek({"convert", xm, "--no-delta", "--force", "--card-memory", "256K"});
    ASSERT_EQ(forced.status, kExitSuccess) << forced.err;
    // The K suffix counts in 1024s: 256 * 1024 = 262144.
    EXPECT_NE(forced.out.find(" of 262144 bytes"), std::string::npos) << forced.out;
    EXPECT_EQ(read_bytes(path("tune.vek"))[0x1A] & 0x04, 0);  // not delta-coded

    // No --force is needed here, because other.vek does not exist yet.
    ASSERT_EQ(run_vek({"convert", xm, "-o", path("other.vek")}).status, kExitSuccess);
    EXPECT_EQ(files(), (std::vector<std::string>{"other.vek", "tune.vek", "tune.xm"}));
}

TEST_F(CommandsTest, AnXmSongRendersAsItsConvertedFileDoes) {
    const std::string xm = write_file("tune.xm", tiny_xm(16));
    ASSERT_EQ(run_vek({"convert", xm}).status, kExitSuccess);
    ASSERT_EQ(run_vek({"render", xm, "-o", path("from_xm.wav")}).status, kExitSuccess);
    ASSERT_EQ(run_vek({"render", path("tune.vek"), "-o", path("from_vek.wav")}).status, kExitSuccess);
    // The two files must agree byte for byte, so rendering an XM directly may not differ in any
    // way from converting it first.
    EXPECT_EQ(read_bytes(path("from_xm.wav")), read_bytes(path("from_vek.wav")));
    // Two silent files would also be equal; this makes sure that the song is heard at the start.
    EXPECT_GT(read_audio(path("from_xm.wav")).rms(0, 4410), 0.01);
}

// Standard input replaced by a pipe for one test.
class PipedInput {
  public:
    // The keys are written before the command runs, so they already wait in the pipe when it first
    // looks. The write end stays open until the destructor, because closing it would give the
    // reader an end of input, which is not the same as no key. If pipe() fails, standard input
    // stays as it was.
    explicit PipedInput(const std::string& keys) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        saved_ = ::dup(STDIN_FILENO);
        ::dup2(fds[0], STDIN_FILENO);
        ::close(fds[0]);
        if (!keys.empty() && ::write(fds[1], keys.data(), keys.size()) < 0) return;
        writer_ = fds[1];
    }
    // Restoring with dup2 also closes the pipe's read end, which by then is held only by
    // descriptor 0.
    ~PipedInput() {
        if (writer_ >= 0) ::close(writer_);
        if (saved_ >= 0) {
            ::dup2(saved_, STDIN_FILENO);
            ::close(saved_);
        }
    }

  private:
    // -1 marks a descriptor that was never opened, so the destructor leaves it alone.
    int saved_ = -1;
    int writer_ = -1;
};

TEST_F(CommandsTest, PlayEndsAtTheSongEndWithLoopsAndOnAKeyWithout) {
    // Eight rows at speed 1 and tempo 255: under a tenth of a second.
    const std::string quick = write_file("quick.vek", format::build_module(tone_spec(8, {0}, 1, 255)));
    {
        // Each PipedInput has its own block, so the real standard input is back before the next
        // one saves it.
        PipedInput input("");  // input that is no terminal and never ends: no key
        const Result r = run_vek({"play", quick, "--loops", "2"});
        EXPECT_EQ(r.status, kExitSuccess) << r.err;
        EXPECT_LE(line_count(r.err), 1u) << r.err;  // at most the note that there is no sound
    }
    {
        // A long song: only the key ends it, after a fade of half a second.
        const std::string long_song = write_file("long.vek", format::build_module(tone_spec(64, {0, 0, 0, 0})));
        // Without --loops the song goes on repeating, so a key that was not noticed would show as
        // a test that hangs.
        PipedInput input("x");
        const Result r = run_vek({"play", long_song});
        EXPECT_EQ(r.status, kExitSuccess) << r.err;
    }
}

TEST(PlayDisplay, MetersTempoAndStatusLine) {
    // The array has room for 32 channels, while the count passed to meter_text says how many are
    // drawn.
    std::array<uint16_t, 32> levels{};
    levels[0] = 32767;  // full
    levels[1] = 32767 / 256;  // -48 dB: the lowest mark
    levels[2] = 0;
    levels[3] = 32767 / 16;  // -24 dB: half way
    levels[4] = 32767;
    // One character for each channel: full, lowest mark, blank for zero, half way, full. A level
    // of 127 still gets a mark, so a quiet channel can be told from a silent one. The last
    // argument chooses block characters over ASCII.
    EXPECT_EQ(meter_text(levels, 5, false), "@. = @");
    EXPECT_EQ(meter_text(levels, 2, true), "\u2588\u2581");

    const struct {
        uint32_t tempo;
    } tempos[] = {{32}, {125}, {150}, {255}};
    // The integer division drops a fraction, as in 2983615 / 255 = 11700, and the way back must
    // still give the exact tempo.
    for (const auto& t : tempos) EXPECT_EQ(tempo_from_tick_period(2983615 / t.tempo), t.tempo);

    PlayStatus st;
    st.seconds = 61.26;
    st.order = 3;
    st.song_length = 7;
    st.row = 12;
    st.pattern_rows = 64;
    st.speed = 6;
    st.tempo = 125;
    st.sync = 0x2A;
    // Seconds are rounded to tenths, 61.26 to 1:01.3, the order is printed as stored, and sync is
    // in hexadecimal. The padding keeps the fields in place as their numbers grow.
    EXPECT_EQ(status_text(st), "1:01.3  order   3/7  row  12/64  speed  6  tempo 125  sync 2A");
}

}  // namespace
}  // namespace vek::cli::test
