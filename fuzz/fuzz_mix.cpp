// Fuzz target: bytes as a register program for the card alone (see inputs.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/finding.h"
#include "fuzz/inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string finding = vek::fuzz::mix_input({data, size});
    if (!finding.empty()) vek::fuzz::report_finding(finding);
    return 0;
}
