#include "cli/check_command.h"

#include <ostream>

#include "cli/song_source.h"
#include "format/vek_check.h"
#include "format/xm_to_vek.h"

namespace vek::cli {

namespace {

struct CheckOptions {
    std::string song;
};

std::string plural(size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

int run_check(const CheckOptions& o, Streams& streams) {
    const std::vector<uint8_t> file = read_song_file(o.song);
    format::CheckReport report;
    if (looks_like_xm(o.song, file)) {
        // An XM song is judged by the VEK file it converts to.
        const format::ConversionResult converted = format::convert_xm(file);
        if (!converted.ok()) {
            streams.out << o.song << ": error: " << converted.error << '\n';
            streams.out << o.song << ": 1 error (the XM song cannot be converted)\n";
            return kExitFailure;
        }
        report = format::check_module(converted.vek);
    } else {
        report = format::check_module(file);
    }
    for (const std::string& e : report.errors) streams.out << o.song << ": error: " << e << '\n';
    for (const std::string& w : report.warnings) streams.out << o.song << ": warning: " << w << '\n';
    if (!report.ok()) {
        streams.out << o.song << ": " << plural(report.errors.size(), "error");
        if (!report.warnings.empty()) streams.out << ", " << plural(report.warnings.size(), "warning");
        streams.out << '\n';
        return kExitFailure;
    }
    streams.out << o.song << ": good";
    if (!report.warnings.empty()) streams.out << " (" << plural(report.warnings.size(), "warning") << ")";
    streams.out << '\n';
    return kExitSuccess;
}

}  // namespace

void register_check_command(Tool& tool) {
    auto o = std::make_shared<CheckOptions>();
    CLI::App* sub = tool.add_subcommand(
        "check", "Checks a song file and prints every problem with its place; exit status 0 when it is good.",
        [o](Streams& streams) { return run_check(*o, streams); });
    sub->add_option("SONG", o->song, "The song, a .vek file (or .xm, checked as converted)")->required()->type_name("FILE");
}

}  // namespace vek::cli
