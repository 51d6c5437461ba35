// The `vek` tool: one program, one subcommand per task.
#include <iostream>

#include "cli/subcommands.h"

int main(int argc, char** argv) {
    vek::cli::Streams streams{std::cout, std::cerr};
    const int status = vek::cli::run_tool(vek::cli::kSubcommands, argc, argv, streams);
    std::cout.flush();
    return status;
}
