#include "cli/play_command.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "audio/audio_error.h"
#include "audio/live_playback.h"
#include "audio/live_sink.h"
#include "cli/pattern_text.h"
#include "cli/play_keys.h"
#include "cli/play_screen.h"
#include "cli/playlist.h"
#include "cli/progress.h"
#include "cli/song_source.h"
#include "cli/sound_options.h"
#include "driver/tick_trace.h"
#include "driver/vekplay.h"
#include "format/vek_info.h"
#include "machine/host_terminal.h"
#include "player/order_times.h"
#include "player/renderer.h"

namespace vek::cli {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kExitInterrupted = 130;
// Frames handed to the device per call: 10 ms at 44.1 kHz.
constexpr size_t kChunkFrames = 441;
constexpr auto kRedrawInterval = std::chrono::milliseconds(66);
constexpr auto kPausedWait = std::chrono::milliseconds(20);
constexpr double kSeekSeconds = 5.0;
constexpr uint8_t kVolumeStep = 4;  // of the engine's 64
constexpr double kMeterRangeDb = 48.0;
constexpr uint32_t kChannelsPerGroup = 10;
constexpr size_t kPatternCellColumns = 15;  // " |C-4 01 40 A05"

struct PlayOptions {
    std::vector<std::string> songs;
    std::optional<std::string> playlist;
    bool shuffle = false;
    std::optional<std::string> loops;
    std::string repeat_list = "1";
    std::string start_order = "0";
    std::string volume = "64";
    SoundOptions sound;
    bool pattern = false;
};

// ---- the terminal ------------------------------------------------------------

volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_continued = 0;

void on_resize(int) { g_resized = 1; }

// The handler that was there before ours (the terminal's own, when it has
// one), which ours calls first.
void (*g_previous_continue)(int) = nullptr;

void on_continue(int signal_number) {
    if (g_previous_continue) g_previous_continue(signal_number);
    g_continued = 1;
}

void install(int signal_number, void (*handler)(int), bool only_over_default) {
    struct sigaction old{};
    ::sigaction(signal_number, nullptr, &old);
    if (only_over_default && old.sa_handler != SIG_DFL) return;
    if (signal_number == SIGCONT && !(old.sa_flags & SA_SIGINFO) && old.sa_handler != SIG_DFL &&
        old.sa_handler != SIG_IGN && old.sa_handler != on_continue)
        g_previous_continue = old.sa_handler;
    struct sigaction action{};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
}

bool locale_is_utf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string v(value);
        for (char& c : v) c = char(std::tolower(uint8_t(c)));
        return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos;
    }
    return false;
}

// The screen's room: the terminal's size with one column spare (a line
// that fills the last column makes some terminals wrap).
struct Room {
    uint32_t width = 79, height = 24;
};

Room terminal_room() {
    Room room;
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        room.width = size.ws_col > 1 ? size.ws_col - 1u : 1u;
        room.height = size.ws_row > 1 ? size.ws_row - 1u : 1u;
    }
    return room;
}

// Keys from standard input: a terminal in raw mode, or whatever else it is
// (a pipe's bytes are keys too; its end is no key).
class KeyInput {
  public:
    KeyInput() : terminal_(::isatty(STDIN_FILENO) == 1) {
        if (terminal_) machine::host_terminal::enter_raw_input(STDIN_FILENO);
    }
    ~KeyInput() {
        if (terminal_) machine::host_terminal::leave_raw_input();
    }
    // After a stop and `fg`: raw mode again.
    void take_again() {
        if (!terminal_) return;
        machine::host_terminal::leave_raw_input();
        machine::host_terminal::enter_raw_input(STDIN_FILENO);
    }
    std::vector<KeyPress> read() {
        if (ended_) return {};
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return {};
        uint8_t bytes[64];
        const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (n == 0 && !terminal_) ended_ = true;
        if (n <= 0) return {};
        return decoder_.feed(bytes, size_t(n));
    }

  private:
    bool terminal_;
    bool ended_ = false;
    KeyDecoder decoder_;
};

// ---- one song ------------------------------------------------------------------

enum class SongEnd { Ended, Next, Previous, Quit, Interrupted };

