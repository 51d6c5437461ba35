#include "cli/song_source.h"

#include <new>

#include "cli/cli_common.h"
#include "engine/state_block.h"
#include "format/binary_io.h"
#include "format/module_builder.h"
#include "format/song_file_reader.h"
#include "format/vek_check.h"
#include "format/xm_reader.h"

namespace vek::cli {

std::vector<uint8_t> read_song_file(const std::string& path) {
    format::SongFileRead read = format::read_song_file(path);
    if (!read.ok()) throw Failure(read.error);
    return std::move(read.bytes);
}

bool looks_like_xm(const std::string& path, std::span<const uint8_t> bytes) {
    return format::song_kind(path, bytes) == format::SongKind::Xm;
}

LoadedSong load_song_source(const std::string& path, const format::ConvertOptions& options) {
    LoadedSong song;
    song.path = path;
    song.file = read_song_file(path);
    format::CheckReport report;
    try {
        if (looks_like_xm(path, song.file)) {
            song.format = SongFormat::Xm;
            format::ConversionResult converted = format::convert_xm(song.file, options);
            if (!converted.ok()) throw Failure(path + ": " + converted.error);
            song.image = std::move(converted.vek);
            converted.vek.clear();
            song.conversion = std::move(converted);
        } else {
            song.image = song.file;
        }
        report = format::check_module(song.image);
    } catch (const std::bad_alloc&) {
        throw Failure(path + ": not enough memory to " + (song.format == SongFormat::Xm ? "convert" : "load") + " it");
    }
    if (!report.ok()) throw Failure(path + ": " + report.errors.front());
    song.warnings = report.warnings;
    if (const std::optional<format::Names> names = format::read_names_trailer(song.image)) {
        song.song_name = names->song_name;
    }
    return song;
}

uint32_t image_channel_count(std::span<const uint8_t> image) {
    return format::read_u32le(image, offsetof(engine::ModuleHeader, channel_count));
}

uint32_t image_song_length(std::span<const uint8_t> image) {
    return format::read_u32le(image, offsetof(engine::ModuleHeader, song_length));
}

SongRun prepare_song_run(const std::string& command, const std::string& path, const std::string& start_order,
                         const std::string& volume, std::ostream& err) {
    SongRun run;
    run.song = load_song_source(path);
    for (const std::string& w : run.song.warnings) err << "vek " << command << ": " << path << ": warning: " << w << '\n';
    run.start_order = uint32_t(*read_number(start_order));
    const uint32_t orders = image_song_length(run.song.image);
    if (run.start_order >= orders)
        throw UsageError("--start-order " + start_order + ": the song has orders 0.." + std::to_string(orders - 1));
    run.volume = uint8_t(*read_number(volume));
    return run;
}

}  // namespace vek::cli
