/*
 * Writes songs to audio files, or one song to standard output, by running player sessions offline.
 * register_render_command() binds the options to one shared RenderOptions; run_render() judges
 * what all songs have in common, has plan_jobs() name the outputs, and lets worker threads take
 * jobs from that list. render_job() steps a session whose output is a file or a stream, and turns
 * errors into a JobOutcome, because an exception leaving a worker thread would end the process.
 * Messages are printed in job order, and the exit status is that of the first failed job or of the
 * signal that interrupted.
 */
#include "cli/render_command.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

#include "audio/audio_error.h"
#include "audio/file_render.h"
#include "audio/output_file_type.h"
#include "audio/output_rate.h"
#include "audio/wav_stream_sink.h"
#include "card/gus_card.h"
#include "card/mix_thread.h"
#include "cli/progress.h"
#include "cli/render_threads.h"
#include "cli/song_source.h"
#include "cli/sound_options.h"
#include "engine/engine.h"
#include "machine/host_terminal.h"
#include "player/channel_mutes.h"
#include "player/session.h"

namespace vek::cli {

namespace {

namespace fs = std::filesystem;

constexpr double kLongestSeconds = 24.0 * 3600.0;
constexpr double kLongestFade = 600.0;
// Voices the card mixes at the least: its rate is then 44100 frames a second.
constexpr uint32_t kFewestVoices = 14;
// The whole -o text must equal this, so "./-" still names a real file.
constexpr const char* kStandardOutput = "-";
constexpr uint32_t kMostJobs = 256;

// The option values as given. Numbers kept as text are read later: the rate once in run_render(),
// the loops, start order and volume in each job.
struct RenderOptions {
    std::vector<std::string> songs;
    std::string output;
    std::string rate = "44100";
    bool float_samples = false;
    std::string loops = "1";
    double fade = 0.0;
    std::optional<double> seconds;
    std::string start_order = "0";
    std::string volume = "64";
    SoundOptions sound;
    std::optional<std::string> format;
    std::optional<uint32_t> jobs;
    bool split_channels = false;
    bool no_dc_filter = false;
    bool force = false;
    std::string threads;
};

// One file to write: a song, whole or with one channel sounding.
struct RenderJob {
    // Also used for the messages, even when the song itself comes from `loaded`.
    std::string song;
    std::string output;  // "-": standard output
    // Counted from 0; file names and the summary show it plus one.
    std::optional<uint32_t> solo_channel;
    // The song loaded once for all of its channels' files (null: each job loads its own).
    std::shared_ptr<const LoadedSong> loaded;
};

// A job collects its text here and leaves the streams alone, so renders running side by side do
// not mix their lines.
struct JobOutcome {
    int status = kExitSuccess;
    std::string out;  // the summary line
    std::string err;  // notes and the failure, if any
};

// What every job of one command shares: the choices judged once, and
// whether Ctrl-C has come.
struct Shared {
    // A reference: the options must outlive the jobs, which holds because run_render() joins its
    // workers before it returns.
    const RenderOptions& o;
    audio::RateChoice rate;
    double start_seconds = 0;
    std::optional<double> end_seconds;
    bool progress = false;
    std::ostream& progress_err;
    // Atomic because the workers read and write it without the mutex. Once set it does not go back
    // to 0.
    std::atomic<int> interrupted{0};  // the signal that ends the render
    RenderStages stages{};            // the threads of each render
};

machine::Ticks seconds_to_ticks(double seconds) {
    return machine::Ticks(std::llround(seconds * double(machine::kTimerInputHz)));
}

double ticks_to_seconds(machine::Ticks ticks) { return double(ticks) / double(machine::kTimerInputHz); }

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    // Compares the files and not the spelling of the paths, so a link to the song is caught too.
    // An output that does not exist yet gives false and no exception.
    return fs::equivalent(a, b, ec);
}

std::string channel_suffix(uint32_t channel) {
    char text[16];
    std::snprintf(text, sizeof text, ".ch%02u", channel + 1);
    return text;
}

// The file of one channel beside the whole song's: NAME.chNN.EXT.
std::string channel_file(const std::string& path, uint32_t channel) {
    // The suffix goes before the extension, which still tells the format: out/tune.wav with
    // channel 2 gives out/tune.ch03.wav.
    fs::path p(path);
    const std::string ext = p.extension().string();
    return (p.parent_path() / (p.stem().string() + channel_suffix(channel) + ext)).string();
}

bool names_folder(const std::string& output) {
    std::error_code ec;
    // A trailing slash names a folder even before it exists; plan_jobs() creates it.
    return !output.empty() && (output.back() == '/' || fs::is_directory(output, ec));
}

// The signal that ends the render (0 while none has come): every job stops
// at its next step.
int interrupted(Shared& shared) {
    // The signal is stored before it is returned, so the other workers and the exit status in
    // run_render() see the same one.
    if (const int signal_number = machine::host_terminal::ending_signal()) shared.interrupted = signal_number;
    return shared.interrupted;
}

// Takes one job from its output checks to the committed file. Anything thrown as a standard
// exception ends in the outcome's status and text, together with the notes collected before it.
// The file is committed only after the loop has run to its end, so an interrupt or an earlier
// error skips that step.
JobOutcome render_job(const RenderJob& job, Shared& shared) {
    const RenderOptions& o = shared.o;
    JobOutcome outcome;
    std::ostringstream err;
    const bool to_stdout = job.output == kStandardOutput;
    try {
        audio::FileRenderOptions file_options;
        file_options.format = o.float_samples ? audio::SampleFormat::Float32 : audio::SampleFormat::Pcm16;
        if (!to_stdout) {
            // Tested whether or not --force is given, since --force would otherwise let a render
            // replace its own song.
            if (same_file(job.song, job.output)) throw UsageError("the output file is the song itself");
            std::error_code ec;
            if (!o.force && fs::exists(job.output, ec)) throw Failure(job.output + " exists (use --force to replace it)");
        }

        const SongRun run = job.loaded ? prepare_song_run("render", *job.loaded, job.song, o.start_order, o.volume, err)
                                       : prepare_song_run("render", job.song, o.start_order, o.volume, err);
        // Read without a test because the option's validator has already limited it to 1..1000.
        const uint32_t loops = uint32_t(*read_number(o.loops));
        const uint32_t fade_counts = uint32_t(std::llround(o.fade * engine::kCountsPerSecond));
        // session.elapsed() counts the skipped part as well, which is why skip is subtracted
        // wherever a heard length is needed.
        const machine::Ticks skip = seconds_to_ticks(shared.start_seconds);
        // A fixed length counts from the first sound, the start time within it.
        std::optional<machine::Ticks> fixed;
        // Both forms are measured from the song's beginning: a start of 10 s with --seconds 5
        // gives 15 s, the same as an end at 15 s, and 5 s are heard.
        if (shared.end_seconds) fixed = seconds_to_ticks(*shared.end_seconds);
        else if (o.seconds) fixed = seconds_to_ticks(shared.start_seconds + *o.seconds);

        Progress progress(shared.progress_err, shared.progress, "rendering");
        // The bar needs the length ahead; the engine alone finds it in a
        // fraction of the render's time.
        machine::Ticks expected = fixed.value_or(0);
        // Measuring is done only for a bar that will be shown. Otherwise expected stays 0, which
        // the limit on the file's length below takes as "not known".
        if (!fixed && progress.enabled()) {
            const player::SongLength length =
                player::measure_song(run.song.image, run.start_order, loops, player::kLongestSong);
            // The fade comes on top of the measured length, and its counts are added to the ticks
            // one for one.
            expected = length.duration + (fade_counts > 0 ? machine::Ticks(fade_counts) : 0);
        }
        // A start at or past the end gives 0 here and not a difference below zero.
        expected = expected > skip ? expected - skip : 0;

        player::SessionOptions options;
        options.machine.mode = machine::RunMode::Offline;
        options.start_order = run.start_order;
        options.volume = run.volume;
        options.rule.loops = loops;
        options.rule.fade_counts = fade_counts;
        options.rule.longest = player::kLongestSong;
        options.length = fixed;
        options.skip = skip;
        // The hook below needs the session but is handed over before the session exists, so it
        // looks through this pointer. It is null until construction is done, and the hook does
        // nothing while it is. It is declared ahead of the session because the hook holds a
        // reference to it.
        player::Session* running = nullptr;
        if (job.solo_channel) {
            // Every bit except the solo channel's is set: for channel 2 the mask ends in 11111011.
            const player::ChannelMask muted = ~(player::ChannelMask(1) << *job.solo_channel);
            options.before_tick = [&running, muted] {
                if (running) player::silence_channels(running->engine().state(), muted);
            };
        }
        player::Session session(run.song.image, std::move(options));
        running = &session;
        card::GusCard* card = session.card();
        if (!card) err << "vek render: no card (the ULTRASND setting names none): the render is silent\n";

        const uint32_t voices = card ? card->active_voices() : kFewestVoices;
        // Only a native rate that is not whole comes here. The output gets the nearest whole rate,
        // and since that shifts the pitch, the user is told by how much.
        if (shared.rate.native && !machine::card_rate(voices).whole()) {
            const audio::NearestNativeRate nearest = audio::nearest_native_rate(voices);
            file_options.rate = nearest.hz;
            file_options.as_native_rate = true;
            char note[400];
            std::snprintf(note, sizeof note,
                          "vek render: %s: the card's rate with %u voices is %.7g Hz; written at %u Hz, which moves "
                          "the pitch by %+.0f ppm\n",
                          job.song.c_str(), voices, machine::card_rate(voices).hz(), nearest.hz, nearest.pitch_ppm);
            err << note;
        } else {
            file_options.rate = audio::resolve_rate(shared.rate, voices);
        }
        file_options.dc_filter = !o.no_dc_filter;
        file_options.title = run.song.song_name;
        file_options.stage = o.sound.stage();
        file_options.threaded = shared.stages.chain;
        file_options.replace = o.force ? audio::Replace::Yes : audio::Replace::No;
        // The most the file can get: the fixed or measured length (with room
        // to spare), or else every pass at its longest.
        file_options.longest_seconds =
            expected > 0 ? ticks_to_seconds(expected) * 1.01 + 10.0
                         : ticks_to_seconds(machine::Ticks(loops) * player::kLongestSong + fade_counts);

        // Just one of the two is made: the stream for standard output, the file otherwise. Later
        // code tells them apart by testing file.
        std::unique_ptr<audio::FileRender> file;
        std::unique_ptr<audio::WavStreamRender> stream;
        try {
            if (to_stdout)
                stream = std::make_unique<audio::WavStreamRender>(
                    STDOUT_FILENO, file_options.rate, file_options.format,
                    audio::ChainOptions{.dc_filter = file_options.dc_filter,
                                        .conversion_block_frames = audio::kOfflineConversionBlockFrames,
                                        .stage = file_options.stage,
                                        .as_sink_rate = file_options.as_native_rate});
            else file = std::make_unique<audio::FileRender>(job.output, file_options);
        } catch (const audio::AudioError& e) {
            // As a Failure the message is printed alone; the last handler would put the song's
            // path before it.
            throw Failure(e.what());
        }
        // However the run ends, the card must not write into the file after it is gone.
        struct Detach {
            // Locals go in reverse order, so standing below file and stream makes this destructor
            // run before either is destroyed, on a return as well as on an exception.
            player::Session& session;
            ~Detach() { session.set_output(nullptr); }
        } detach{session};
        // The cast gives both arms of the conditional a common pointer type, which two unrelated
        // unique_ptr contents would not have.
        session.set_output(file ? static_cast<machine::AudioOut*>(file.get()) : stream.get());
        // Declared last, so that it goes first: the card mixes on its own again.
        std::optional<card::MixThread> mixing;
        if (card && shared.stages.mixing) mixing.emplace(*card);

        while (!session.finished()) {
            session.step();
            // The bar is redrawn a few times a second; its text is made only then.
            if (progress.due()) {
                const double elapsed = ticks_to_seconds(session.elapsed() > skip ? session.elapsed() - skip : 0);
                progress.update(elapsed, ticks_to_seconds(expected), clock_text(elapsed));
            }
            // Looked at after each step, so an interrupt waits for the step under way to end.
            if (const int signal_number = interrupted(shared)) {
                progress.finish();
                // Returning from here skips commit(), so the output is not written. The
                // destructors then end the mixing, detach the session's output and drop the file,
                // in that order.
                outcome.status = machine::host_terminal::exit_status_for(signal_number);
                if (!to_stdout) err << "vek render: interrupted; " << job.output << " was not written\n";
                else err << "vek render: interrupted\n";
                outcome.err = err.str();
                return outcome;
            }
        }
        session.finish();
        // Must come before commit(): a failure of the mixing thread is thrown again here and
        // reaches a handler below, so a render with a broken mix is not committed.
        if (mixing) mixing->rethrow_failure();
        progress.finish();

        if (session.watch().reason() == player::EndReason::Longest)
            err << "vek render: " << job.song << ": the song did not come back to a row it had played within "
                << clock_text(ticks_to_seconds(player::kLongestSong))
                << "; rendered that much (--seconds sets a length)\n";
        try {
            if (file) file->commit();
            else stream->finish();
        } catch (const audio::AudioError& e) {
            throw Failure(e.what());
        }
        // What the listener gets, without the skipped start; 0 when the song ended before the
        // start time was reached.
        const machine::Ticks heard = session.elapsed() > skip ? session.elapsed() - skip : 0;
        std::ostringstream line;
        line << (to_stdout ? std::string("standard output") : job.output) << ": " << clock_text(ticks_to_seconds(heard))
             << " at " << file_options.rate << " Hz";
        // With a fixed length the number of passes did not decide the end, so it is left out.
        if (!fixed) line << ", " << loops << (loops == 1 ? " pass" : " passes");
        if (job.solo_channel) line << ", channel " << (*job.solo_channel + 1) << " alone";
        if (fade_counts > 0) {
            // A fixed length ends its fade with it: only what lies within is heard.
            double faded = o.fade;
            // With a start of 10 s, --seconds 5 and --fade 8, only 5 s are heard, so the summary
            // says 5 and not 8.
            if (fixed) faded = std::min(faded, ticks_to_seconds(*fixed - skip));
            line << ", faded over " << faded << " s";
        }
        outcome.out = line.str() + "\n";
    } catch (const UsageError& e) {
        outcome.status = kExitUsage;
        err << "vek render: " << e.what() << '\n';
    } catch (const Failure& e) {
        outcome.status = kExitFailure;
        err << "vek render: " << e.what() << '\n';
    } catch (const std::exception& e) {
        // The only handler that adds the song's path, as the text of a general exception need not
        // name it.
        outcome.status = kExitFailure;
        err << "vek render: " << job.song << ": " << e.what() << '\n';
    }
    // Reached after success and failure alike, so warnings are told in both cases.
    outcome.err = err.str();
    return outcome;
}

// The files to write, named from the songs inside a folder output.
std::vector<RenderJob> plan_jobs(const RenderOptions& o) {
    // Decides every output name before the first render begins, so a clash or a wrong combination
    // of options stops the command before any audio is written. Splitting by channel has to load
    // the songs here already.
    const bool to_stdout = o.output == kStandardOutput;
    // Several songs make the output a folder even when it does not end in a slash and does not
    // exist yet.
    const bool folder = !to_stdout && (o.songs.size() > 1 || names_folder(o.output));
    if (to_stdout && o.songs.size() > 1) throw UsageError("-o - writes one song; give a folder for several");
    if (to_stdout && ::isatty(STDOUT_FILENO) == 1)
        throw UsageError("-o - writes WAV data to standard output, which is a terminal; send it to a pipe or a file");
    if (to_stdout && o.split_channels) throw UsageError("--split-channels writes several files; give a file or a folder");
    if (o.format && !folder) throw UsageError("--format is for a folder output (a file's name tells its format)");
    std::string ext = ".wav";
    if (o.format) ext = "." + *o.format;
    if (folder) {
        std::error_code ec;
        // The error code is not read; the test after it decides. That accepts a folder that was
        // already there and refuses a plain file of the same name.
        fs::create_directories(o.output, ec);
        if (!fs::is_directory(o.output, ec)) throw Failure("cannot make the folder " + o.output);
    }
    std::vector<RenderJob> jobs;
    std::map<std::string, std::string> taken;  // output -> song
    for (const std::string& song : o.songs) {
        std::string output = o.output;
        if (folder) output = (fs::path(o.output) / (fs::path(song).stem().string() + ext)).string();
        // Two songs can share a stem: a/tune.vek and b/tune.xm both become tune.wav in the folder.
        // emplace() keeps the earlier entry on a clash, so at->second is the song that claimed the
        // name first.
        if (auto [at, fresh] = taken.emplace(output, song); !fresh)
            throw UsageError(song + " and " + at->second + " would both be written to " + output);
        if (!o.split_channels) {
            jobs.push_back(RenderJob{song, output, std::nullopt, nullptr});
            continue;
        }
        // The channel count is in the song: load it now to plan a file per
        // channel, once for all of them (an XM song's conversion is most of
        // the cost of a short render).
        const auto loaded = std::make_shared<const LoadedSong>(load_song_source(song));
        const uint32_t channels = image_channel_count(loaded->image);
        // The jobs point to one loaded song, which lives as long as the job list does. It is const
        // because several workers may read it at once.
        for (uint32_t k = 0; k < channels; ++k) jobs.push_back(RenderJob{song, channel_file(output, k), k, loaded});
    }
    return jobs;
}

// The order matters: the options are judged and the jobs planned before signals are taken over and
// workers start, so a usage error found here leaves no audio behind.
int run_render(const RenderOptions& o, Streams& streams) {
    audio::RateChoice rate_choice;
    try {
        rate_choice = audio::parse_rate_choice(o.rate);
        const auto format = o.float_samples ? audio::SampleFormat::Float32 : audio::SampleFormat::Pcm16;
        // A single file tells its format by its name. A folder has no such name, so the --format
        // value is checked below on a made-up one, "x" plus the extension.
        if (o.output != kStandardOutput && !names_folder(o.output) && o.songs.size() == 1)
            audio::check_sample_format(audio::file_type_for_path(o.output), format, o.output);
        if (o.format) audio::check_sample_format(audio::file_type_for_path("x." + *o.format), format, "." + *o.format);
    } catch (const audio::AudioError& e) {
        // At this point an audio error can only come from the options, hence a usage error; the
        // same type thrown during a render is a Failure.
        throw UsageError(e.what());
    }
    const std::vector<RenderJob> jobs = plan_jobs(o);

    // Ctrl-C, SIGTERM and SIGHUP end the render cleanly: the temporary files
    // go, none is left half-written (a second one ends the process at once).
    machine::host_terminal::end_on_signals("vek render: interrupted", true);

    // The bar is for a single job only, since several would draw over each other on the same line.
    Shared shared{o, rate_choice, o.sound.start_seconds(), o.sound.end_seconds(),
                  jobs.size() == 1 && stderr_is_terminal(streams.err), streams.err};
    // With standard output taken by the audio, the summary goes to standard error.
    std::ostream& summary = o.output == kStandardOutput ? streams.err : streams.out;

    const uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
    // No more workers than jobs: 8 cores and 3 songs give 3. One worker or none needs no extra
    // thread, and the work runs on the calling thread.
    const uint32_t workers = std::min<uint32_t>(o.jobs.value_or(cores), uint32_t(jobs.size()));
    // Several renders side by side keep the cores busy already.
    shared.stages = render_stages(render_threads(o.threads, workers));
    // An empty entry means that the job has not finished; the printing loop stops at the first
    // one.
    std::vector<std::optional<JobOutcome>> outcomes(jobs.size());
    std::mutex mutex;
    // Both are guarded by the mutex: the next job to hand out, and the next outcome to print.
    size_t next_job = 0, next_told = 0;
    // Outcomes are told in the order of the jobs, each as soon as those before it are.
    const auto work = [&] {
        for (;;) {
            size_t k;
            {
                // Held just long enough to take a number; holding it during render_job() would
                // make the renders run one after another.
                std::lock_guard lock(mutex);
                if (next_job == jobs.size()) return;
                k = next_job++;
            }
            JobOutcome outcome = render_job(jobs[k], shared);
            std::lock_guard lock(mutex);
            outcomes[k] = std::move(outcome);
            // If jobs 1 and 2 finish first, their outcomes wait; the worker that finishes job 0
            // then prints all three. The mutex is still held, so the streams have one writer at a
            // time.
            for (; next_told < jobs.size() && outcomes[next_told]; ++next_told) {
                streams.err << outcomes[next_told]->err;
                summary << outcomes[next_told]->out;
            }
            summary.flush();
        }
    };
    if (workers <= 1) {
        work();
    } else {
        std::vector<std::thread> threads;
        for (uint32_t i = 0; i < workers; ++i) threads.emplace_back(work);
        for (std::thread& t : threads) t.join();
    }
    int status = kExitSuccess;
    // An interrupt decides the exit status even when a job had failed before it.
    if (shared.interrupted) return machine::host_terminal::exit_status_for(shared.interrupted);
    // No entry is empty here: the workers go through the whole list, even after an interrupt, and
    // render_job() returns an outcome for each job.
    for (const std::optional<JobOutcome>& outcome : outcomes) {
        // The first failure in the order of the jobs wins, whichever finished first.
        if (outcome->status != kExitSuccess && status == kExitSuccess) status = outcome->status;
    }
    return status;
}

}  // namespace

