// The skeleton of the `vek` tool: subcommands register themselves on one
// CLI11 application, parsing picks one, and its action runs with the tool's
// output streams. Exit statuses follow the usual convention of the field.
//
// Adding a subcommand: write cli/<name>_command.{h,cpp} with one function
// `void register_<name>_command(Tool&)` that calls Tool::add_subcommand, and
// add that function to the list in cli/vek_main.cpp.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vek::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // a damaged file, a run that could not be done, a write that failed
inline constexpr int kExitUsage = 2;    // bad arguments
// A run that a signal ended exits with 128 + the signal's number, as a shell
// reports it: 130 for Ctrl-C (SIGINT), 143 for SIGTERM, 129 for SIGHUP.
inline constexpr int kExitSignalBase = 128;

inline constexpr const char* kToolName = "vek";
inline constexpr const char* kToolVersion = "0.1.0";

// A failure that ends the subcommand with one line on standard error and
// exit status 1.
class Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An argument found bad after parsing (exit status 2).
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Streams {
    std::ostream& out;
    std::ostream& err;
    // -q/--quiet: the subcommand leaves out its notes, progress and
    // summaries (err then goes nowhere); what was asked for, and every
    // failure, is still written.
    bool quiet = false;
};

using Action = std::function<int(Streams&)>;

class Tool {
  public:
    Tool();
    CLI::App& app() { return app_; }

    // A subcommand whose action runs once the whole command line has been
    // parsed. Options are added to the returned App by the caller.
    CLI::App* add_subcommand(const std::string& name, const std::string& description, Action action);

    // Parses and runs; returns the exit status. Help and version go to out,
    // every failure is one line on err, as "vek SUBCOMMAND: what". A first
    // argument that is no subcommand and no option but names a file or a
    // folder plays it: `vek song.xm` is `vek play song.xm`.
    int run(int argc, const char* const* argv, Streams streams);

  private:
    bool has_subcommand(const std::string& name) const;
    int run_parsed(Streams streams);
    // Exit status 1 and one line when standard output could not take what
    // was written to it (a full disk, a closed pipe).
    int check_output(Streams streams, const std::string& who, int status);

    CLI::App app_;
    std::map<const CLI::App*, Action> actions_;
    bool quiet_ = false;
};

using RegisterSubcommand = void (*)(Tool&);

// Builds the tool from the given subcommands and runs it.
int run_tool(std::span<const RegisterSubcommand> subcommands, int argc, const char* const* argv,
             Streams streams);

// A subcommand by the name it registers under.
struct Subcommand {
    std::string_view name;
    RegisterSubcommand add;
};

// The same, building only the subcommand that the first argument names
// when it names one: every subcommand's options are most of the work of a
// short run's start, and a command line parses against its own only.
int run_tool(std::span<const Subcommand> subcommands, int argc, const char* const* argv, Streams streams);

// ---- argument helpers ---------------------------------------------------------

// An unsigned number written in decimal, or in hexadecimal after 0x; nullopt
// for anything else (signs, blanks, overflow). A leading zero is still
// decimal, never octal.
std::optional<uint64_t> read_number(std::string_view text);

// A CLI11 validator: read_number's syntax, within min..max.
CLI::Validator number_validator(uint64_t min, uint64_t max);

// A CLI11 validator for seconds, a decimal number within min..max, with
// messages in the tool's own words.
CLI::Validator seconds_validator(double min, double max);

// The --start-order and --volume options of the subcommands that play a song.
void add_start_order_and_volume_options(CLI::App* sub, std::string& start_order, std::string& volume);

}  // namespace vek::cli
