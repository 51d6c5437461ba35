// Every input a fuzz target found a fault with, kept under fuzz/findings
// and replayed through the target's own code: each must now be handled.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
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

enum class Target { Check, Vek, Xm, Info, Ports, Mix };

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
};

TEST(FuzzFindings, EveryKeptInputIsNowHandled) {
    for (const Finding& f : kFindingsTable) {
        SCOPED_TRACE(std::string(f.file) + ": " + f.fault);
        const std::vector<uint8_t> input = read_finding(f.file);
        ASSERT_FALSE(input.empty());
        std::string finding;
        switch (f.target) {
            case Target::Check: finding = check_input(input); break;
            case Target::Vek: finding = vek_input(input); break;
            case Target::Xm: finding = xm_input(input); break;
            case Target::Info: finding = info_input(input); break;
            case Target::Ports: finding = port_input(input); break;
            case Target::Mix: finding = mix_input(input); break;
        }
        EXPECT_EQ(finding, "");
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
