#include "cli/song_source.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "cli/cli_common.h"
#include "driver/song_file.h"
#include "engine/state_block.h"
#include "format/binary_io.h"
#include "format/module_builder.h"
#include "format/vek_check.h"
#include "format/xm_reader.h"

namespace vek::cli {

namespace {

bool has_extension(const std::string& path, std::string_view extension) {
    if (path.size() < extension.size()) return false;
    return std::equal(extension.begin(), extension.end(), path.end() - std::ptrdiff_t(extension.size()),
                      [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); });
}

}  // namespace

std::vector<uint8_t> read_song_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure(path + ": cannot open: " + std::strerror(errno));
    // In blocks, not byte by byte: a song file can be megabytes.
    std::vector<uint8_t> bytes;
    constexpr size_t kBlock = 1 << 16;
    for (;;) {
        const size_t have = bytes.size();
        bytes.resize(have + kBlock);
        in.read(reinterpret_cast<char*>(bytes.data() + have), std::streamsize(kBlock));
        bytes.resize(have + size_t(in.gcount()));
        if (!in) break;
    }
    if (in.bad()) throw Failure(path + ": cannot read: " + std::strerror(errno));
    return bytes;
}

bool looks_like_xm(const std::string& path, std::span<const uint8_t> bytes) {
    if (format::has_xm_signature(bytes)) return true;
    // A file with the VEK magic is a VEK file whatever its name says.
    return !driver::has_vek_magic(bytes) && has_extension(path, ".xm");
}

LoadedSong load_song_source(const std::string& path, const format::ConvertOptions& options) {
    LoadedSong song;
    song.path = path;
    song.file = read_song_file(path);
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
    const format::CheckReport report = format::check_module(song.image);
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

std::string conversion_note(const LoadedSong& song) {
    if (!song.conversion) return {};
    uint64_t made = 0;
    for (const format::Approximation& a : song.conversion->approximations) made += a.count;
    const size_t fitted = song.conversion->fitting_steps.size();
    if (made == 0 && fitted == 0) return {};
    std::string note = song.path + ": converted in memory with " + std::to_string(made) +
                       (made == 1 ? " approximation" : " approximations");
    if (fitted > 0) note += " and " + std::to_string(fitted) + (fitted == 1 ? " change" : " changes") + " to fit the card";
    return note + " (vek convert lists them)";
}

SongRun prepare_song_run(const std::string& command, const std::string& path, const std::string& start_order,
                         const std::string& volume, std::ostream& err) {
    SongRun run;
    run.song = load_song_source(path);
    for (const std::string& w : run.song.warnings) err << "vek " << command << ": " << path << ": warning: " << w << '\n';
    if (const std::string note = conversion_note(run.song); !note.empty()) err << "vek " << command << ": " << note << '\n';
    run.start_order = uint32_t(*read_number(start_order));
    const uint32_t orders = image_song_length(run.song.image);
    if (run.start_order >= orders)
        throw UsageError("--start-order " + start_order + ": the song has orders 0.." + std::to_string(orders - 1));
    run.volume = uint8_t(*read_number(volume));
    return run;
}

}  // namespace vek::cli
