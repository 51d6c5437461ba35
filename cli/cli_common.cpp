#include "cli/cli_common.h"

#include "format/input_limits.h"

#include <new>
#include <ostream>

namespace vek::cli {

namespace {

// CLI11's messages can span lines; the tool promises one line.
std::string one_line(std::string text) {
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
    app_.footer(format::input_limits_help());
}

CLI::App* Tool::add_subcommand(const std::string& name, const std::string& description, Action action) {
    CLI::App* sub = app_.add_subcommand(name, description);
    actions_[sub] = std::move(action);
    return sub;
}

bool Tool::has_subcommand(const std::string& name) const {
    for (const auto& entry : actions_)
        if (entry.first->get_name() == name) return true;
    return false;
}

int Tool::run(int argc, const char* const* argv, Streams streams) {
    if (argc > 1 && argv[1][0] != '-' && !has_subcommand(argv[1])) {
        streams.err << kToolName << ": '" << argv[1] << "' is not a subcommand (see " << kToolName << " --help)\n";
        return kExitUsage;
    }
    try {
        app_.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app_.exit(e, streams.out, streams.err);
        // Point at the help of the subcommand being parsed, if any.
        std::string help = kToolName;
        const std::vector<CLI::App*> parsed = app_.get_subcommands();
        if (!parsed.empty()) help += " " + parsed.front()->get_name();
        streams.err << kToolName << ": " << one_line(e.what()) << " (see " << help << " --help)\n";
        return kExitUsage;
    }
    const std::vector<CLI::App*> chosen = app_.get_subcommands();
    if (chosen.empty()) return kExitUsage;  // require_subcommand makes this unreachable
    const auto found = actions_.find(chosen.front());
    if (found == actions_.end()) return kExitUsage;
    try {
        return found->second(streams);
    } catch (const UsageError& e) {
        streams.err << kToolName << " " << chosen.front()->get_name() << ": " << one_line(e.what()) << "\n";
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        streams.err << kToolName << " " << chosen.front()->get_name() << ": not enough memory to go on\n";
        return kExitFailure;
    } catch (const std::exception& e) {
        // Failure and anything unexpected (a fault of the virtual machine, a
        // full disk): one line, status 1.
        streams.err << kToolName << " " << chosen.front()->get_name() << ": " << one_line(e.what()) << "\n";
        return kExitFailure;
    }
}

int run_tool(std::span<const RegisterSubcommand> subcommands, int argc, const char* const* argv,
             Streams streams) {
    Tool tool;
    for (RegisterSubcommand add : subcommands) add(tool);
    return tool.run(argc, argv, streams);
}

std::optional<uint64_t> read_number(std::string_view text) {
    unsigned base = 10;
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
        if (value > (UINT64_MAX - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

CLI::Validator number_validator(uint64_t min, uint64_t max) {
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            const std::optional<uint64_t> v = read_number(text);
            if (!v) return "'" + text + "' is not a number";
            if (*v < min || *v > max)
                return "'" + text + "' is outside " + std::to_string(min) + ".." + std::to_string(max);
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
