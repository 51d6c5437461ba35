// Files that must not outlive an early end of the process: the temporary
// files of outputs still being written. Their owners register them while
// they exist; the handlers of the ending signals and the exit hook remove
// whatever is registered (a normal end finds nothing left there, since the
// owners removed or committed their files and dropped them).
#pragma once

#include <string>

namespace vek::machine::removal_on_exit {

// A slot for the path, or -1 when every slot is taken (the file is then
// only removed by its owner).
int add(const std::string& path);
void drop(int slot);

// Unlinks every registered path. Only async-signal-safe calls: for the
// signal handlers.
void remove_all_now();

}  // namespace vek::machine::removal_on_exit
