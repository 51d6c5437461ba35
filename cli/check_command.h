// `vek check SONG`: the checker's verdict on a song file, every problem with
// its place; exit status 0 for a good file, 1 for one with errors.
#pragma once

#include "cli/cli_common.h"

namespace vek::cli {

void register_check_command(Tool& tool);

}  // namespace vek::cli
