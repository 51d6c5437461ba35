// `vek convert song.xm [-o song.vek]`: writes the VEK file of an XM song and
// a short summary of what went in and what had to be approximated.
#pragma once

#include <string>

#include "cli/cli_common.h"
#include "format/xm_to_vek.h"

namespace vek::cli {

void register_convert_command(Tool& tool);

// The summary printed after a conversion: counts, card memory, and every
// approximation and fitting step, one a line.
std::string conversion_summary(const std::string& output, const format::ConversionResult& result);

}  // namespace vek::cli
