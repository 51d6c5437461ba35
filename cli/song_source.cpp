#include "cli/song_source.h"

#include "cli/cli_common.h"

namespace vek::cli {

std::vector<uint8_t> read_song_file(const std::string& path) {
    try {
        return player::read_song_file(path);
    } catch (const player::LoadError& e) {
        throw Failure(path + ": " + e.what());
    }
}

LoadedSong load_song_source(const std::string& path, const format::ConvertOptions& options) {
    try {
        return player::load_song_file(path, options);
    } catch (const player::LoadError& e) {
        throw Failure(path + ": " + e.what());
    }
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