// Where the frames go: the sound device, or the wall clock without one.
class Output {
  public:
    explicit Output(audio::LiveSink* sink) : sink_(sink) {}
    uint32_t rate() const { return sink_ ? sink_->rate() : audio::kDefaultOutputRate; }
    void write(const float* frames, size_t count) {
        if (sink_) {
            sink_->write_frames(frames, count);
            return;
        }
        if (written_ == 0) origin_ = Clock::now();
        written_ += count;
        std::this_thread::sleep_until(origin_ + std::chrono::duration<double>(double(written_) / rate()));
    }
    void pause() {
        if (sink_) sink_->pause();
        written_ = 0;  // the wall clock starts afresh on resume
    }
    void resume() {
        if (sink_) sink_->resume();
    }
    void discard() {
        if (sink_) sink_->discard();
    }
    void drain() {
        if (sink_) sink_->drain();
    }

  private:
    audio::LiveSink* sink_;
    Clock::time_point origin_{};
    uint64_t written_ = 0;
};

struct SongShow {
    std::string file, title;
    std::vector<std::string> instruments;
    double total_seconds = -1;
};

struct PlayState {
    bool show_pattern = false;
    bool show_help = false;
    uint32_t channel_group = 0;
};

double meter_level(uint16_t level) {
    if (level == 0) return 0;
    const double db = 20.0 * std::log10(double(level) / 32767.0);
    return std::clamp((db + kMeterRangeDb) / kMeterRangeDb, 0.0, 1.0);
}

ScreenModel screen_model(const SongShow& show, const player::Renderer& r, const std::vector<uint8_t>& image,
                         player::ChannelMask muted, bool paused, const PlayState& state, uint32_t index,
                         uint32_t count, uint32_t width) {
    const player::Readings& rd = r.readings();
    ScreenModel m;
    m.file = show.file;
    m.title = show.title;
    m.song_index = index;
    m.song_count = count;
    m.seconds = r.seconds();
    m.total_seconds = show.total_seconds;
    m.order = rd.order;
    m.song_length = player::image_song_length(image);
    m.pattern = rd.pattern;
    m.row = rd.row;
    m.pattern_rows = rd.pattern_rows;
    m.speed = rd.speed;
    m.tempo = rd.tempo;
    m.sync = rd.sync;
    m.volume_percent = (uint32_t(r.settings().volume) * 100 + 32) / 64;
    m.paused = paused;
    m.channel_group = state.channel_group;
    const uint32_t channels = std::min(player::image_channel_count(image), player::kMaxChannels);
    for (uint32_t k = 0; k < channels; ++k) {
        const player::ChannelReading& c = rd.channel[k];
        ChannelLine line;
        line.number = k + 1;
        if (c.instrument != 0) {
            const size_t i = c.instrument - 1u;
            line.instrument = i < show.instruments.size() && !show.instruments[i].empty() ? show.instruments[i]
                                                                                           : std::to_string(c.instrument);
        }
        line.note = driver::note_name(c.note);
        line.level = meter_level(c.level);
        line.muted = (muted >> k) & 1u;
        m.channels.push_back(line);
    }
    m.show_pattern = state.show_pattern;
    if (m.show_pattern) {
        const uint32_t first = std::min(state.channel_group * kChannelsPerGroup, channels - 1);
        const uint32_t fit = uint32_t(std::max<size_t>(1, (width > 5 ? width - 5 : 1) / kPatternCellColumns));
        m.pattern_lines = pattern_rows_text(image, uint8_t(rd.pattern), first, fit);
        m.pattern_current = std::min<uint32_t>(rd.row, m.pattern_lines.empty() ? 0 : uint32_t(m.pattern_lines.size() - 1));
    }
    m.show_help = state.show_help;
    if (m.show_help) m.help = play_key_help();
    return m;
}

struct PlayContext {
    const PlayOptions& o;
    Streams& streams;
    Output& output;
    KeyInput& keys;
    bool screen = false;  // a terminal: the screen redrawn in place
    bool utf8 = false;
    PlayState state;
    uint32_t loops = 0;  // 0: for ever
};

