/*
 * Turns a path or a block of bytes into a checked VEK image. The bytes are sorted into XM or VEK
 * by signature, magic and file name; XM is converted first, and then both kinds pass the same
 * checker. Refusals leave as LoadError, so a LoadedSong is returned only once its image has
 * passed.
 */
#include "player/song_load.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

#include "driver/song_file.h"
#include "engine/state_block.h"
#include "format/binary_io.h"
#include "format/module_builder.h"
#include "format/vek_check.h"
#include "format/xm_reader.h"

namespace vek::player {

namespace {

bool has_extension(const std::string& path, std::string_view extension) {
    // A path shorter than the extension would put the start of the comparison before the path's
    // first character.
    if (path.size() < extension.size()) return false;
    return std::equal(extension.begin(), extension.end(), path.end() - std::ptrdiff_t(extension.size()),
                      [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); });
}

}  // namespace

std::vector<uint8_t> read_song_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw LoadError(LoadError::Kind::File, std::string("cannot open: ") + std::strerror(errno));
    // In blocks, not byte by byte: a song file can be megabytes.
    std::vector<uint8_t> bytes;
    constexpr size_t kBlock = 1 << 16;
    // Each pass grows the vector by a block and cuts it back to what arrived: 70000 bytes come as
    // 65536 and then 4464, and that short read ends the loop. A file of exactly 65536 bytes takes
    // a second pass that adds nothing.
    for (;;) {
        const size_t have = bytes.size();
        bytes.resize(have + kBlock);
        in.read(reinterpret_cast<char*>(bytes.data() + have), std::streamsize(kBlock));
        bytes.resize(have + size_t(in.gcount()));
        if (!in) break;
    }
    // Reaching the end also leaves the stream failed, so only the bad bit tells a read error from
    // a normal end.
    if (in.bad()) throw LoadError(LoadError::Kind::File, std::string("cannot read: ") + std::strerror(errno));
    return bytes;
}

bool looks_like_xm(const std::string& path, std::span<const uint8_t> bytes) {
    if (format::has_xm_signature(bytes)) return true;
    // A file with the VEK magic is a VEK file whatever its name says.
    return !driver::has_vek_magic(bytes) && has_extension(path, ".xm");
}

LoadedSong load_song(std::vector<uint8_t> bytes, const std::string& path, const format::ConvertOptions& options,
                     bool strict_format) {
    LoadedSong song;
    song.path = path;
    song.file = std::move(bytes);
    if (looks_like_xm(path, song.file)) {
        song.format = SongFormat::Xm;
        format::ConversionResult converted = format::convert_xm(song.file, options);
        if (!converted.ok()) throw LoadError(LoadError::Kind::Damaged, converted.error);
        // The image is moved out before the result is stored, so song.conversion keeps its report
        // with an empty vek.
        song.image = std::move(converted.vek);
        converted.vek.clear();
        song.conversion = std::move(converted);
    } else {
        if (strict_format && !driver::has_vek_magic(song.file))
            throw LoadError(LoadError::Kind::Format,
                            "neither a VEK song (magic 'VEK' and a zero byte) nor an XM song "
                            "(signature \"Extended Module: \")");
        // A copy, since file keeps the bytes as read.
        song.image = song.file;
    }
    const format::CheckReport report = format::check_module(song.image);
    // Only the checker's first error reaches the caller.
    if (!report.ok()) throw LoadError(LoadError::Kind::Damaged, report.errors.front());
    song.warnings = report.warnings;
    if (const std::optional<format::Names> names = format::read_names_trailer(song.image)) {
        song.song_name = names->song_name;
    }
    return song;
}

LoadedSong load_song_file(const std::string& path, const format::ConvertOptions& options) {
    return load_song(read_song_file(path), path, options);
}

uint32_t image_channel_count(std::span<const uint8_t> image) {
    return format::read_u32le(image, offsetof(engine::ModuleHeader, channel_count));
}

uint32_t image_song_length(std::span<const uint8_t> image) {
    return format::read_u32le(image, offsetof(engine::ModuleHeader, song_length));
}

}  // namespace vek::player
