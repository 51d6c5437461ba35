#include "cli/check_command.h"

#include <ostream>
#include <string>
#include <vector>

#include "cli/song_source.h"
#include "format/song_file_reader.h"
#include "format/vek_check.h"
#include "format/xm_to_vek.h"

namespace vek::cli {

namespace {

struct CheckOptions {
    std::vector<std::string> songs;
};

std::string plural(size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Checks one file and writes its lines; true when it is good. Quiet leaves
// out the lines of good files.
bool check_one(const std::string& song, Streams& streams) {
    format::SongFileRead read = format::read_song_file(song);
    if (read.too_large) {
        // A file too large for the players is a verdict like any other.
        // (The reader's line begins with the file's name.)
        streams.out << song << ": error: " << read.error.substr(song.size() + 2) << '\n';
        streams.out << song << ": 1 error\n";
        return false;
    }
    if (!read.ok()) throw Failure(read.error);
    const std::vector<uint8_t> file = std::move(read.bytes);
    format::CheckReport report;
    if (looks_like_xm(song, file)) {
        // An XM song is judged by the VEK file it converts to.
        const format::ConversionResult converted = format::convert_xm(file);
        if (!converted.ok()) {
            streams.out << song << ": error: " << converted.error << '\n';
            streams.out << song << ": 1 error (the XM song cannot be converted)\n";
            return false;
        }
        report = format::check_module(converted.vek);
    } else {
        report = format::check_module(file);
    }
    if (report.ok() && streams.quiet) return true;
    for (const std::string& e : report.errors) streams.out << song << ": error: " << e << '\n';
    for (const std::string& w : report.warnings) streams.out << song << ": warning: " << w << '\n';
    if (!report.ok()) {
        streams.out << song << ": " << plural(report.errors.size(), "error");
        if (!report.warnings.empty()) streams.out << ", " << plural(report.warnings.size(), "warning");
        streams.out << '\n';
        return false;
    }
    streams.out << song << ": good";
    if (!report.warnings.empty()) streams.out << " (" << plural(report.warnings.size(), "warning") << ")";
    streams.out << '\n';
    return true;
}

// Every file is checked, also after one that could not be read; the status
// is 1 when any is not good.
int run_check(const CheckOptions& o, Streams& streams) {
    bool all_good = true;
    for (const std::string& song : o.songs) {
        try {
            all_good = check_one(song, streams) && all_good;
        } catch (const Failure& e) {
            if (o.songs.size() == 1) throw;
            // The reader's message begins with the file's name already.
            std::string what = e.what();
            if (what.starts_with(song + ": ")) what.erase(0, song.size() + 2);
            streams.out << song << ": error: " << what << '\n';
            all_good = false;
        }
    }
    return all_good ? kExitSuccess : kExitFailure;
}

}  // namespace

void register_check_command(Tool& tool) {
    auto o = std::make_shared<CheckOptions>();
    CLI::App* sub = tool.add_subcommand(
        "check", "Checks song files and prints every problem with its place; exit status 0 when all are good.",
        [o](Streams& streams) { return run_check(*o, streams); });
    sub->add_option("SONG", o->songs, "The songs, .vek files (or .xm, checked as converted)")->required()->type_name("FILE...");
}

}  // namespace vek::cli
