// `vek check` says "good" exactly when the players take the file: render,
// dump, info and the example player, on the damaged-file corpus (the fuzz
// seeds and findings, cut and padded) and at the size limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_commands/cli_fixture.h"
#include "driver/scripted_run.h"
#include "format/input_limits.h"

namespace vek::cli::test {
namespace {

// Songs go, as files on disk, through check and through the commands and the player that would
// open them, and every answer is reduced to yes or no. expect_agreement takes check's answer as
// the reference and tallies songs by it, so that the corpus test can demand enough of both
// answers. Agreement alone does not tell which answer is right, so the size-limit and
// endless-stream tests also pin statuses and messages.
struct Verdicts {
    bool check, render, dump, info;
    std::optional<bool> vekplay;  // VEK files only: the example player opens NAME.vek
};

class CheckAgreement : public CommandTest {
  protected:
    Verdicts judge(const std::string& file, bool vek) {
        Verdicts v{};
        v.check = run_vek({"check", file}).status == 0;
        // Every call renders to the same out.wav, hence --force; a twentieth of a second is
        // enough, since only the exit status counts.
        v.render = run_vek({"render", file, "-o", path("out.wav"), "--seconds", "0.05", "--force"}).status == 0;
        v.dump = run_vek({"dump", file, "--ticks", "2"}).status == 0;
        const Result info = run_vek({"info", file});
        // A zero status is not enough here: output that gives the length as not known counts as a
        // refusal.
        v.info = info.status == 0 && info.out.find("length       not known") == std::string::npos;
        if (vek) {
            driver::ScriptedRun run;
            run.command_tail = " " + file;
            run.environment = {"ULTRASND=none"};
            // The key arrives after kTimerInputHz / 20 ticks, 0.05 s of virtual time; the verdict
            // below rests on the console text alone.
            run.keys.push_back({machine::kTimerInputHz / 20, 'q'});
            v.vekplay = driver::run_vekplay_scripted(run).console.find("playing module...") != std::string::npos;
        }
        return v;
    }

    // The song's file name is fixed per kind, so each call overwrites the song before it, and
    // song.vek keeps the latest one for tests that look at it afterwards.
    void expect_agreement(const std::string& label, const std::vector<uint8_t>& bytes, bool vek) {
        const std::string file = write_file(vek ? "song.vek" : "song.xm", bytes);
        const Verdicts v = judge(file, vek);
        EXPECT_EQ(v.render, v.check) << label;
        EXPECT_EQ(v.dump, v.check) << label;
        EXPECT_EQ(v.info, v.check) << label;
        if (v.vekplay) {
            EXPECT_EQ(*v.vekplay, v.check) << label;
        }
        ++(v.check ? good_ : bad_);
    }

    int good_ = 0, bad_ = 0;
};

std::vector<fs::path> corpus_files() {
    std::vector<fs::path> files;
    for (const char* folder : {"fuzz/corpus/vek", "fuzz/corpus/xm", "fuzz/findings"}) {
        for (const auto& e : fs::directory_iterator(fs::path(VEK_SOURCE_DIR) / folder)) {
            const std::string ext = e.path().extension().string();
            if (ext == ".vek" || ext == ".xm") files.push_back(e.path());
        }
    }
    // Directory iteration has no specified order; sorting makes failures appear in the same order
    // on each run.
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(CheckAgreement, CheckAndThePlayersTakeTheSameFilesOfTheCorpus) {
    for (const fs::path& p : corpus_files()) {
        const std::vector<uint8_t> whole = read_bytes(p);
        const bool vek = p.extension() == ".vek";
        const std::string name = p.filename().string();
        expect_agreement(name, whole, vek);
        // Damage: cut at the header's end, in the middle and by the last
        // byte; garbage behind the song.
        for (size_t cut : {size_t(0x74F), whole.size() / 2, whole.size() - 1}) {
            // Skips cuts that would not shorten the file: a song of 1000 bytes is cut to 500 and
            // 999, not to 0x74F (1871). For an empty file, size() - 1 wraps to the largest size_t
            // and is skipped here too.
            if (cut >= whole.size()) continue;
            expect_agreement(name + " cut to " + std::to_string(cut),
                             std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(cut)), vek);
        }
        std::vector<uint8_t> padded = whole;
        padded.resize(whole.size() + 4096, 0xEE);
        expect_agreement(name + " padded", padded, vek);
    }
    // The corpus has both kinds, or the test shows nothing.
    EXPECT_GT(good_, 10);
    EXPECT_GT(bad_, 10);
}

TEST_F(CheckAgreement, AVekAtTheSizeLimitIsTakenByAllAndOneByteMoreByNone) {
    std::vector<uint8_t> song = format::build_module(tone_spec());
    song.resize(format::kLargestVekFile, 0);
    expect_agreement("at the limit", song, true);
    // The agreement above would also hold if all refused the song, so acceptance is checked by
    // itself.
    EXPECT_TRUE(run_vek({"check", path("song.vek")}).status == 0);
    song.push_back(0);
    expect_agreement("one byte over", song, true);
    // Reads the song.vek that the last expect_agreement wrote, one byte over the limit.
    const Result over = run_vek({"check", path("song.vek")});
    // Told as every verdict of check is: located lines on standard output.
    EXPECT_EQ(over.status, kExitFailure);
    EXPECT_EQ(over.out.find(path("song.vek") + ": error: " + std::to_string(format::kLargestVekFile + 1) +
                            " bytes, larger than the " + std::to_string(format::kLargestVekFile) + " bytes"),
              0u)
        << over.out;
    EXPECT_NE(over.out.find(path("song.vek") + ": 1 error\n"), std::string::npos) << over.out;
    EXPECT_EQ(over.err, "");
}

TEST_F(CheckAgreement, AnEndlessStreamIsAVerdictOfCheckAsAFileTooLargeIs) {
    // The device has no length to report, so the message says "more than" the limit where a
    // regular file's gives its exact size.
    const Result endless = run_vek({"check", "/dev/zero"});
    EXPECT_EQ(endless.status, kExitFailure);
    EXPECT_EQ(endless.out, "/dev/zero: error: more than " + std::to_string(format::kLargestVekFile) + " bytes, larger than the " +
                               std::to_string(format::kLargestVekFile) +
                               " bytes a VEK song can have (what the machine's memory holds)\n/dev/zero: 1 error\n");
    EXPECT_EQ(endless.err, "");
}

}  // namespace
}  // namespace vek::cli::test
