// The `vek` tool: one program, one subcommand per task.
#include <array>
#include <iostream>

#include "cli/cli_common.h"
#include "cli/dump_command.h"

namespace {

// Every subcommand of the tool, in the order `vek --help` lists them.
constexpr std::array<vek::cli::RegisterSubcommand, 1> kSubcommands = {
    vek::cli::register_dump_command,
};

}  // namespace

int main(int argc, char** argv) {
    vek::cli::Streams streams{std::cout, std::cerr};
    const int status = vek::cli::run_tool(kSubcommands, argc, argv, streams);
    std::cout.flush();
    return status;
}
