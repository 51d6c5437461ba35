/*
 * Registers the time, gain and stereo options and turns the time texts into seconds. The times
 * stay text: time_validator tests each while the command line is parsed, and start_seconds and
 * end_seconds read it again on demand. Both dereference that second reading without a test, so a
 * text put in start_time or end_time must already have passed read_time. Whether the end lies
 * after the start is settled only in end_seconds, because a validator sees one option at a time.
 */
#include "cli/sound_options.h"

#include <cerrno>
#include <cmath>
#include <cctype>
#include <cstdlib>

namespace vek::cli {

namespace {

constexpr double kLongestTime = 24.0 * 3600.0;
constexpr double kLargestGainDb = 48.0;

// strtod would skip leading blanks and accept a sign, so both are refused before it runs.
std::optional<double> read_decimal(std::string_view text) {
    if (text.empty() || text.front() == '+' || text.front() == '-' || std::isspace(uint8_t(text.front())))
        return std::nullopt;
    const std::string s(text);
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old value would reject a good
    // number.
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    // strtod also reads hex, exponents, "inf" and "nan"; the character search refuses the first
    // two and isfinite the others. Trailing characters leave end short of the terminator.
    if (*end != '\0' || errno != 0 || !std::isfinite(v) || s.find_first_of("xXeEpP") != std::string::npos)
        return std::nullopt;
    return v;
}

CLI::Validator time_validator() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const std::optional<double> t = read_time(text);
            if (!t) return "'" + text + "' is not a time: give seconds (75, 75.5) or m:ss (1:15)";
            if (*t > kLongestTime) return "'" + text + "' is past 24 hours";
            return {};
        },
        "");
}

}  // namespace

std::optional<double> read_time(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return read_decimal(text);
    const std::string_view minutes = text.substr(0, colon);
    const std::string_view seconds = text.substr(colon + 1);
    // Minutes are digits only but may pass 59: "90:00" gives 90 * 60 + 0 = 5400 seconds.
    if (minutes.empty() || minutes.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // Two digits of whole seconds, below 60.
    if (seconds.size() < 2 || !std::isdigit(uint8_t(seconds[0])) || !std::isdigit(uint8_t(seconds[1])) ||
        (seconds.size() > 2 && seconds[2] != '.'))
        return std::nullopt;
    const std::optional<double> s = read_decimal(seconds);
    const std::optional<double> m = read_decimal(minutes);
    if (!s || !m || *s >= 60.0) return std::nullopt;
    return *m * 60.0 + *s;
}

double SoundOptions::start_seconds() const { return start_time ? *read_time(*start_time) : 0.0; }

std::optional<double> SoundOptions::end_seconds() const {
    if (!end_time) return std::nullopt;
    const double end = *read_time(*end_time);
    // A missing start counts as 0, so an end time of 0 is refused even without --start-time.
    if (end <= start_seconds())
        throw UsageError("--end-time " + *end_time + " does not lie after the start (" +
                         (start_time ? *start_time : std::string("0")) + ")");
    return end;
}

void add_sound_options(CLI::App* sub, SoundOptions& o) {
    sub->add_option("--start-time", o.start_time, "Begin this far into the song (seconds, or m:ss)")
        ->check(time_validator())
        ->type_name("T");
    sub->add_option("--end-time", o.end_time, "End at this time of the song (seconds, or m:ss)")
        ->check(time_validator())
        ->type_name("T");
    sub->add_option("--gain", o.gain_db, "Gain in dB on the mix, saturating at full scale (default 0)")
        ->check(CLI::Range(-kLargestGainDb, kLargestGainDb))
        ->type_name("DB");
    // The handle is kept so that --stereo-separation can exclude this flag; giving both fails the
    // parse.
    CLI::Option* mono = sub->add_flag("--mono", o.mono, "Both channels the same (the same as --stereo-separation 0)");
    sub->add_option("--stereo-separation", o.separation_percent,
                    "Stereo width in percent: 0 mono, 100 as the card (default), 200 twice as wide")
        ->check(CLI::Range(0.0, 200.0))
        ->excludes(mono)
        ->type_name("PERCENT");
}

}  // namespace vek::cli
