// Path splitting and joining as the C runtime does it for DOS names, and
// the mapping of a DOS path to the host's file system.
#pragma once

#include <string>
#include <string_view>

namespace vek::machine {

struct PathParts {
    std::string drive;      // "X:" or empty
    std::string directory;  // up to and including the last '\' or '/'
    std::string base;       // the file name without its last extension
    std::string extension;  // from the last '.' of the file name, or empty
};

// Both '\' and '/' separate directories. Only the last extension is split
// off ("a.b.c" -> base "a.b"); a name that starts with its only dot has no
// extension. Long base names are kept whole: the host has long names.
PathParts split_path(std::string_view name);
// Drive, directory (a '\' added when it lacks a separator), base and the
// extension (a '.' added when it lacks one).
std::string make_path(std::string_view drive, std::string_view directory, std::string_view base,
                      std::string_view extension);
// '\' becomes '/', a leading drive "X:" is dropped; relative paths stay
// relative to the host's current directory.
std::string host_path(std::string_view dos_path);

}  // namespace vek::machine