SongEnd play_song(PlayContext& ctx, const SongRun& run, const std::string& path, uint32_t index, uint32_t count) {
    const PlayOptions& o = ctx.o;
    const std::vector<uint8_t>& image = run.song.image;
    SongShow show;
    show.file = fs::path(path).filename().string();
    show.title = run.song.song_name;
    if (const format::InfoResult info = format::describe_vek(image); info.info)
        for (const format::InfoInstrument& ins : info.info->instruments) show.instruments.push_back(ins.name);
    const double start = o.sound.start_seconds();
    const std::optional<double> end = o.sound.end_seconds();
    {
        const player::SongLength length =
            player::measure_song(image, run.start_order, std::max<uint32_t>(ctx.loops, 1), player::kLongestSong);
        show.total_seconds = double(length.duration) / machine::kTimerInputHz;
        if (end) show.total_seconds = std::min(show.total_seconds, *end);
    }

    player::RenderSettings settings;
    settings.rate = ctx.output.rate();
    settings.passes = ctx.loops;
    settings.volume = run.volume;
    settings.start_order = run.start_order;
    settings.stage = o.sound.stage();
    player::Renderer renderer(image, settings);
    if (start > 0) renderer.seek(start);
    const uint32_t channels = player::image_channel_count(image);
    player::ChannelMask muted = 0;
    std::optional<std::vector<std::optional<machine::Ticks>>> order_times;

    if (!ctx.screen) {
        ctx.streams.out << "Playing " << (count > 1 ? std::to_string(index + 1) + "/" + std::to_string(count) + " " : "")
                        << path << (show.title.empty() ? "" : "  " + show.title) << "  ("
                        << clock_text(show.total_seconds) << ")\n"
                        << std::flush;
    }
    std::optional<ScreenWriter> writer(std::in_place, ctx.streams.out);
    Clock::time_point drawn_at{};
    bool paused = false, quitting = false;
    std::string message;
    std::vector<float> frames(kChunkFrames * 2);
    SongEnd result = SongEnd::Ended;

    const auto go_to_order = [&](int32_t step) {
        if (!order_times) order_times = player::order_start_times(image, run.start_order);
        const int32_t target = int32_t(renderer.readings().order) + step;
        if (target < 0 || target >= int32_t(order_times->size())) return;
        if (const std::optional<machine::Ticks> t = (*order_times)[size_t(target)])
            renderer.seek(double(*t) / machine::kTimerInputHz);
        else renderer.restart(uint32_t(target));  // never reached from the start: begin there
        ctx.output.discard();
    };

    for (;;) {
        if (machine::host_terminal::take_interrupt_presses() > 0) return SongEnd::Interrupted;
        if (g_continued) {
            g_continued = 0;
            ctx.keys.take_again();
            if (ctx.screen) {
                ctx.streams.out << "\x1b[?25l" << std::flush;
                machine::host_terminal::note_cursor_hidden(STDOUT_FILENO, true);
                writer.emplace(ctx.streams.out);  // the shell wrote below the last screen
            }
            g_resized = 1;
        }
        for (const KeyPress& k : ctx.keys.read()) {
            if (quitting) break;
            switch (k.key) {
                case PlayKey::PauseResume:
                    paused = !paused;
                    if (paused) ctx.output.pause();
                    else ctx.output.resume();
                    break;
                case PlayKey::SeekForward:
                    renderer.seek(renderer.seconds() + kSeekSeconds);
                    ctx.output.discard();
                    break;
                case PlayKey::SeekBack:
                    renderer.seek(std::max(0.0, renderer.seconds() - kSeekSeconds));
                    ctx.output.discard();
                    break;
                case PlayKey::NextOrder: go_to_order(1); break;
                case PlayKey::PreviousOrder: go_to_order(-1); break;
                case PlayKey::NextSong: result = SongEnd::Next; break;
                case PlayKey::PreviousSong: result = SongEnd::Previous; break;
                case PlayKey::VolumeUp:
                    renderer.set_volume(uint8_t(std::min<uint32_t>(64, renderer.settings().volume + kVolumeStep)));
                    break;
                case PlayKey::VolumeDown:
                    renderer.set_volume(uint8_t(std::max<int>(0, int(renderer.settings().volume) - kVolumeStep)));
                    break;
                case PlayKey::MuteChannel: {
                    const uint32_t channel = ctx.state.channel_group * kChannelsPerGroup + k.channel_in_group;
                    if (channel < channels) muted ^= player::ChannelMask(1) << channel;
                    renderer.set_muted(muted);
                    break;
                }
                case PlayKey::NextChannelGroup:
                    ctx.state.channel_group = (ctx.state.channel_group + 1) * kChannelsPerGroup < channels
                                                  ? ctx.state.channel_group + 1
                                                  : 0;
                    break;
                case PlayKey::PreviousChannelGroup:
                    ctx.state.channel_group = ctx.state.channel_group > 0
                                                  ? ctx.state.channel_group - 1
                                                  : (channels - 1) / kChannelsPerGroup;
                    break;
                case PlayKey::TogglePattern: ctx.state.show_pattern = !ctx.state.show_pattern; break;
                case PlayKey::ToggleHelp: ctx.state.show_help = !ctx.state.show_help; break;
                case PlayKey::Quit:
                    quitting = true;
                    if (paused) {
                        paused = false;
                        ctx.output.resume();
                    }
                    renderer.fade_out(uint32_t(driver::kFadeCounts));
                    message = "fading out";
                    break;
            }
        }
        if (result != SongEnd::Ended) {
            ctx.output.discard();
            break;
        }
        const bool ended = renderer.ended() || (end && renderer.seconds() >= *end);
        const auto now = Clock::now();
        if (ctx.screen && (g_resized || ended || now - drawn_at >= kRedrawInterval)) {
            g_resized = 0;
            const Room room = terminal_room();
            ScreenModel model = screen_model(show, renderer, image, muted, paused, ctx.state, index, count, room.width);
            model.message = message;
            writer->draw(screen_lines(model, room.width, room.height, ctx.utf8));
            drawn_at = now;
        }
        if (ended) {
            ctx.output.drain();
            if (quitting) result = SongEnd::Quit;
            break;
        }
        if (paused) {
            std::this_thread::sleep_for(kPausedWait);
            continue;
        }
        size_t want = kChunkFrames;
        if (end) {
            const double left = (*end - renderer.seconds()) * renderer.rate().hz();
            want = size_t(std::clamp(std::ceil(left), 1.0, double(kChunkFrames)));
        }
        const size_t got = renderer.render(frames.data(), want);
        if (got > 0) ctx.output.write(frames.data(), got);
    }
    if (ctx.screen) writer->finish();
    return result;
}

