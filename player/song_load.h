// A song from the world, made ready for the engine: a .vek file, checked
// before it can reach the engine, or an XM song converted in memory as if
// its VEK file had been given. Either way the result is a VEK image that is
// safe to play from any start order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "format/xm_to_vek.h"

namespace vek::player {

enum class SongFormat { Vek, Xm };

struct LoadedSong {
    std::string path;  // empty for a song from memory
    SongFormat format = SongFormat::Vek;
    std::vector<uint8_t> file;   // the bytes as read
    std::vector<uint8_t> image;  // the VEK image (the file itself for .vek)
    std::vector<std::string> warnings;  // the checker's
    // For an XM song: what the conversion reported.
    std::optional<format::ConversionResult> conversion;
    std::string song_name;  // from the names trailer, empty when it has none
};

// Why a song cannot be played. The message is one line naming what is wrong
// and where, without the file's name.
class LoadError : public std::runtime_error {
  public:
    enum class Kind {
        File,     // cannot be opened or read
        Format,   // neither VEK nor XM
        Damaged,  // the checker or the XM reader refuses it
    };
    LoadError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// The file's bytes; LoadError (File) when it cannot be read.
std::vector<uint8_t> read_song_file(const std::string& path);

// XM by signature, or by the extension .xm when the file is too short or
// damaged to carry the signature.
bool looks_like_xm(const std::string& path, std::span<const uint8_t> bytes);

// Converts (XM) and checks the song. A file that is neither XM (by
// looks_like_xm on the path) nor carries the VEK magic is taken as VEK, so
// the checker names what is wrong, unless strict_format is set: it is then a
// Format error.
LoadedSong load_song(std::vector<uint8_t> bytes, const std::string& path, const format::ConvertOptions& options = {},
                     bool strict_format = false);

// Reads the file and loads it.
LoadedSong load_song_file(const std::string& path, const format::ConvertOptions& options = {});

// The header fields every user of a loaded image needs.
uint32_t image_channel_count(std::span<const uint8_t> image);
uint32_t image_song_length(std::span<const uint8_t> image);

}  // namespace vek::player
