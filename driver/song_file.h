// Songs from the host's file system for the `vek` tool: the file's bytes as
// a VEK image, checked before they reach the engine.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vek::driver {

// A song that cannot be read or played; what() is one line naming the file
// and what is wrong where.
class SongError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct SongImage {
    std::vector<uint8_t> bytes;         // the VEK image
    std::vector<std::string> warnings;  // the checker's, for the user to see
};

// Reads a .vek file, or converts an XM one (named .xm or signed as XM), and
// checks the image; a SongError when the file cannot be read or converted or
// the checker finds an error.
SongImage load_song(const std::string& path);

// The checker's verdict on an image with the VEK magic: the first error as
// one line, or an empty string when the image is safe to play.
std::string first_check_error(std::span<const uint8_t> image);

// True when the image begins with the VEK magic.
bool has_vek_magic(std::span<const uint8_t> image);

}  // namespace vek::driver
