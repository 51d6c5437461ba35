/*
 * Runs a song through the engine in a virtual PC and writes a snapshot of its state for each
 * chosen tick, as text and, on request, as raw bytes. run_dump loads the song, turns the option
 * texts into start values and limits, and checks them before it creates a file. During the run a
 * callback gets each tick's event and state block, writes both outputs and decides whether to go
 * on. The raw file takes its final name only after the text output has been flushed without error.
 */
#include "cli/dump_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <set>

#include "cli/song_source.h"
#include "driver/tick_snapshot.h"
#include "driver/tick_trace.h"
#include "player/tick_run.h"

namespace vek::cli {

namespace {

// Multiplied by the header's speed, in ticks per row, to get the default tick count: at speed 6
// that is 64 * 6 = 384.
constexpr uint64_t kRowsByDefault = 64;
constexpr double kLongestSeconds = 24.0 * 3600.0;
constexpr size_t kSpeedOffset = 0x18;          // initial_speed in the header
constexpr size_t kChannelCountOffset = 0x0C;   // channel_count in the header

struct DumpOptions {
    std::string song;
    // An empty optional means the option was not given. The number texts with defaults pass the
    // same read_number as typed ones, so a changed default must be valid syntax for it.
    std::optional<std::string> ticks;
    std::optional<double> seconds;
    std::string start_order = "0";
    std::optional<std::string> channels;
    std::string format = "table";
    std::optional<std::string> raw_state;
    std::string state_address = "0x00100000";
    std::string max_pit = "65536";
    bool no_card = false;
};

// Builds a little-endian value byte by byte, whatever the host's byte order or alignment: 08 01 00
// 00 gives 264. Nothing is checked here, so the image must reach at least offset + 4 bytes.
uint32_t header_u32(const std::vector<uint8_t>& image, size_t offset) {
    return uint32_t(image[offset]) | uint32_t(image[offset + 1]) << 8 | uint32_t(image[offset + 2]) << 16 |
           uint32_t(image[offset + 3]) << 24;
}

// The raw state records go to a temporary file beside the target, renamed
// into place only when the run has finished, so a failed run leaves no
// half-written file.
class RawStateFile {
  public:
    // mkstemp needs the six X at the end and overwrites them with the name it chose. temp_ is made
    // from path_, so path_ must stay declared before it. Sharing the target's folder keeps the
    // later rename within one file system.
    explicit RawStateFile(std::string path) : path_(std::move(path)), temp_(path_ + ".XXXXXX") {
        const int fd = ::mkstemp(temp_.data());
        if (fd < 0) throw Failure(path_ + ": cannot create: " + std::strerror(errno));
        file_ = ::fdopen(fd, "wb");
        // The destructor does not run for a constructor that throws, so the descriptor and the
        // file are cleaned up by hand.
        if (!file_) {
            ::close(fd);
            ::unlink(temp_.c_str());
            throw Failure(path_ + ": cannot create: " + std::strerror(errno));
        }
    }
    ~RawStateFile() {
        if (file_) std::fclose(file_);
        // Also runs when commit failed halfway, so the temporary file goes in that case too.
        if (!committed_) ::unlink(temp_.c_str());
    }
    void append(const void* block, size_t size) {
        if (std::fwrite(block, 1, size, file_) != size) throw Failure(path_ + ": cannot write: " + std::strerror(errno));
    }
    void commit() {
        // Buffered data may reach the disk only here, so a full disk can first show in this
        // result. file_ is cleared before the check, or the destructor would close it a second
        // time after the throw.
        const int closed = std::fclose(file_);
        file_ = nullptr;
        if (closed != 0) throw Failure(path_ + ": cannot write: " + std::strerror(errno));
        // mkstemp makes the file readable by its owner only; give it the
        // usual mode of a new file.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(temp_.c_str(), 0666 & ~mask);
        // rename replaces an existing target in one step; no reader sees a partly written one.
        if (std::rename(temp_.c_str(), path_.c_str()) != 0)
            throw Failure(path_ + ": cannot write: " + std::strerror(errno));
        committed_ = true;
    }