int run_play(const PlayOptions& o, Streams& streams) {
    std::vector<std::string> songs = songs_of_arguments(o.songs, streams.err);
    if (o.playlist) {
        const std::vector<std::string> listed = read_m3u(*o.playlist);
        songs.insert(songs.end(), listed.begin(), listed.end());
    }
    if (songs.empty()) throw UsageError("give the songs to play: files, folders or --playlist FILE.m3u");
    if (o.shuffle) shuffle_songs(songs, std::random_device{}());
    // One song plays until a key by default, as a list plays each once.
    const uint32_t loops = o.loops ? uint32_t(*read_number(*o.loops)) : (songs.size() > 1 ? 1u : 0u);
    const uint32_t repeats = uint32_t(*read_number(o.repeat_list));
    (void)o.sound.end_seconds();  // a bad pair of times is refused before anything plays

    // The device opens once a song is ready to play: bad arguments are
    // told alone.
    std::shared_ptr<audio::LiveSink> sink;
    // However the play ends, the device's underruns are told when there were any.
    struct UnderrunReport {
        std::shared_ptr<audio::LiveSink>& sink;
        std::ostream& err;
        ~UnderrunReport() {
            if (!sink) return;
            const std::string text = audio::underrun_message(sink->underruns());
            if (!text.empty()) err << "vek play: " << text << '\n';
        }
    } underrun_report{sink, streams.err};
    bool device_tried = false;
    Output output(nullptr);

    machine::host_terminal::install_handlers(true);
    machine::host_terminal::take_interrupt_presses();
    install(SIGWINCH, on_resize, false);
    // Ctrl-Z gives the terminal back and takes it again (host_terminal's
    // handlers); the screen is drawn afresh after it.
    install(SIGCONT, on_continue, false);
    KeyInput keys;

    PlayContext ctx{o, streams, output, keys, false, false, {}, 0};
    ctx.screen = &streams.out == &std::cout && ::isatty(STDOUT_FILENO) == 1;
    ctx.utf8 = locale_is_utf8();
    ctx.state.show_pattern = o.pattern;
    ctx.loops = loops;
    if (ctx.screen) {
        streams.out << "\x1b[?25l" << std::flush;
        machine::host_terminal::note_cursor_hidden(STDOUT_FILENO, true);
    }
    struct ShowCursor {
        PlayContext& ctx;
        ~ShowCursor() {
            if (!ctx.screen) return;
            ctx.streams.out << "\x1b[?25h" << std::flush;
            machine::host_terminal::note_cursor_hidden(STDOUT_FILENO, false);
        }
    } show_cursor{ctx};

    const uint32_t count = uint32_t(songs.size());
    std::vector<bool> refused(count, false);
    uint32_t played = 0;
    for (uint32_t pass = 0; repeats == 0 || pass < repeats; ++pass) {
        int32_t step = 1;
        for (int32_t i = 0; i >= 0 && i < int32_t(count);) {
            if (refused[size_t(i)]) {
                i += step;
                continue;
            }
            std::optional<SongRun> run;
            try {
                run = prepare_song_run("play", songs[size_t(i)], o.start_order, o.volume, streams.err);
            } catch (const UsageError& e) {
                if (count == 1) throw;
                streams.err << "vek play: " << songs[size_t(i)] << ": " << e.what() << "; skipped\n";
            } catch (const Failure& e) {
                streams.err << "vek play: " << e.what() << (count > 1 ? "; skipped" : "") << '\n';
            }
            if (!run) {
                refused[size_t(i)] = true;
                if (std::find(refused.begin(), refused.end(), false) == refused.end()) return kExitFailure;
                i += step;
                if (i < 0) i = 0, step = 1;
                continue;
            }
            ++played;
            if (!device_tried) {
                device_tried = true;
                audio::LiveSinkOpening device = audio::LiveSink::open();
                sink = std::move(device.sink);
                if (!sink) streams.err << "vek play: " << audio::no_sound_message(device.error) << '\n';
                output = Output(sink.get());
            }
            switch (play_song(ctx, *run, songs[size_t(i)], uint32_t(i), count)) {
                case SongEnd::Interrupted: return kExitInterrupted;
                case SongEnd::Quit: return kExitSuccess;
                case SongEnd::Previous:
                    step = -1;
                    i = std::max(0, i - 1);
                    // A refused song just before is passed over backwards.
                    while (i > 0 && refused[size_t(i)]) --i;
                    if (refused[size_t(i)]) step = 1;
                    continue;
                case SongEnd::Ended:
                case SongEnd::Next: step = 1; ++i; break;
            }
        }
    }
    return played > 0 ? kExitSuccess : kExitFailure;
}

