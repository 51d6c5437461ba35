/*
 * Loads songs and readies them for a command. A LoadError from the player becomes a Failure naming
 * the path, warnings and the conversion note go to err, and the start order and volume texts
 * become numbers. The prepare_song_run() that takes a path loads the song and passes it to the
 * other.
 */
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

std::string conversion_note(const LoadedSong& song) {
    if (!song.conversion) return {};
    uint64_t made = 0;
    // An entry can stand for several approximations, so their counts are summed; each fitting step
    // counts as one.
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
    return prepare_song_run(command, load_song_source(path), path, start_order, volume, err);
}

// Takes the song by value: a freshly loaded one is moved in, while a const one shared between
// render jobs is copied and stays as it was.
SongRun prepare_song_run(const std::string& command, LoadedSong song, const std::string& path,
                         const std::string& start_order, const std::string& volume, std::ostream& err) {
    SongRun run;
    run.song = std::move(song);
    for (const std::string& w : run.song.warnings) err << "vek " << command << ": " << path << ": warning: " << w << '\n';
    if (const std::string note = conversion_note(run.song); !note.empty()) err << "vek " << command << ": " << note << '\n';
    // Read without a test, so both texts must already be valid numbers.
    run.start_order = uint32_t(*read_number(start_order));
    const uint32_t orders = image_song_length(run.song.image);
    // Orders count from 0: a song with 20 accepts 0..19.
    if (run.start_order >= orders)
        throw UsageError("--start-order " + start_order + ": the song has orders 0.." + std::to_string(orders - 1));
    run.volume = uint8_t(*read_number(volume));
    return run;
}

}  // namespace vek::cli
