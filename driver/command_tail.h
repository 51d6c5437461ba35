// The command tail that DOS would keep for a program started with these
// arguments: each one after a blank, so the tail begins with the blank that
// separated it from the program's name; cut at the 126 characters DOS keeps.
#pragma once

#include <span>
#include <string>

namespace vek::driver {

std::string command_tail_from_arguments(std::span<const char* const> arguments);

}  // namespace vek::driver
