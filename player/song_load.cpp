#include "player/song_load.h"

#include <new>

#include "driver/song_file.h"
#include "engine/state_block.h"
#include "format/binary_io.h"
#include "format/module_builder.h"
#include "format/song_file_reader.h"
#include "format/vek_check.h"
#include "format/xm_reader.h"

namespace vek::player {

std::vector<uint8_t> read_song_file(const std::string& path) {
    format::SongFileRead read = format::read_song_file(path);
    if (!read.ok()) {
        // The reader's line names the file; the loader's callers name it themselves.
        std::string why = std::move(read.error);
        if (why.starts_with(path + ": ")) why.erase(0, path.size() + 2);
        throw LoadError(LoadError::Kind::File, why);
    }
    return std::move(read.bytes);
}

bool looks_like_xm(const std::string& path, std::span<const uint8_t> bytes) {
    return format::song_kind(path, bytes) == format::SongKind::Xm;
}

LoadedSong load_song(std::vector<uint8_t> bytes, const std::string& path, const format::ConvertOptions& options,
                     bool strict_format) {
    LoadedSong song;
    song.path = path;
    song.file = std::move(bytes);
    format::CheckReport report;
    try {
        if (looks_like_xm(path, song.file)) {
            song.format = SongFormat::Xm;
            format::ConversionResult converted = format::convert_xm(song.file, options);
            if (!converted.ok()) throw LoadError(LoadError::Kind::Damaged, converted.error);
            song.image = std::move(converted.vek);
            converted.vek.clear();
            song.conversion = std::move(converted);
        } else {
            if (strict_format && !driver::has_vek_magic(song.file))
                throw LoadError(LoadError::Kind::Format,
                                "neither a VEK song (magic 'VEK' and a zero byte) nor an XM song "
                                "(signature \"Extended Module: \")");
            song.image = song.file;
        }
        report = format::check_module(song.image);
    } catch (const std::bad_alloc&) {
        throw LoadError(LoadError::Kind::Memory,
                        std::string("not enough memory to ") + (song.format == SongFormat::Xm ? "convert" : "load") + " it");
    }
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
