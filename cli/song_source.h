// The SONG argument of the `vek` subcommands: a .vek file, checked before it
// can reach the engine, or an XM song converted in memory as if its VEK file
// had been given. Either way the caller gets a VEK image that is safe to
// play from any start order.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "format/xm_to_vek.h"

namespace vek::cli {

enum class SongFormat { Vek, Xm };

struct LoadedSong {
    std::string path;
    SongFormat format = SongFormat::Vek;
    std::vector<uint8_t> file;   // the bytes as read
    std::vector<uint8_t> image;  // the VEK image (the file itself for .vek)
    std::vector<std::string> warnings;  // the checker's
    // For an XM song: what the conversion reported.
    std::optional<format::ConversionResult> conversion;
    std::string song_name;  // from the names trailer, empty when it has none
};

// The file's bytes; a Failure naming the file when it cannot be read.
std::vector<uint8_t> read_song_file(const std::string& path);

// XM by signature, or by the extension .xm when the file is too short or
// damaged to carry the signature.
bool looks_like_xm(const std::string& path, std::span<const uint8_t> bytes);

// Reads, converts (XM) and checks the song. A Failure with one line naming
// the file and what is wrong where when it cannot be played.
LoadedSong load_song_source(const std::string& path, const format::ConvertOptions& options = {});

// The pattern-and-sample header fields every subcommand needs.
uint32_t image_channel_count(std::span<const uint8_t> image);
uint32_t image_song_length(std::span<const uint8_t> image);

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

}  // namespace vek::cli
