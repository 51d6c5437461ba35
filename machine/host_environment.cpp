/*
 * Copies the process's environment strings in order, skipping empty ones; a null table gives none.
 */
#include <unistd.h>

#include "machine/machine.h"

namespace vek::machine {

std::vector<std::string> host_environment() {
    std::vector<std::string> strings;
    for (char** entry = ::environ; entry && *entry; ++entry) {
        if (**entry) strings.emplace_back(*entry);
    }
    return strings;
}

}  // namespace vek::machine
