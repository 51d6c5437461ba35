#include <vector>

#include "format/vek_check.h"
#include "format/xm_to_vek.h"
#include "fuzz/inputs.h"
#include "fuzz/short_play.h"

namespace vek::fuzz {

namespace {

struct Converted {
    std::vector<uint8_t> vek;  // empty when the XM was refused
    uint32_t card_bytes_used = 0;
    std::string finding;
};

Converted convert_checked(std::span<const uint8_t> xm, const format::ConvertOptions& options, const char* label) {
    format::ConversionResult result = format::convert_xm(xm, options);
    const std::string converter = std::string("converter (") + label + ")";
    if (!result.ok()) {
        // The converter checks its own output and says so when that fails.
        if (result.error.find("internal error") != std::string::npos) return {{}, 0, converter + ": " + result.error};
        return {};
    }
    // The yes/no walk; the worded one runs only to name what failed.
    if (!format::module_is_good(result.vek))
        return {{}, 0, converter + " wrote a file the checker refuses: " + format::check_module(result.vek).errors.front()};
    return {std::move(result.vek), result.summary.card_bytes_used, {}};
}

// Whether this input is also converted for the small card. That conversion
// takes another path than the first only where the samples do not fit in
// 256 KB (fitting them); otherwise it differs only in storing the samples
// plain, which one input in kSmallCardShare, chosen by its bytes, keeps
// reached. The choice depends on the bytes alone, so a finding replays.
constexpr uint32_t kSmallCardShare = 8;

bool convert_for_small_card(std::span<const uint8_t> xm, const Converted& full) {
    if (full.card_bytes_used > format::card_memory_bytes(format::CardMemory::k256K)) return true;
    uint32_t hash = 2166136261u;  // FNV-1a of the last bytes, which mutations reach as often as any
    for (size_t i = xm.size() > 64 ? xm.size() - 64 : 0; i < xm.size(); ++i) hash = (hash ^ xm[i]) * 16777619u;
    return hash % kSmallCardShare == 0;
}

}  // namespace

std::string xm_input(std::span<const uint8_t> file) {
    Converted full = convert_checked(file, {format::CardMemory::k1M, true}, "1M, delta");
    if (!full.finding.empty()) return full.finding;
    if (full.vek.empty()) return {};
    if (convert_for_small_card(file, full)) {
        const Converted small = convert_checked(file, {format::CardMemory::k256K, false}, "256K");
        if (!small.finding.empty()) return small.finding;
    }
    const std::string finding = play_short(full.vek, 0);
    return finding.empty() ? finding : "converted XM file: " + finding;
}

}  // namespace vek::fuzz
