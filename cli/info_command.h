// `vek info SONG [--json]`: what is in a VEK (or XM) file, and how long the
// song plays once through.
#pragma once

#include "cli/cli_common.h"

namespace vek::cli {

void register_info_command(Tool& tool);

}  // namespace vek::cli
