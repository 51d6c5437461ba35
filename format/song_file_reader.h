// Reads a song file from the world into memory, no more of it than a song
// of its kind can be: the kind is told by the first bytes (and the name),
// the size is checked before the contents are allocated (for a regular
// file its length, for a pipe or device as it reads).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "format/input_limits.h"

namespace vek::format {

struct SongFileRead {
    std::vector<uint8_t> bytes;
    SongKind kind = SongKind::Vek;
    std::string error;  // one line naming the file when the read failed
    // The file could be read but is larger than a song of its kind can be:
    // a verdict on the file, not a failure to read it.
    bool too_large = false;

    bool ok() const { return error.empty(); }
};

// XM by signature, or by the extension .xm when the file is too short or
// damaged to carry the signature (a file with the VEK magic is a VEK file
// whatever its name says).
SongKind song_kind(const std::string& path, std::span<const uint8_t> head);

// True when the bytes begin with the VEK magic 'V', 'E', 'K', 0.
bool has_vek_magic(std::span<const uint8_t> bytes);

SongFileRead read_song_file(const std::string& path);

}  // namespace vek::format
