/*
 * Turns a command line into the run of one registered action and an exit status. Registration
 * functions fill a Tool with CLI11 subcommands and an action for each; run then parses the
 * arguments, looks up the action by the subcommand CLI11 reports, and maps exceptions to one line
 * and a status. Registration has to come before run, since both parsing and the shorthand for
 * playing a song look at what is registered. Number options stay text: the validators only accept
 * or refuse them, and the commands convert them later with the same read_number.
 */
#include "cli/cli_common.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <ostream>
#include <vector>

#include "format/input_limits.h"

namespace vek::cli {

namespace {

// CLI11's messages can span lines; the tool promises one line.
std::string one_line(std::string text) {
    // Line breaks become blanks, then blanks at the end go: "a\nb\n" gives "a b".
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

Tool::Tool() : app_("Plays, renders, converts and inspects VEK tracker songs.", kToolName) {
    app_.set_version_flag("--version", std::string(kToolName) + " " + kToolVersion);
    app_.require_subcommand(1);
    app_.fallthrough(false);
    app_.footer(
        std::string(kToolName) + " SONG... plays the songs, as " + kToolName + " play does.\n\n" +
        format::input_limits_help() +
        "\n\nExit status: 0 done; 1 failed or refused (a damaged song, a file that could not be written, "
        "standard output full or closed, not enough memory); 2 bad arguments; 128 + the signal's number when "
        "a signal ends the run (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP).");
}

CLI::App* Tool::add_subcommand(const std::string& name, const std::string& description, Action action) {
    CLI::App* sub = app_.add_subcommand(name, description);
    // All subcommands bind their -q to the same quiet_ member, so run_parsed can read it without
    // knowing which one was chosen.
    sub->add_flag("-q,--quiet", quiet_, "Leave out notes, progress and summaries (failures are still told)");
    // The key is the App's address. The parent application owns the subcommand, so the pointer
    // stays good as long as this Tool lives.
    actions_[sub] = std::move(action);
    return sub;
}

bool Tool::has_subcommand(const std::string& name) const {
    for (const auto& entry : actions_)
        if (entry.first->get_name() == name) return true;
    return false;
}

int Tool::run(int argc, const char* const* argv, Streams streams) {
    std::vector<const char*> args(argv, argv + argc);
    // The shorthand is tried only when the first argument is neither an option nor a registered
    // name, so a subcommand wins over a file of the same name. An empty argument also comes in
    // here and is refused, as no such path exists.
    if (argc > 1 && argv[1][0] != '-' && !has_subcommand(argv[1])) {
        std::error_code ec;
        if (!has_subcommand("play") || !std::filesystem::exists(argv[1], ec)) {
            streams.err << kToolName << ": '" << argv[1] << "' is neither a subcommand nor a song file (see "
                        << kToolName << " --help)\n";
            return kExitUsage;
        }
        // "vek song.xm" becomes "vek play song.xm"; from here on args, not argc and argv, is the
        // command line.
        args.insert(args.begin() + 1, "play");
    }
    try {
        app_.parse(int(args.size()), args.data());
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help and --version as a ParseError with the success code. app_.exit
        // prints their text, and the output is checked as after a normal run, so help sent to a
        // full disk does not exit with 0.
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success))
            return check_output(streams, kToolName, app_.exit(e, streams.out, streams.err));
        // Name the subcommand being parsed, if any, and point at its help.
        std::string who = kToolName;
        const std::vector<CLI::App*> parsed = app_.get_subcommands();
        if (!parsed.empty()) who += " " + parsed.front()->get_name();
        streams.err << who << ": " << one_line(e.what()) << " (see " << who << " --help)\n";
        return kExitUsage;
    }
    return run_parsed(streams);
}

int Tool::run_parsed(Streams streams) {
    const std::vector<CLI::App*> chosen = app_.get_subcommands();
    if (chosen.empty()) return kExitUsage;  // require_subcommand makes this unreachable
    const auto found = actions_.find(chosen.front());
    if (found == actions_.end()) return kExitUsage;
    const std::string who = std::string(kToolName) + " " + chosen.front()->get_name();
    // A stream without a buffer discards what is written to it. Only the action gets it; the
    // handlers below use streams.err, so failures are told under -q too.
    std::ostream nowhere(nullptr);
    Streams given{streams.out, quiet_ ? nowhere : streams.err, quiet_};
    int status;
    try {
        status = found->second(given);
    } catch (const UsageError& e) {
        // The order of the handlers matters: UsageError and bad_alloc both derive from
        // std::exception, and the last handler would otherwise take them and lose status 2 and the
        // plain memory message.
        streams.err << who << ": " << one_line(e.what()) << "\n";
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        streams.err << who << ": not enough memory to go on\n";
        return kExitFailure;
    } catch (const std::exception& e) {
        // Failure and anything unexpected (a fault of the virtual machine, a
        // full disk): one line, status 1.
        streams.err << who << ": " << one_line(e.what()) << "\n";
        return kExitFailure;
    }
    return check_output(streams, who, status);
}

int Tool::check_output(Streams streams, const std::string& who, int status) {
    // Cleared first, so that a nonzero value after the flush is not left over from an earlier
    // call. If it stays 0, the message gives no reason.
    errno = 0;
    streams.out.flush();
    if (streams.out) return status;
    const int error = errno;
    streams.err << who << ": cannot write to standard output" << (error ? std::string(": ") + std::strerror(error) : "")
                << "\n";
    // Statuses 0 and 2 become 1, but one that already tells more is kept: 130 after Ctrl-C stays
    // 130.
    return status == kExitSuccess || status == kExitUsage ? kExitFailure : status;
}

int run_tool(std::span<const RegisterSubcommand> subcommands, int argc, const char* const* argv,
             Streams streams) {
    Tool tool;
    for (RegisterSubcommand add : subcommands) add(tool);
    return tool.run(argc, argv, streams);
}

int run_tool(std::span<const Subcommand> subcommands, int argc, const char* const* argv, Streams streams) {
    for (const Subcommand& s : subcommands) {
        // Without a match, as for "vek song.xm" or "vek --help", the full set is built below: the
        // shorthand needs "play" registered and the help lists the subcommands.
        if (argc > 1 && s.name == argv[1]) {
            Tool tool;
            s.add(tool);
            return tool.run(argc, argv, streams);
        }
    }
    std::vector<RegisterSubcommand> every;
    for (const Subcommand& s : subcommands) every.push_back(s.add);
    return run_tool(every, argc, argv, streams);
}

std::optional<uint64_t> read_number(std::string_view text) {
    unsigned base = 10;
    // "0x" alone is too short for this branch; it is read as decimal and fails at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') digit = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
        else return std::nullopt;
        // Tests before multiplying, as the product could wrap. With value 1844674407370955161 in
        // base 10, digit 5 gives exactly UINT64_MAX and passes; for digit 6 the bound drops to
        // 1844674407370955160 and the number is refused.
        if (value > (UINT64_MAX - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

CLI::Validator number_validator(uint64_t min, uint64_t max) {
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            // An empty result means accepted, any other text is CLI11's error message. The
            // option's text itself is left unchanged.
            const std::optional<uint64_t> v = read_number(text);
            if (!v) return "'" + text + "' is not a number";
            if (*v < min || *v > max)
                return "'" + text + "' is outside " + std::to_string(min) + ".." + std::to_string(max);
            return {};
        },
        "");
}

CLI::Validator seconds_validator(double min, double max) {
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            char* end = nullptr;
            errno = 0;
            const double v = std::strtod(text.c_str(), &end);
            // strtod stops at the first character it cannot use, so "1.5s" fails on *end. Empty
            // text needs its own test because there *end is already the terminator; v == v is
            // false only for NaN.
            if (text.empty() || *end != '\0' || errno != 0 || !(v == v)) return "'" + text + "' is not a number of seconds";
            if (v < min || v > max) {
                char range[64];
                std::snprintf(range, sizeof range, "%g..%g", min, max);
                return "'" + text + "' is outside " + range + " seconds";
            }
            return {};
        },
        "");
}

void add_start_order_and_volume_options(CLI::App* sub, std::string& start_order, std::string& volume) {
    sub->add_option("--start-order", start_order, "Order to start at (default 0)")
        ->check(number_validator(0, 255))
        ->type_name("K");
    sub->add_option("--volume", volume, "Master volume 0..64 (default 64)")
        ->check(number_validator(0, 64))
        ->type_name("V");
}

}  // namespace vek::cli
