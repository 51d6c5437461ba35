/*
 * Plays one song live and shows its state in two terminal lines. run_play opens the sound device,
 * sets up a session whose machine runs in real time, and steps it until it has finished, redrawing
 * at intervals from the engine's state, the song watch and the card's voice levels. A key or an
 * interrupt starts a fade, and the loop goes on until the session reports its end. Without a sound
 * device or a card the play goes on silently. The audio object must outlive the session, which is
 * given a pointer to it.
 */
#include "cli/play_command.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>

#include "audio/live_playback.h"
#include "card/gus_card.h"
#include "cli/progress.h"
#include "cli/song_source.h"
#include "driver/vekplay.h"
#include "machine/host_terminal.h"
#include "machine/keyboard.h"
#include "player/session.h"

namespace vek::cli {

namespace {

// The display is redrawn this often in virtual time (paced to the wall clock).
constexpr machine::Ticks kRedrawInterval = machine::kTimerInputHz / 15;
// 48 dB over 8 steps makes each step of the meter 6 dB.
constexpr double kMeterRangeDb = 48.0;
constexpr uint32_t kMeterSteps = 8;

struct PlayOptions {
    std::string song;
    std::optional<std::string> loops;
    std::string start_order = "0";
    std::string volume = "64";
};

// The first of the three variables that is set and not empty decides alone: LC_ALL=C gives false
// even when LANG names UTF-8.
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

// The buffers are compared first because out may be another stream than standard output, and
// isatty only tells about the latter.
bool stdout_is_terminal(const std::ostream& out) {
    return out.rdbuf() == std::cout.rdbuf() && ::isatty(STDOUT_FILENO) == 1;
}

// The display: two lines drawn in place, the cursor left at the start of
// the first so that the next draw overwrites both.
class Display {
  public:
    Display(std::ostream& out, bool enabled) : out_(out), enabled_(enabled), utf8_(locale_is_utf8()) {
        if (!enabled_) return;
        out_ << "\x1b[?25l" << std::flush;
        machine::host_terminal::note_cursor_hidden(STDOUT_FILENO, true);
    }
    ~Display() { close(); }

    void draw(const PlayStatus& status, const std::array<uint16_t, 32>& levels, uint32_t channels) {
        if (!enabled_) return;
        // Clearing to the end of each line removes what a longer earlier text left there.
        out_ << '\r' << status_text(status) << "\x1b[K\n" << meter_text(levels, channels, utf8_) << "\x1b[K\x1b[1A\r"
             << std::flush;
        drawn_ = true;
    }

    // Clearing enabled_ makes a second call do nothing, so run_play can close the display early
    // and the destructor still covers an exception. The two newlines step over both drawn lines,
    // as the cursor rests on the first.
    void close() {
        if (!enabled_) return;
        if (drawn_) out_ << "\n\n";
        out_ << "\x1b[?25h" << std::flush;
        machine::host_terminal::note_cursor_hidden(STDOUT_FILENO, false);
        enabled_ = false;
    }

