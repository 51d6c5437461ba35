// The `vek` tool: one program, one subcommand per task.
#include <array>
#include <iostream>

#include "cli/cli_common.h"
#include "cli/check_command.h"
#include "cli/convert_command.h"
#include "cli/dump_command.h"
#include "cli/info_command.h"
#include "cli/play_command.h"
#include "cli/render_command.h"

namespace {

// Every subcommand of the tool, in the order `vek --help` lists them.
constexpr std::array<vek::cli::RegisterSubcommand, 6> kSubcommands = {
    vek::cli::register_play_command,    vek::cli::register_render_command, vek::cli::register_convert_command,
    vek::cli::register_info_command,    vek::cli::register_check_command,  vek::cli::register_dump_command,
};

}  // namespace

int main(int argc, char** argv) {
    vek::cli::Streams streams{std::cout, std::cerr};
    const int status = vek::cli::run_tool(kSubcommands, argc, argv, streams);
    std::cout.flush();
    return status;
}
