/*
 * Turns arguments and M3U lists into lists of song paths, and can shuffle such a list. A named
 * file is taken as it is, while a folder is searched with its subfolders and only files that begin
 * with a VEK or XM signature are kept. Entries of an M3U list are not looked up here, so a missing
 * one shows only when it is opened.
 */
#include "cli/playlist.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>

#include "cli/cli_common.h"
#include "driver/song_file.h"
#include "format/xm_reader.h"

namespace vek::cli {

namespace fs = std::filesystem;

namespace {

// Bytes enough for either signature.
constexpr size_t kSignatureBytes = 64;

}  // namespace

bool is_song_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> head(kSignatureBytes);
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    // Cut to what was read, so that a short file is not judged with the zeros the buffer started
    // with.
    head.resize(size_t(in.gcount()));
    return driver::has_vek_magic(head) || format::has_xm_signature(head);
}

std::vector<std::string> songs_of_arguments(const std::vector<std::string>& arguments, std::ostream& err) {
    std::vector<std::string> songs;
    for (const std::string& a : arguments) {
        std::error_code ec;
        const fs::file_status status = fs::status(a, ec);
        if (ec || !fs::exists(status)) throw Failure(a + ": cannot open: " + std::strerror(ENOENT));
        if (!fs::is_directory(status)) {
            songs.push_back(a);
            continue;
        }
        std::vector<std::string> found;
        for (fs::recursive_directory_iterator it(a, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            // increment sets ec anew, so a failed type check only skips this entry, while an error
            // in the step itself ends the walk with what was found so far.
            if (it->is_regular_file(ec) && is_song_file(it->path().string())) found.push_back(it->path().string());
        }
        // Directory order is not specified. Each folder is sorted by itself, so the order of the
        // arguments stays.
        std::sort(found.begin(), found.end());
        if (found.empty()) err << "vek play: " << a << ": no VEK or XM songs in this folder\n";
        songs.insert(songs.end(), found.begin(), found.end());
    }
    return songs;
}

std::vector<std::string> read_m3u(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw Failure(path + ": cannot open: " + std::strerror(errno));
    const fs::path folder = fs::path(path).parent_path();
    std::vector<std::string> entries;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        line.erase(0, first);
        const fs::path entry(line);
        // For /music/list.m3u the entry a/b.vek becomes /music/a/b.vek; a list named without a
        // folder leaves its entries as they are.
        entries.push_back(entry.is_absolute() || folder.empty() ? entry.string() : (folder / entry).string());
    }
    if (in.bad()) throw Failure(path + ": cannot read: " + std::strerror(errno));
    return entries;
}

// The same seed gives the same order with the same standard library; std::shuffle may differ
// between libraries.
void shuffle_songs(std::vector<std::string>& songs, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::shuffle(songs.begin(), songs.end(), random);
}

}  // namespace vek::cli
