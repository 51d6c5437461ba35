// Real songs: XM files from Debian's game-music packages, fetched once per
// build folder with apt-get download and extracted with dpkg-deb. None when
// the packages cannot be fetched (offline, no apt, or VEK_NO_NETWORK set):
// the tests then skip with the reason.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vek::test {

struct Songs {
    std::vector<std::filesystem::path> files;  // sorted
    std::string problem;                       // why there are none
};

// Fetched on the first call (under a file lock: test processes run side by
// side), then the same list.
const Songs& songs();

}  // namespace vek::test