std::string keys_footer() {
    std::string text = "Keys while playing:\n";
    for (const std::string& line : play_key_help()) text += "  " + line + "\n";
    return text;
}

}  // namespace

void register_play_command(Tool& tool) {
    auto o = std::make_shared<PlayOptions>();
    CLI::App* sub = tool.add_subcommand(
        "play", "Plays songs live, one after the other: files, folders (searched for songs by their content), playlists.",
        [o](Streams& streams) { return run_play(*o, streams); });
    sub->add_option("SONG", o->songs, "Songs (.vek or .xm) or folders of songs")->type_name("FILE|DIR");
    sub->add_option("--playlist", o->playlist, "An M3U playlist of songs to play after the others")
        ->type_name("FILE.m3u");
    sub->add_flag("--shuffle", o->shuffle, "Play the songs in a random order");
    sub->add_option("--loops", o->loops,
                    "Passes through each song before the next (0: for ever; default: for ever for one song, 1 for a "
                    "list)")
        ->check(number_validator(0, 1000))
        ->type_name("N");
    sub->add_option("--repeat-list", o->repeat_list, "Times through the list (0: for ever; default 1)")
        ->check(number_validator(0, 1000))
        ->type_name("N");
    add_start_order_and_volume_options(sub, o->start_order, o->volume);
    add_sound_options(sub, o->sound);
    sub->add_flag("--pattern", o->pattern, "Show the pattern around the current row (the t key toggles it)");
    sub->footer(keys_footer());
}

}  // namespace vek::cli
