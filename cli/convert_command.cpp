/*
 * Converts an XM song to a VEK file on disk and reports the result. Registration binds the options
 * to one shared struct, which run_convert reads after parsing. It settles the arguments and the
 * output name first, then reads and recognises the song, refuses outputs it must not overwrite,
 * converts in memory, and only then writes. Thus a refused or failed conversion never reaches the
 * writing step. The summary is built apart from the run, from the conversion result alone.
 */
#include "cli/convert_command.h"

#include <cctype>
#include <filesystem>
#include <algorithm>
#include <ostream>
#include <sstream>

#include "audio/audio_error.h"
#include "audio/temporary_file.h"
#include "cli/song_source.h"
#include "machine/host_terminal.h"

namespace vek::cli {

namespace {

namespace fs = std::filesystem;

struct ConvertCommandOptions {
    // An empty output means none was given; run_convert then derives the name from input.
    // card_memory stays text until run_convert parses it.
    std::string input;
    std::string output;
    std::string card_memory = "1M";
    bool no_delta = false;
    bool card_pan = false;
    bool force = false;
};

std::string plural(uint64_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The file goes to a temporary name and is moved into place whole.
void write_whole_file(const std::string& path, const std::vector<uint8_t>& bytes, audio::Replace replace) {
    // An AudioError is passed on as a Failure, which Tool::run_parsed reports as one line with
    // status 1.
    try {
        audio::TemporaryFile file(path, replace);
        file.write(bytes.data(), bytes.size());
        file.commit();
    } catch (const audio::AudioError& e) {
        throw Failure(e.what());
    }
}

int run_convert(const ConvertCommandOptions& o, Streams& streams) {
    const std::optional<format::CardMemory> memory = format::parse_card_memory(o.card_memory);
    if (!memory) throw UsageError("--card-memory must be 256K, 512K or 1M, not '" + o.card_memory + "'");
    // A VEK file under an audio or XM name would fool whoever opens it next.
    if (!o.output.empty()) {
        // Compared in lower case, so "Song.WAV" is refused too. The cast to uint8_t is needed
        // because tolower is undefined for negative char values, which bytes of non-ASCII names
        // can be. The extension keeps its dot, hence substr(1) in the message.
        std::string ext = fs::path(o.output).extension().string();
        for (char& c : ext) c = char(std::tolower(uint8_t(c)));
        for (const char* refused : {".wav", ".flac", ".ogg", ".mp3", ".xm"})
            if (ext == refused)
                throw UsageError("-o " + o.output + ": convert writes a VEK song, not a " + ext.substr(1) +
                                 " file; name it .vek (vek render writes audio)");
    }
    // "music/song.xm" gives "music/song.vek", beside the song and not in the current folder; a
    // name without an extension gets .vek appended.
    const std::string output = o.output.empty() ? fs::path(o.input).replace_extension(".vek").string() : o.output;
    // Has to follow the choice of the output name, which its message quotes, and precede the
    // reading and converting it is meant to cover.
    machine::host_terminal::end_on_signals("vek convert: interrupted; " + output + " was not written", false);
    const std::vector<uint8_t> xm = read_song_file(o.input);
    if (!looks_like_xm(o.input, xm)) throw Failure(o.input + ": not an XM song (no \"Extended Module: \" signature)");
    // With an error code, a missing output makes the comparison false instead of throwing.
    // equivalent finds the same file behind another spelling or a link; the string comparison
    // catches equal names when the file system gives no answer. --force does not lift this
    // refusal.
    std::error_code ec;
    if (fs::equivalent(o.input, output, ec) || output == o.input)
        throw UsageError("the output file would replace the song itself; name another with -o");
    // Asked before converting, so an existing output costs no wasted work. The writer gets the
    // same choice as Replace::No or Replace::Yes.
    if (!o.force && fs::exists(output, ec)) throw Failure(output + " exists (use --force to replace it)");
    format::ConvertOptions options;
    options.card_memory = *memory;
    // The switch is negative and the converter's option positive, so delta coding is on unless
    // --no-delta is given.
    options.delta = !o.no_delta;
    options.card_pan = o.card_pan;
    const format::ConversionResult result = format::convert_xm(xm, options);
    if (!result.ok()) throw Failure(o.input + ": " + result.error);

    write_whole_file(output, result.vek, o.force ? audio::Replace::Yes : audio::Replace::No);
    streams.out << conversion_summary(output, result);
    return kExitSuccess;
}

}  // namespace

std::string conversion_summary(const std::string& output, const format::ConversionResult& result) {
    const format::ConversionSummary& s = result.summary;
    std::ostringstream text;
    text << output << ": " << plural(s.channels, "channel") << ", " << plural(s.orders, "order") << ", "
         << plural(s.patterns, "pattern") << ", " << plural(s.instruments, "instrument") << ", "
         << plural(s.samples, "sample") << '\n';
    // Adding half the divisor rounds to the nearest percent: 700000 of 1048576 bytes is 66.76% and
    // prints as 67, where plain division would give 66. The product is widened to 64 bits first,
    // and a card size of 0 gives 0 instead of a division by zero.
    const uint64_t percent = s.card_bytes_available ? (uint64_t(s.card_bytes_used) * 100 + s.card_bytes_available / 2) /
                                                          s.card_bytes_available
                                                    : 0;
    text << "  card memory: " << s.card_bytes_used << " of " << s.card_bytes_available << " bytes (" << percent
         << "%)\n";
    text << "  file: " << s.file_bytes << " bytes, " << (s.linear ? "linear" : "period") << " pitch\n";
    if (result.approximations.empty()) {
        text << "  approximations: none\n";
    } else {
        // The most frequent first; a kind's count, then the total.
        std::vector<format::Approximation> kinds = result.approximations;
        // Sorts a copy, as the result is const. The stable sort leaves kinds with equal counts in
        // the converter's order.
        std::stable_sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.count > b.count; });
        uint64_t total = 0;
        for (const format::Approximation& a : kinds) total += a.count;
        text << "  approximations: " << total << " in " << plural(kinds.size(), "kind") << '\n';
        for (const format::Approximation& a : kinds) text << "    " << a.count << "  " << a.what << '\n';
    }
    if (!result.fitting_steps.empty()) {
        text << "  to fit the card:\n";
        for (const std::string& step : result.fitting_steps) text << "    " << step << '\n';
    }
    return text.str();
}

void register_convert_command(Tool& tool) {
    // CLI11 writes into these fields while parsing, after this function has returned. The action's
    // copy of the shared pointer keeps them alive until then.
    auto o = std::make_shared<ConvertCommandOptions>();
    CLI::App* sub = tool.add_subcommand("convert", "Converts an XM song into a VEK file and tells what it approximated.",
                                        [o](Streams& streams) { return run_convert(*o, streams); });
    sub->add_option("SONG", o->input, "The XM song")->required()->type_name("FILE");
    sub->add_option("-o,--output", o->output, "The VEK file to write (default: the song's name with .vek)")
        ->type_name("FILE");
    sub->add_option("--card-memory", o->card_memory, "The card's memory the samples must fit: 256K, 512K or 1M (default 1M)")
        ->type_name("SIZE");
    sub->add_flag("--no-delta", o->no_delta, "Store the samples plain instead of delta-coded");
    sub->add_flag("--card-pan", o->card_pan,
                  "Write the song's pannings unchanged, each on the card position of its high nibble, instead of "
                  "the position whose left/right balance is nearest the tracker's");
    sub->add_flag("--force", o->force, "Replace the output file if it exists");
}

}  // namespace vek::cli
