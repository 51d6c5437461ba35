/*
 * Plays files the checker accepts and returns any finding as text; a refused file also gives an
 * empty string.
 */
#include <cstddef>

#include "engine/state_block.h"
#include "format/vek_check.h"
#include "fuzz/inputs.h"
#include "fuzz/short_play.h"

namespace vek::fuzz {

std::string vek_input(std::span<const uint8_t> file) {
    if (!format::module_is_good(file)) return {};
    // A byte of the input itself picks the order, 0 to 255, so the file alone determines it.
    const uint32_t start_order = file[offsetof(engine::ModuleHeader, unused_1b)];
    const std::string finding = play_short(file, start_order);
    return finding.empty() ? finding : "accepted VEK file: " + finding;
}

}  // namespace vek::fuzz
