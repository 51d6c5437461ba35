#include "cli/info_command.h"

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "player/song_watch.h"
#include "cli/song_source.h"
#include "format/vek_info.h"
#include "format/xm_info.h"

namespace vek::cli {

namespace {

struct InfoOptions {
    std::vector<std::string> songs;
    bool json = false;
};

std::string length_text(const player::SongLength& length) {
    const double seconds = double(length.duration) / double(machine::kTimerInputHz);
    std::string text = clock_text(seconds) + " (" + std::to_string(length.rows) + " rows, " +
                       std::to_string(length.ticks) + " ticks)";
    if (!length.complete) text += ", still going after " + clock_text(seconds) + " without a repeat";
    return text;
}

std::string length_json(const player::SongLength& length) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", double(length.duration) / double(machine::kTimerInputHz));
    return std::string("{\"seconds\":") + seconds + ",\"rows\":" + std::to_string(length.rows) +
           ",\"ticks\":" + std::to_string(length.ticks) + ",\"complete\":" + (length.complete ? "true" : "false") + "}";
}

// One song's description, as text or as one JSON object; the note of what
// an XM's conversion approximated goes to err.
std::string describe(const std::string& path, bool json, std::ostream& err) {
    const std::vector<uint8_t> file = read_song_file(path);
    const format::InfoResult described = looks_like_xm(path, file) ? format::describe_xm(file) : format::describe_vek(file);
    if (!described.info) throw Failure(path + ": " + described.error);

    // The length comes from the engine playing the song without a card. An
    // XM song that cannot be converted is still described, without it.
    std::optional<player::SongLength> length;
    std::string no_length;
    try {
        const LoadedSong song = load_song_source(path);
        if (const std::string note = conversion_note(song); !note.empty()) err << "vek info: " << note << '\n';
        length = player::measure_song(song.image, 0, 1, player::kLongestSong);
    } catch (const Failure& e) {
        no_length = e.what();
    }

    if (json) {
        std::string text = format::info_json(*described.info);
        const size_t end = text.rfind('}');
        text.erase(end + 1);
        text.insert(end, ",\"file\":" + format::json_string(path) +
                             ",\"length\":" + (length ? length_json(*length) : std::string("null")));
        return text;
    }
    return "file         " + path + "\n" + format::info_text(*described.info) + "length       " +
           (length ? length_text(*length) : "not known: " + no_length) + "\n";
}

// Several songs: texts one after the other with a blank line between them,
// or a JSON array of their objects (one song: the object alone). A song that
// cannot be described is told on stderr and the others still are.
int run_info(const InfoOptions& o, Streams& streams) {
    const bool several = o.songs.size() > 1;
    bool all_described = true;
    bool first = true;
    if (o.json && several) streams.out << "[";
    for (const std::string& song : o.songs) {
        std::string text;
        try {
            text = describe(song, o.json, streams.err);
        } catch (const Failure& e) {
            if (!several) throw;
            streams.err << "vek info: " << e.what() << '\n';
            all_described = false;
            continue;
        }
        if (!first) streams.out << (o.json ? ",\n" : "\n");
        streams.out << text;
        first = false;
    }
    if (o.json) streams.out << (several ? "]\n" : "\n");
    return all_described ? kExitSuccess : kExitFailure;
}

}  // namespace

void register_info_command(Tool& tool) {
    auto o = std::make_shared<InfoOptions>();
    CLI::App* sub = tool.add_subcommand(
        "info", "Describes a song: header, orders, patterns, instruments, samples, card memory and length.",
        [o](Streams& streams) { return run_info(*o, streams); });
    sub->add_option("SONG", o->songs, "The songs, .vek or .xm files")->required()->type_name("FILE...");
    sub->add_flag("--json", o->json, "One JSON object instead of text");
}

}  // namespace vek::cli
