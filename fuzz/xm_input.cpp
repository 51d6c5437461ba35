#include <vector>

#include "format/vek_check.h"
#include "format/xm_to_vek.h"
#include "fuzz/inputs.h"
#include "fuzz/short_play.h"

namespace vek::fuzz {

namespace {

struct Converted {
    std::vector<uint8_t> vek;  // empty when the XM was refused
    std::string finding;
};

Converted convert_checked(std::span<const uint8_t> xm, const format::ConvertOptions& options, const char* label) {
    format::ConversionResult result = format::convert_xm(xm, options);
    const std::string converter = std::string("converter (") + label + ")";
    if (!result.ok()) {
        // The converter checks its own output and says so when that fails.
        if (result.error.find("internal error") != std::string::npos) return {{}, converter + ": " + result.error};
        return {};
    }
    const format::CheckReport check = format::check_module(result.vek);
    if (!check.ok()) return {{}, converter + " wrote a file the checker refuses: " + check.errors.front()};
    return {std::move(result.vek), {}};
}

}  // namespace

std::string xm_input(std::span<const uint8_t> file) {
    Converted full = convert_checked(file, {format::CardMemory::k1M, true}, "1M, delta");
    if (!full.finding.empty()) return full.finding;
    if (full.vek.empty()) return {};
    const Converted small = convert_checked(file, {format::CardMemory::k256K, false}, "256K");
    if (!small.finding.empty()) return small.finding;
    const std::string finding = play_short(full.vek, 0);
    return finding.empty() ? finding : "converted XM file: " + finding;
}

}  // namespace vek::fuzz
