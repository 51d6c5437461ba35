#include "cli/render_command.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "audio/audio_error.h"
#include "audio/file_render.h"
#include "audio/output_file_type.h"
#include "audio/output_rate.h"
#include "card/gus_card.h"
#include "cli/progress.h"
#include "cli/song_source.h"
#include "engine/engine.h"
#include "machine/host_terminal.h"
#include "player/session.h"

namespace vek::cli {

namespace {

namespace fs = std::filesystem;

constexpr double kLongestSeconds = 24.0 * 3600.0;
constexpr double kLongestFade = 600.0;
// Voices the card mixes at the least: its rate is then 44100 frames a second.
constexpr uint32_t kFewestVoices = 14;
constexpr int kExitInterrupted = 130;  // as a shell reports an end by Ctrl-C

struct RenderOptions {
    std::string song;
    std::string output;
    std::string rate = "44100";
    bool float_samples = false;
    std::string loops = "1";
    double fade = 0.0;
    std::optional<double> seconds;
    std::string start_order = "0";
    std::string volume = "64";
    bool no_dc_filter = false;
    bool force = false;
};

machine::Ticks seconds_to_ticks(double seconds) {
    return machine::Ticks(std::llround(seconds * double(machine::kTimerInputHz)));
}

double ticks_to_seconds(machine::Ticks ticks) { return double(ticks) / double(machine::kTimerInputHz); }

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// The session of a render: the song's passes (or a fixed length) and its
// fade, in offline mode on the host's environment.
player::SessionOptions session_options(const SongRun& run, uint32_t loops, uint32_t fade_counts,
                                       const std::optional<machine::Ticks>& fixed) {
    player::SessionOptions options;
    options.machine.mode = machine::RunMode::Offline;
    options.start_order = run.start_order;
    options.volume = run.volume;
    options.rule.loops = loops;
    options.rule.fade_counts = fade_counts;
    options.rule.longest = player::kLongestSong;
    options.length = fixed;
    return options;
}

int run_render(const RenderOptions& o, Streams& streams) {
    // Everything about the output that can be judged before the work.
    audio::RateChoice rate_choice;
    audio::FileRenderOptions file_options;
    try {
        const audio::FileType type = audio::file_type_for_path(o.output);
        file_options.format = o.float_samples ? audio::SampleFormat::Float32 : audio::SampleFormat::Pcm16;
        audio::check_sample_format(type, file_options.format, o.output);
        rate_choice = audio::parse_rate_choice(o.rate);
    } catch (const audio::AudioError& e) {
        throw UsageError(e.what());
    }
    if (same_file(o.song, o.output)) throw UsageError("the output file is the song itself");
    std::error_code ec;
    if (!o.force && fs::exists(o.output, ec)) throw Failure(o.output + " exists (use --force to replace it)");

    const SongRun run = prepare_song_run("render", o.song, o.start_order, o.volume, streams.err);
    const uint32_t loops = uint32_t(*read_number(o.loops));
    const uint32_t fade_counts = uint32_t(std::llround(o.fade * engine::kCountsPerSecond));
    const std::optional<machine::Ticks> fixed =
        o.seconds ? std::optional<machine::Ticks>(seconds_to_ticks(*o.seconds)) : std::nullopt;

    // Ctrl-C ends the render cleanly: the temporary file goes, none is
    // left half-written (a second Ctrl-C ends the process at once).
    machine::host_terminal::install_handlers(true);
    machine::host_terminal::take_interrupt_presses();

    Progress progress(streams.err, stderr_is_terminal(streams.err), "rendering");
    // The bar needs the length ahead; the engine alone finds it in a
    // fraction of the render's time.
    machine::Ticks expected = fixed.value_or(0);
    if (!fixed && progress.enabled()) {
        const player::SongLength length = player::measure_song(run.song.image, run.start_order, loops, player::kLongestSong);
        expected = length.duration + (fade_counts > 0 ? machine::Ticks(fade_counts) : 0);
    }

    player::Session session(run.song.image, session_options(run, loops, fade_counts, fixed));
    card::GusCard* card = session.card();
    if (!card) streams.err << "vek render: no card (the ULTRASND setting names none): the render is silent\n";

    try {
        file_options.rate = audio::resolve_rate(rate_choice, card ? card->active_voices() : kFewestVoices);
    } catch (const audio::AudioError& e) {
        throw UsageError(e.what());
    }
    file_options.dc_filter = !o.no_dc_filter;
    file_options.title = run.song.song_name;
    std::unique_ptr<audio::FileRender> out;
    try {
        out = std::make_unique<audio::FileRender>(o.output, file_options);
    } catch (const audio::AudioError& e) {
        throw Failure(e.what());
    }
    // However the run ends, the card must not write into the file after it is gone.
    struct Detach {
        player::Session& session;
        ~Detach() { session.set_output(nullptr); }
    } detach{session};
    session.set_output(out.get());

    while (!session.finished()) {
        session.step();
        const double elapsed = ticks_to_seconds(session.elapsed());
        progress.update(elapsed, ticks_to_seconds(expected), clock_text(elapsed));
        if (machine::host_terminal::take_interrupt_presses() > 0) {
            progress.finish();
            streams.err << "vek render: interrupted; " << o.output << " was not written\n";
            return kExitInterrupted;
        }
    }
    session.finish();
    progress.finish();

    if (session.watch().reason() == player::EndReason::Longest)
        streams.err << "vek render: the song did not come back to a row it had played within "
                    << clock_text(ticks_to_seconds(player::kLongestSong)) << "; rendered that much (--seconds sets a length)\n";
    try {
        out->commit();
    } catch (const audio::AudioError& e) {
        throw Failure(e.what());
    }
    const double seconds = ticks_to_seconds(session.elapsed());
    streams.out << o.output << ": " << clock_text(seconds) << " at " << file_options.rate << " Hz";
    if (!fixed) streams.out << ", " << loops << (loops == 1 ? " pass" : " passes");
    if (fade_counts > 0) streams.out << ", faded over " << o.fade << " s";
    streams.out << '\n';
    return kExitSuccess;
}

}  // namespace

void register_render_command(Tool& tool) {
    auto o = std::make_shared<RenderOptions>();
    CLI::App* sub = tool.add_subcommand(
        "render", "Renders the song once through (or a set length) into a WAV or FLAC file, as fast as the host can.",
        [o](Streams& streams) { return run_render(*o, streams); });
    sub->add_option("SONG", o->song, "The song, a .vek or .xm file")->required()->type_name("FILE");
    sub->add_option("-o,--output", o->output, "The audio file to write: .wav or .flac")->required()->type_name("FILE");
    sub->add_option("--rate", o->rate, "Sample rate in Hz (44100, 48k, ...) or 'native', the card's own (default 44100)")
        ->type_name("R");
    sub->add_flag("--float", o->float_samples, "32-bit float samples (WAV only) instead of 16-bit");
    CLI::Option* loops = sub->add_option("--loops", o->loops, "Passes through the song before it ends (default 1)")
                             ->check(number_validator(1, 1000))
                             ->type_name("N");
    sub->add_option("--fade", o->fade, "Fade out over this many seconds at the end (default: stop at once)")
        ->check(CLI::Range(0.0, kLongestFade))
        ->type_name("SECONDS");
    sub->add_option("--seconds", o->seconds, "Render this many seconds instead of to the song's end")
        ->check(CLI::Range(0.001, kLongestSeconds))
        ->excludes(loops)
        ->type_name("S");
    add_start_order_and_volume_options(sub, o->start_order, o->volume);
    sub->add_flag("--no-dc-filter", o->no_dc_filter, "Keep the card's constant offset (no high-pass)");
    sub->add_flag("--force", o->force, "Replace the output file if it exists");
}

}  // namespace vek::cli
