// The list of songs `vek play` plays in a row: the files named, the song
// files found in the folders named (by their content, not their names), the
// entries of M3U playlists, shuffled when asked.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace vek::cli {

// True when the file begins as a VEK or an XM song does.
bool is_song_file(const std::string& path);

// The songs of the arguments in order: a file as it is named (whatever it
// holds: reading it tells), a folder as the song files below it, sorted by
// path. A folder without songs is told on err; a missing path is a Failure.
std::vector<std::string> songs_of_arguments(const std::vector<std::string>& arguments, std::ostream& err);

// The entries of an M3U playlist: one path a line, '#' lines and blank
// lines skipped, relative paths taken from the playlist's folder (a
// Windows line end is allowed). A Failure when it cannot be read.
std::vector<std::string> read_m3u(const std::string& path);

// The list in an order of the seed's choosing (the same seed, the same order).
void shuffle_songs(std::vector<std::string>& songs, uint64_t seed);

}  // namespace vek::cli
