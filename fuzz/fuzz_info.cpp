// Fuzz target: bytes as a file for `vek info` (see inputs.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/finding.h"
#include "fuzz/inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string finding = vek::fuzz::info_input({data, size});
    if (!finding.empty()) vek::fuzz::report_finding(finding);
    return 0;
}
