/*
 * Reads a song file, has it described by the XM or the VEK describer, and measures its length by
 * playing it through the engine, then prints both as text or as one JSON object. A file that
 * cannot be described ends the command with a Failure, while a length that cannot be measured only
 * puts the error's text, or null in JSON, where the figure would be.
 */
#include "cli/info_command.h"

#include <cstdio>
#include <optional>
#include <ostream>

#include "cli/progress.h"
#include "player/song_watch.h"
#include "cli/song_source.h"
#include "format/vek_info.h"
#include "format/xm_info.h"

namespace vek::cli {

namespace {

struct InfoOptions {
    std::string song;
    bool json = false;
};

std::string length_text(const player::SongLength& length) {
    // The duration counts cycles of the timer input, so dividing by its rate gives seconds.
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

int run_info(const InfoOptions& o, Streams& streams) {
    const std::vector<uint8_t> file = read_song_file(o.song);
    const format::InfoResult described = looks_like_xm(o.song, file) ? format::describe_xm(file) : format::describe_vek(file);
    if (!described.info) throw Failure(o.song + ": " + described.error);

    // The length comes from the engine playing the song without a card. An
    // XM song that cannot be converted is still described, without it.
    std::optional<player::SongLength> length;
    // Holds the reason for the text output when length stays empty; JSON prints null and drops it.
    std::string no_length;
    try {
        const LoadedSong song = load_song_source(o.song);
        length = player::measure_song(song.image, 0, 1, player::kLongestSong);
    } catch (const Failure& e) {
        no_length = e.what();
    }

    if (o.json) {
        std::string json = format::info_json(*described.info);
        // The length goes in before the outermost closing brace. The inserted text starts with a
        // comma, so info_json has to give an object that already holds a member.
        const size_t end = json.rfind('}');
        json.insert(end, ",\"length\":" + (length ? length_json(*length) : std::string("null")));
        streams.out << json;
    } else {
        streams.out << "file         " << o.song << '\n';
        streams.out << format::info_text(*described.info);
        streams.out << "length       " << (length ? length_text(*length) : "not known: " + no_length) << '\n';
    }
    return kExitSuccess;
}

}  // namespace

void register_info_command(Tool& tool) {
    // The callback holds a share of the options, so they outlive this function and are still there
    // when parsing fills them and the command runs.
    auto o = std::make_shared<InfoOptions>();
    CLI::App* sub = tool.add_subcommand(
        "info", "Describes a song: header, orders, patterns, instruments, samples, card memory and length.",
        [o](Streams& streams) { return run_info(*o, streams); });
    sub->add_option("SONG", o->song, "The song, a .vek or .xm file")->required()->type_name("FILE");
    sub->add_flag("--json", o->json, "One JSON object instead of text");
}

}  // namespace vek::cli
