// Every input a fuzz target found a fault with, kept under fuzz/findings
// and replayed through the target's own code: each must now be handled.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "fuzz/inputs.h"

namespace vek::fuzz {
namespace {

const std::filesystem::path kFindings = std::filesystem::path(VEK_SOURCE_DIR) / "fuzz" / "findings";

std::vector<uint8_t> read_finding(const std::string& name) {
    std::ifstream in(kFindings / name, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open fuzz/findings/" << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

enum class Target { Check, Vek, Xm, Info, Lib, Ports, Mix };

struct Finding {
    const char* file;
    Target target;
    const char* fault;  // what the input did before the fix
};

const Finding kFindingsTable[] = {
    {"ports_interrupt_storm.bin", Target::Ports,
     "a timer count of 1 made the machine deliver interrupts back to back for ever (a hang)"},
    {"vek_checker_slow_on_many_bad_rows.vek", Target::Vek,
     "the checker worded every problem of every row, listed or not: seconds for a 70 KB file"},
    {"lib_pitch_reach_without_a_number.xm", Target::Lib,
     "period-mode slides past every limit left the pitch planner's reach with no number (NaN to int)"},
};

std::string run_target(Target target, std::span<const uint8_t> input) {
    switch (target) {
        case Target::Check: return check_input(input);
        case Target::Vek: return vek_input(input);
        case Target::Xm: return xm_input(input);
        case Target::Info: return info_input(input);
        case Target::Lib: return lib_input(input);
        case Target::Ports: return port_input(input);
        case Target::Mix: return mix_input(input);
    }
    return "no such target";
}

TEST(FuzzFindings, EveryKeptInputIsNowHandled) {
    for (const Finding& f : kFindingsTable) {
        SCOPED_TRACE(std::string(f.file) + ": " + f.fault);
        const std::vector<uint8_t> input = read_finding(f.file);
        ASSERT_FALSE(input.empty());
        EXPECT_EQ(run_target(f.target, input), "");
    }
}

// The kept corpus (seeds and what campaigns added) is handled by every
// target that starts from it: a change of the product or of the harness
// that one of them now trips over shows here, not only in a campaign.
TEST(FuzzCorpus, EveryKeptInputIsHandledByItsTargets) {
    const struct {
        const char* folder;
        std::vector<Target> targets;
    } corpora[] = {
        {"vek", {Target::Check, Target::Vek, Target::Info, Target::Lib}},
        {"xm", {Target::Xm, Target::Info, Target::Lib}},
        {"info", {Target::Info}},
        {"lib", {Target::Lib}},
        {"ports", {Target::Ports}},
        {"mix", {Target::Mix}},
    };
    const std::filesystem::path root = std::filesystem::path(VEK_SOURCE_DIR) / "fuzz" / "corpus";
    for (const auto& corpus : corpora) {
        if (!std::filesystem::exists(root / corpus.folder)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(root / corpus.folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<uint8_t> input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            for (const Target t : corpus.targets) {
                SCOPED_TRACE(std::string(corpus.folder) + "/" + entry.path().filename().string());
                EXPECT_EQ(run_target(t, input), "");
            }
        }
    }
}

TEST(FuzzFindings, EveryFileUnderFindingsIsReplayed) {
    std::set<std::string> listed;
    for (const Finding& f : kFindingsTable) listed.insert(f.file);
    for (const auto& entry : std::filesystem::directory_iterator(kFindings))
        EXPECT_TRUE(listed.count(entry.path().filename().string())) << entry.path().filename() << " is not replayed";
}

}  // namespace
}  // namespace vek::fuzz