  private:
    std::ostream& out_;
    bool enabled_;
    bool utf8_;
    bool drawn_ = false;
};

PlayStatus read_status(engine::Engine& e, const player::SongWatch& watch) {
    const engine::StateBlock& s = e.state();
    PlayStatus status;
    status.seconds = double(watch.elapsed()) / double(machine::kTimerInputHz);
    status.order = s.order;
    status.song_length = s.header.song_length;
    status.row = s.row;
    status.pattern_rows = s.pattern_rows;
    status.speed = s.speed;
    status.tempo = tempo_from_tick_period(s.tick_period);
    status.sync = e.player_get_sync();
    return status;
}

int run_play(const PlayOptions& o, Streams& streams) {
    const SongRun run = prepare_song_run("play", o.song, o.start_order, o.volume, streams.err);
    const LoadedSong& song = run.song;
    const uint32_t start_order = run.start_order;
    const uint8_t volume = run.volume;
    // Zero means play until a key. The result of read_number is used unchecked because the
    // option's validator has already held it to 1..1000.
    const uint32_t loops = o.loops ? uint32_t(*read_number(*o.loops)) : 0;
    const uint32_t channels = image_channel_count(song.image);

    // Declared outside the session's block so that it is still alive when the session is
    // destroyed.
    audio::LivePlaybackOpening live = audio::LivePlayback::open();
    if (!live.playback) streams.err << "vek play: " << audio::no_sound_message(live.error) << '\n';

    // Keys come from standard input. When it is no terminal and the song
    // ends by itself, its end of input is no key: the song plays to its end
    // (Ctrl-C still fades out).
    const bool keys_from_input = ::isatty(STDIN_FILENO) == 1 || loops == 0;
    player::SessionOptions options;
    driver::VirtualPcConfig& config = options.machine;
    config.mode = machine::RunMode::RealTime;
    config.audio = live.playback.get();
    config.console = machine::ConsoleOutput::Capture;
    config.keyboard = keys_from_input ? machine::KeyboardInput::Host : machine::KeyboardInput::Script;
    // Interrupts are counted by the handlers here, because the keyboard is not fed from the host;
    // the loop takes the count below.
    if (!keys_from_input) machine::host_terminal::install_handlers(true);
    options.start_order = start_order;
    options.volume = volume;
    options.rule.loops = loops;
    if (live.playback) options.pacer = live.playback->pacer();
    std::array<uint16_t, 32> silent{};
    {
        // config refers into options, so neither may be used once options has been moved.
        player::Session session(song.image, std::move(options));
        machine::Machine& m = session.machine();
        card::GusCard* card = session.card();
        if (!card) streams.err << "vek play: no card (the ULTRASND setting names none): playing silently\n";
        player::SongWatch& watch = session.watch();
        Display display(streams.out, stdout_is_terminal(streams.out));
        machine::Ticks drawn_at = 0;
        bool first = true;
        while (!session.finished()) {
            session.step();
            const bool key = keys_from_input ? m.keyboard().key_waiting(m.now())
                                             : machine::host_terminal::take_interrupt_presses() > 0;
            // Only the first press counts: once the fade runs, more presses do not restart it. The
            // loop keeps stepping so that the fade is heard to its end.
            if (key && !watch.fading()) watch.begin_fade(uint32_t(driver::kFadeCounts), true);
            if (first || m.now() - drawn_at >= kRedrawInterval) {
                display.draw(read_status(session.engine(), watch), card ? card->voice_levels() : silent, channels);
                drawn_at = m.now();
                first = false;
            }
        }
        session.finish();
        display.close();
        // The key that ended the play, and any typed since, are used up.
        while (m.keyboard().key_waiting(m.now())) m.keyboard().take_key(m.now());
    }
    if (live.playback) live.playback->finish();
    return kExitSuccess;
}

}  // namespace

std::string status_text(const PlayStatus& st) {
    char text[160];
    std::snprintf(text, sizeof text, "%s  order %3u/%u  row %3u/%u  speed %2u  tempo %3u  sync %02X",
                  clock_text(st.seconds).c_str(), st.order, st.song_length, st.row, st.pattern_rows, st.speed,
                  st.tempo, unsigned(st.sync));
    return text;
}

std::string meter_text(const std::array<uint16_t, 32>& levels, uint32_t channels, bool utf8) {
    static constexpr std::string_view kBlocks[kMeterSteps + 1] = {" ", "\u2581", "\u2582", "\u2583", "\u2584",
                                                                   "\u2585", "\u2586", "\u2587", "\u2588"};
    static constexpr std::string_view kAscii = " .:-=+*#@";
    std::string text;
    channels = std::min<uint32_t>(channels, 32);
    for (uint32_t k = 0; k < channels; ++k) {
        if (k > 0 && k % 4 == 0) text += ' ';
        uint32_t step = 0;
        if (levels[k] > 0) {
            const double db = 20.0 * std::log10(double(levels[k]) / 32767.0);
            // Level 16384 is about -6 dB, so (48 - 6) * 8 / 48 gives step 7. The clamp below keeps
            // a sounding channel at 1 or more: level 100, near -50 dB, would otherwise round to 0
            // and look silent.
            const double cells = std::round((db + kMeterRangeDb) * kMeterSteps / kMeterRangeDb);
            step = uint32_t(std::clamp(cells, 1.0, double(kMeterSteps)));
        }
        if (utf8) text += kBlocks[step];
        else text += kAscii[step];
    }
    return text;
}

uint32_t tempo_from_tick_period(uint32_t tick_period) {
    if (tick_period == 0) return 0;
    // Adding half the divisor rounds to the nearest tempo instead of down: with a constant of 1000
    // and a period of 400, (1000 + 200) / 400 gives 3, where plain division gives 2.
    return (engine::kTickPeriodTempo + tick_period / 2) / tick_period;
}

void register_play_command(Tool& tool) {
    auto o = std::make_shared<PlayOptions>();
    CLI::App* sub = tool.add_subcommand(
        "play", "Plays the song live; any key (or Ctrl-C) fades it out over half a second and stops.",
        [o](Streams& streams) { return run_play(*o, streams); });
    sub->add_option("SONG", o->song, "The song, a .vek or .xm file")->required()->type_name("FILE");
    sub->add_option("--loops", o->loops, "Stop at the song's end after N passes (default: play until a key)")
        ->check(number_validator(1, 1000))
        ->type_name("N");
    add_start_order_and_volume_options(sub, o->start_order, o->volume);
}

}  // namespace vek::cli