void register_render_command(Tool& tool) {
    // Shared with the callback, which runs after this function has returned; the options added
    // below write into the same object during parsing.
    auto o = std::make_shared<RenderOptions>();
    CLI::App* sub = tool.add_subcommand(
        "render",
        "Renders songs once through (or a set length) into WAV or FLAC files, as fast as the host can: one song "
        "into -o FILE (or - for WAV on standard output), several into -o FOLDER/.",
        [o](Streams& streams) { return run_render(*o, streams); });
    sub->add_option("SONG", o->songs, "The songs, .vek or .xm files")->required()->type_name("FILE");
    sub->add_option("-o,--output", o->output,
                    "The audio file to write (.wav or .flac), '-' for WAV on standard output, or a folder (ends "
                    "with /, or exists) for one file per song named after it")
        ->required()
        ->type_name("FILE|DIR");
    sub->add_option("--format", o->format, "The files' format in a folder output: wav (default) or flac")
        ->check(CLI::IsMember({"wav", "flac"}))
        ->type_name("wav|flac");
    sub->add_option("--jobs", o->jobs, "Songs rendered at once (default: the number of cores)")
        ->check(CLI::Range(1u, kMostJobs))
        ->type_name("N");
    sub->add_flag("--split-channels", o->split_channels,
                  "One file per channel, the song played with only that channel sounding (NAME.chNN.wav)");
    sub->add_option("--rate", o->rate,
                    "Sample rate in Hz (44100, 48k, ...) or 'native', the card's own, rounded to whole hertz where "
                    "it is not whole (default 44100)")
        ->type_name("R");
    sub->add_flag("--float", o->float_samples, "32-bit float samples (WAV only) instead of 16-bit");
    CLI::Option* loops = sub->add_option("--loops", o->loops, "Passes through the song before it ends (default 1)")
                             ->check(number_validator(1, 1000))
                             ->type_name("N");
    sub->add_option("--fade", o->fade, "Fade out over this many seconds at the end (default: stop at once)")
        ->check(seconds_validator(0.0, kLongestFade))
        ->type_name("SECONDS");
    // Kept, like loops, so that the exclusions can name it: --seconds, --loops and --end-time each
    // set the length, and no two of them go together.
    CLI::Option* seconds =
        sub->add_option("--seconds", o->seconds, "Render this many seconds instead of to the song's end")
            ->check(seconds_validator(0.001, kLongestSeconds))
            ->excludes(loops)
            ->type_name("S");
    add_start_order_and_volume_options(sub, o->start_order, o->volume);
    add_sound_options(sub, o->sound);
    // Must follow the calls that add the shared options, because get_option() finds only what has
    // been added.
    if (CLI::Option* end = sub->get_option("--end-time")) end->excludes(seconds)->excludes(loops);
    sub->add_flag("--no-dc-filter", o->no_dc_filter, "Keep the card's constant offset (no high-pass)");
    sub->add_flag("--force", o->force, "Replace the output file if it exists");
    add_threads_option(sub, o->threads);
}

}  // namespace vek::cli
