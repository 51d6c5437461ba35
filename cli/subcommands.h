// Every subcommand of the `vek` tool, by name, in the order `vek --help`
// lists them: the tool itself and the tests that run it whole use this list.
#pragma once

#include <array>

#include "cli/check_command.h"
#include "cli/cli_common.h"
#include "cli/convert_command.h"
#include "cli/dump_command.h"
#include "cli/info_command.h"
#include "cli/play_command.h"
#include "cli/render_command.h"

namespace vek::cli {

inline constexpr std::array<Subcommand, 6> kSubcommands = {{
    {"play", register_play_command},
    {"render", register_render_command},
    {"convert", register_convert_command},
    {"info", register_info_command},
    {"check", register_check_command},
    {"dump", register_dump_command},
}};

}  // namespace vek::cli
