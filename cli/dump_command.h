// `vek dump SONG`: what the engine computes, tick by tick.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_common.h"

namespace vek::cli {

void register_dump_command(Tool& tool);

// "1,3,5-8" (channels numbered from 1) as 0-based channel indices, ascending
// and without repeats; a UsageError when a part is not a channel number or a
// channel lies beyond channel_count.
std::vector<uint32_t> parse_channel_list(const std::string& list, uint32_t channel_count);

}  // namespace vek::cli
