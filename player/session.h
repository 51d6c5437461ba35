// A song session: one virtual PC with the song loaded and started, its end
// watched, and the card's frames sent to an output from the moment the song
// begins to sound. Every program that plays a song goes through here: the
// `vek` tool's render and play, the library's renderer, the benchmarks.
//
//   Session session(image, options);       // loaded, started, watched
//   session.set_output(&sink);             // frames from the first sound on
//   while (!session.finished()) session.step();
//   session.finish();                      // the last frames out, engine stopped
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "card/gus_card.h"
#include "driver/virtual_pc.h"
#include "machine/audio_out.h"
#include "machine/pacer.h"
#include "player/song_start.h"
#include "player/song_watch.h"

namespace vek::player {

struct SessionOptions {
    // The machine: run mode, environment (the card's ULTRASND), and for
    // live play the audio device the card writes into from power-on.
    driver::VirtualPcConfig machine;
    // Real-time mode: what paces the machine from power-on (the audio
    // device); none keeps it to the wall clock.
    std::shared_ptr<machine::Pacer> pacer;
    uint32_t start_order = 0;
    uint8_t volume = 64;
    // Passes, end fade and the longest pass (rule.volume is taken from
    // volume above).
    EndRule rule;
    // A fixed length from the first sound instead of the passes: the run
    // ends on its frame, the end fade (if any) ends with it.
    std::optional<machine::Ticks> length;
    // Called right before each tick that runs, with the block as the tick
    // before left it: its values are what the voice update is about to
    // send to the card, heard from now on.
    std::function<void()> before_tick;
};

class Session {
  public:
    // StartError when the image cannot be started (see start_song).
    Session(std::span<const uint8_t> image, SessionOptions options);
    // Detaches the output; the engine stops if finish() has not run.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    driver::VirtualPc& pc() { return *pc_; }
    machine::Machine& machine() { return pc_->machine(); }
    engine::Engine& engine() { return pc_->engine(); }
    // The emulated card; nullptr when the environment names none.
    card::GusCard* card() { return pc_->card(); }
    SongWatch& watch() { return *watch_; }
    const SongWatch& watch() const { return *watch_; }

    // Where the card's frames go from the first sound on (they are dropped
    // before it and while it is nullptr). With a fixed length, no frame
    // past it reaches the output. Without a call the card writes into the
    // machine's audio output from power-on (live play).
    void set_output(machine::AudioOut* out);

    // Moves the run on: to the next interrupt, or with a fixed length up to
    // its end or the start of its fade, at most a twentieth of a second.
    void step();
    bool finished() const { return watch_->finished(); }
    // Ends the run where it is: the frames up to now go to the output (the
    // silence of the run's length when there is no card), the output is
    // detached and the engine stopped. Once; later calls do nothing.
    void finish();

    // Virtual time from the first sound to the end, or to now.
    machine::Ticks elapsed() const { return watch_->elapsed(); }
    const std::optional<machine::Ticks>& length() const { return length_; }

  private:
    class FrameLimit;
    void attach_output();

    std::unique_ptr<driver::VirtualPc> pc_;
    std::optional<machine::Ticks> length_;
    uint32_t end_fade_ = 0;
    machine::AudioOut* output_ = nullptr;
    bool output_set_ = false;  // else the card keeps the machine's audio output
    std::unique_ptr<FrameLimit> limit_;
    bool finished_run_ = false;
    std::unique_ptr<SongWatch> watch_;
};

}  // namespace vek::player
