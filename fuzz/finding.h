// How a fuzz target reports a finding: one line on standard error, then an
// abort, which libFuzzer records as a crash and saves the input for.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vek::fuzz {

[[noreturn]] inline void report_finding(const std::string& what) {
    std::fprintf(stderr, "FINDING: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace vek::fuzz
