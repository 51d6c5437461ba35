/*
 * Joins the arguments into one tail: "song" and "x" give " song x", and no arguments give an empty
 * string.
 */
#include "driver/command_tail.h"

#include "machine/memory_layout.h"

namespace vek::driver {

std::string command_tail_from_arguments(std::span<const char* const> arguments) {
    std::string tail;
    for (const char* argument : arguments) {
        tail += ' ';
        tail += argument;
    }
    if (tail.size() > machine::layout::kMaxCommandTail) tail.resize(machine::layout::kMaxCommandTail);
    return tail;
}

}  // namespace vek::driver
