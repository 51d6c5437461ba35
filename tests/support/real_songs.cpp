/*
 * Downloads a fixed list of packages, unpacks them into the build folder and lists the XM files
 * found there. Marker files carry the state between processes: one per unpacked package, and one
 * whose age holds back new attempts after a failure. Songs from packages that did arrive are still
 * listed when others are missing; the problem text is set only when there are none.
 */
#include "support/real_songs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

namespace vek::test {

namespace {

namespace fs = std::filesystem;

const char* const kPackages[] = {"vor", "njam-data", "solarwolf", "vodovod", "gemdropx", "ballz-data",
                                 "criticalmass-data", "fb-music-high"};

// Keeps the shell from splitting a path at spaces; the path itself must hold no single quote.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Fetches and extracts the packages once per build folder. Test processes
// may run side by side, so the work is done under a file lock.
Songs fetch_songs() {
    const fs::path root = fs::path(VEK_BINARY_DIR) / "xm-songs";
    fs::create_directories(root / "debs");
    fs::create_directories(root / "files");
    const int lock = ::open((root / "lock").c_str(), O_CREAT | O_RDWR, 0644);
    // Waits until another process has finished; its markers then let this one skip the work.
    // Closing the descriptor releases the lock.
    if (lock >= 0) ::flock(lock, LOCK_EX);

    Songs songs;
    std::vector<std::string> missing;
    // After a failed fetch the test processes of the next minutes do not
    // try again (each would wait for the network's timeouts).
    const fs::path failed = root / "fetch-failed";
    const bool failed_lately =
        fs::exists(failed) && fs::last_write_time(failed) > fs::file_time_type::clock::now() - std::chrono::minutes(10);
    const bool offline = std::getenv("VEK_NO_NETWORK") != nullptr || failed_lately;
    for (const char* package : kPackages) {
        const fs::path done = root / (std::string(package) + ".done");
        if (fs::exists(done)) continue;
        if (offline) {
            missing.push_back(package);
            continue;
        }
        const std::string get = "cd " + quoted(root / "debs") +
                                " && apt-get download -q -o Acquire::Retries=0 -o Acquire::http::Timeout=20 " +
                                package + " >/dev/null 2>&1";
        bool ok = std::system(get.c_str()) == 0;
        if (ok) {
            for (const auto& deb : fs::directory_iterator(root / "debs")) {
                const std::string name = deb.path().filename().string();
                // The folder collects the files of all packages. The underscore ends the package
                // name in a .deb file name, so "vor" does not also match a longer name that starts
                // with it.
                if (name.rfind(std::string(package) + "_", 0) != 0) continue;
                const std::string extract = "dpkg-deb -x " + quoted(deb.path()) + " " + quoted(root / "files");
                ok = ok && std::system(extract.c_str()) == 0;
            }
        }
        if (ok) std::ofstream(done.string()) << "extracted\n";
        else missing.push_back(package);
    }
    // Not written when offline: each skipped run would otherwise renew the file's time and stretch
    // the ten minutes without end.
    if (!missing.empty() && !offline) std::ofstream(failed.string()) << "apt-get download failed\n";
    if (lock >= 0) ::close(lock);

    for (const auto& entry : fs::recursive_directory_iterator(root / "files")) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (entry.is_regular_file() && ext == ".xm") songs.files.push_back(entry.path());
    }
    // Directory iteration has no fixed order; sorting gives every run the same list.
    std::sort(songs.files.begin(), songs.files.end());
    if (songs.files.empty()) {
        songs.problem = "no XM songs: could not fetch";
        for (const std::string& m : missing) songs.problem += " " + m;
        songs.problem += " (offline, apt not usable here, or VEK_NO_NETWORK set)";
    }
    return songs;
}

}  // namespace

const Songs& songs() {
    static const Songs s = fetch_songs();
    return s;
}


}  // namespace vek::test