  private:
    std::string path_;
    std::string temp_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

int run_dump(const DumpOptions& o, Streams& streams) {
    const LoadedSong song = load_song_source(o.song);
    for (const std::string& w : song.warnings) streams.err << "vek dump: " << o.song << ": warning: " << w << '\n';
    const std::vector<uint8_t>& image = song.image;

    // The numbers are dereferenced without a test because the validators set in
    // register_dump_command have accepted them already. Another caller would have to check them
    // first.
    player::StartOptions run;
    run.start_order = uint32_t(*read_number(o.start_order));
    run.max_pit_count = uint32_t(*read_number(o.max_pit));
    run.state_address = uint32_t(*read_number(o.state_address));
    run.no_card = o.no_card;

    const uint32_t channel_count = header_u32(image, kChannelCountOffset);
    std::vector<uint32_t> channels;
    // Typed channels count from 1, but this list holds indices from 0, in ascending order.
    if (o.channels) {
        channels = parse_channel_list(*o.channels, channel_count);
    } else {
        for (uint32_t c = 0; c < channel_count; ++c) channels.push_back(c);
    }

    const std::optional<driver::TraceFormat> format = driver::trace_format_from_name(o.format);
    if (!format) throw UsageError("--format must be table, csv or jsonl");

    // Which ticks to write: a count, or every tick that starts within the
    // first seconds of the song.
    uint64_t tick_limit = o.ticks ? *read_number(*o.ticks) : kRowsByDefault * image[kSpeedOffset];
    std::optional<int64_t> time_limit;
    if (o.seconds) {
        // Seconds become timer counts, the unit event.time is compared in. The tick limit is
        // lifted so that time alone ends the run.
        time_limit = int64_t(std::llround(*o.seconds * engine::kCountsPerSecond));
        tick_limit = UINT64_MAX;
    }

    driver::VirtualPc pc(driver::VirtualPcConfig{});
    try {
        player::check_start_options(pc.memory_size(), run, image.size());
    } catch (const player::StartError& e) {
        // A start the virtual PC cannot hold comes from the arguments, so it exits with 2, not 1.
        throw UsageError(e.what());
    }

    // Created only after the checks above, so a bad argument leaves no temporary file even for a
    // moment.
    std::unique_ptr<RawStateFile> raw;
    if (o.raw_state) raw = std::make_unique<RawStateFile>(*o.raw_state);

    driver::TickTraceWriter writer(streams.out, *format);
    uint64_t written = 0;
    // The callback writes before it compares, so a limit of 0 would still give one tick. A speed
    // byte of 0 in the header leads here by default.
    if (tick_limit > 0) {
        player::run_ticks(pc, image, run, [&](const player::TickEvent& event, const engine::StateBlock& state) {
            // Tested before writing: a tick that starts exactly at the limit is left out, and
            // neither output gets a record of it.
            if (time_limit && event.time >= *time_limit) return false;
            writer.write(driver::take_snapshot(state, event.index, event.time, channels));
            if (raw) raw->append(&state, sizeof state);
            // Counts the tick just written, so a limit of 3 goes on after ticks 1 and 2 and stops
            // after the third.
            return ++written < tick_limit;
        });
    }
    // Must come before commit: if the text could not be written, the throw destroys raw
    // uncommitted and an existing target keeps its old content.
    streams.out.flush();
    if (!streams.out) throw Failure("cannot write the output");
    if (raw) raw->commit();
    return kExitSuccess;
}

}  // namespace

std::vector<uint32_t> parse_channel_list(const std::string& list, uint32_t channel_count) {
    // The set sorts and drops repeats: "3,1-2,3" gives 0, 1, 2.
    std::set<uint32_t> chosen;
    size_t begin = 0;
    // The <= lets an empty last part be seen: for "1," begin reaches 2, the list's size, and the
    // empty part is refused. An empty list is refused the same way. After a real last part begin
    // is size + 1 and the loop ends.
    while (begin <= list.size()) {
        size_t end = list.find(',', begin);
        if (end == std::string::npos) end = list.size();
        const std::string part = list.substr(begin, end - begin);
        const size_t dash = part.find('-');
        const std::optional<uint64_t> first = read_number(part.substr(0, dash));
        const std::optional<uint64_t> last = dash == std::string::npos ? first : read_number(part.substr(dash + 1));
        // Refuses "0", "5-2" and open ranges such as "3-", whose missing side reads as nullopt.
        // The tests for nullopt must stand before the dereferences.
        if (!first || !last || *first < 1 || *last < *first)
            throw UsageError("--channels: '" + part + "' is not a channel number or range like 2-5");
        // Comes before the loop, so a range like 1-4000000000 fails at once instead of filling the
        // set, and the cast to 32 bits below loses nothing.
        if (*last > channel_count)
            throw UsageError("--channels: channel " + std::to_string(*last) + " is not in the song, which has " +
                             std::to_string(channel_count) + " channels");
        for (uint64_t c = *first; c <= *last; ++c) chosen.insert(uint32_t(c - 1));
        begin = end + 1;
    }
    return {chosen.begin(), chosen.end()};
}

void register_dump_command(Tool& tool) {
    auto o = std::make_shared<DumpOptions>();
    CLI::App* sub = tool.add_subcommand(
        "dump", "Prints what the engine computes on every tick: position, timing and each channel's values.",
        [o](Streams& streams) { return run_dump(*o, streams); });
    sub->add_option("SONG", o->song, "The song, a .vek or .xm file")->required()->type_name("FILE");
    // Kept so that --seconds can exclude it; given together, the two are a parse error.
    CLI::Option* ticks =
        sub->add_option("--ticks", o->ticks, "Number of ticks to print (default: 64 rows at the song's speed)")
            ->check(number_validator(1, UINT32_MAX))
            ->type_name("N");
    sub->add_option("--seconds", o->seconds, "Print the ticks of the first S seconds instead")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                // Written so that NaN fails too.
                const double v = std::strtod(text.c_str(), nullptr);
                return v > 0 && v <= kLongestSeconds ? "" : "'" + text + "' is not a time in seconds up to 86400";
            },
            ""))
        ->excludes(ticks)
        ->type_name("S");
    sub->add_option("--start-order", o->start_order, "Order to start at (default 0)")
        ->check(number_validator(0, UINT32_MAX))
        ->type_name("K");
    sub->add_option("--channels", o->channels, "Channels to show, numbered from 1, e.g. 1,3,5-8 (default: all)")
        ->type_name("LIST");
    sub->add_option("--format", o->format, "Output format (default table)")
        ->check(CLI::IsMember({"table", "csv", "jsonl"}))
        ->type_name("FORMAT");
    sub->add_option("--raw-state", o->raw_state, "Also write the 16384-byte state block after every tick to FILE (made anew)")
        ->type_name("FILE");
    // The validator bounds only the address itself. Whether the state block and the image fit in
    // memory from there is checked in run_dump, once the image's size is known.
    sub->add_option("--state-address", o->state_address,
                    "Linear address of the state block, the module image behind it (default 0x00100000)")
        ->check(number_validator(player::kLowestStateAddress, UINT32_MAX))
        ->type_name("ADDR");
    sub->add_option("--max-pit", o->max_pit, "Longest timer interval passed to the engine, 1..65536 (default 65536)")
        ->check(number_validator(1, player::kLongestTimerInterval))
        ->type_name("N");
    sub->add_flag("--no-card", o->no_card, "Run without the card (port 0)");
}

}  // namespace vek::cli
