// The SONG argument of the `vek` subcommands: the song loaded as the
// library loads it (player/song_load.h), with failures as one line naming
// the file.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "player/song_load.h"

namespace vek::cli {

using player::image_channel_count;
using player::image_song_length;
using player::LoadedSong;
using player::looks_like_xm;
using player::SongFormat;

// The file's bytes; a Failure naming the file when it cannot be read.
std::vector<uint8_t> read_song_file(const std::string& path);

// Reads, converts (XM) and checks the song. A Failure with one line naming
// the file and what is wrong where when it cannot be played.
LoadedSong load_song_source(const std::string& path, const format::ConvertOptions& options = {});

// For an XM song whose conversion approximated anything: one line naming
// the file and how many approximations (and card-fitting changes) it made;
// empty otherwise.
std::string conversion_note(const LoadedSong& song);

// A song loaded for play or render with the options both share: the checker's
// warnings go to err behind "vek COMMAND: SONG: warning: ", the start order
// must name an order of the song (a UsageError otherwise).
struct SongRun {
    LoadedSong song;
    uint32_t start_order = 0;
    uint8_t volume = 64;
};
SongRun prepare_song_run(const std::string& command, const std::string& path, const std::string& start_order,
                         const std::string& volume, std::ostream& err);
// The same for a song loaded already (from `path`).
SongRun prepare_song_run(const std::string& command, LoadedSong song, const std::string& path,
                         const std::string& start_order, const std::string& volume, std::ostream& err);

}  // namespace vek::cli
