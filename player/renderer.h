// Renders a song into buffers of the caller's, any number of frames at a
// time: the library's render loop. Behind it a session runs the song on its
// own virtual PC; the card's frames go through the DC filter and the rate
// conversion (as `vek render` has them) into a queue that render calls
// empty. The frames are the same whatever the sizes of the calls.
//
// Readings follow the frames handed out, not the machine (which runs a
// little ahead to fill the queue): each tick's readings become current when
// the frames up to its time have been handed out.
//
// With two threads the DC filter and the rate conversion run on a worker
// thread of their own while the caller's thread runs the song (the engine
// and the card, whose voice levels the readings carry); the frames are the
// same as on one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "audio/output_stage.h"
#include "audio/threaded_output.h"
#include "player/channel_mutes.h"
#include "player/readings.h"
#include "player/session.h"

namespace vek::player {

// The card's own rate, without conversion.
inline constexpr uint32_t kNativeRate = 0;

struct RenderSettings {
    uint32_t rate = 44100;  // frames per second, or kNativeRate
    bool dc_filter = true;
    uint32_t passes = 1;  // 0: for ever
    uint32_t end_fade_counts = 0;
    uint8_t volume = 64;
    uint32_t start_order = 0;
    audio::OutputStageOptions stage{};  // gain, width, mono after the DC filter
    ChannelMask muted = 0;
    // 1: everything on the caller's thread; 2 (or more): the chain after the
    // card on a thread of its own (see kRendererThreads).
    uint32_t threads = 1;
};

// The most threads a renderer uses: the card's mixing stays with the engine,
// since the readings' voice levels are the card's. The browser's module has
// no threads (it runs inside the page's audio worklet): there every request
// counts as one.
#ifdef __EMSCRIPTEN__
inline constexpr uint32_t kRendererThreads = 1;
#else
inline constexpr uint32_t kRendererThreads = 2;
#endif

// A rate as a fraction of frames per second.
struct Rate {
    uint32_t numerator = 0, denominator = 1;
    double hz() const { return double(numerator) / double(denominator); }
    friend bool operator==(const Rate&, const Rate&) = default;
};

class Renderer {
  public:
    // The image must have passed the checker. StartError when it cannot be
    // started; AudioError when the rate conversion cannot be set up.
    Renderer(std::vector<uint8_t> image, const RenderSettings& settings = {});
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Writes up to `frames` interleaved stereo frames; fewer only at the
    // song's end or where the native rate changes (the next call goes on
    // at the new rate).
    size_t render(float* out, size_t frames);
    size_t render(int16_t* out, size_t frames);

    // The rate of the next frame.
    Rate rate() const;
    bool ended() const { return drained_ && queue_empty(); }
    // Seconds handed out since the start of the song's sound (seeks count),
    // and frames since the start, the latest seek or restart.
    double seconds() const;
    uint64_t frames() const { return frames_since_mark_; }
    const Readings& readings() const { return readings_; }
    bool song_ended() const { return ended(); }
    const RenderSettings& settings() const { return settings_; }

    // Controls. set_rate and seek play the song again from its start (or
    // on from here when the time lies ahead) without handing the frames
    // out; restart begins at an order with time 0.
    void set_rate(uint32_t rate);
    void set_passes(uint32_t passes);
    void set_end_fade(uint32_t counts);
    void fade_out(uint32_t counts);
    void set_volume(uint8_t volume);
    // Channels silenced from the next tick on (bit k: channel k).
    void set_muted(ChannelMask muted) { settings_.muted = muted; }
    // 1 or 2 threads (more count as 2) from the next frame on; the frames stay the same.
    void set_threads(uint32_t threads);
    void restart(uint32_t start_order);
    void seek(double seconds);

    // Where the card's frames go on their way to the queue (renderer.cpp).
    class Pipeline;

  private:
    struct Segment {
        size_t frames;  // in the queue
        Rate rate;
    };
    struct TimedReadings {
        double seconds;
        Readings readings;
    };

    void start();
    // Runs the song until frames wait in the queue; false at the end.
    bool fill();
    bool queue_empty() const { return segments_.empty(); }
    // Takes up to `frames` frames of the first segment off the queue (into
    // out when not null); returns how many.
    size_t take(float* out, size_t frames);
    void on_tick();
    void push(const float* frames, size_t count, Rate rate);
    // With a thread for the chain: the frames it pushed come into the queue.
    void start_chain_thread();
    void take_arrived();
    void append(const float* frames, size_t count, Rate rate);

    std::vector<uint8_t> image_;
    RenderSettings settings_;
    std::unique_ptr<Pipeline> pipeline_;
    // Where the session's frames go: the pipeline, or the chain's thread in
    // front of it. The session's output stays this one, since a new output
    // would cut the card's block short (and so change the conversion's blocks).
    struct Entry : machine::AudioOut {
        machine::AudioOut* to = nullptr;
        void write(const int16_t* interleaved, size_t frames, uint32_t active_voices) override {
            to->write(interleaved, frames, active_voices);
        }
    };
    Entry entry_;
    // The chain's thread (when there are two).
    std::unique_ptr<audio::ThreadedOutput> threaded_;
    // Whether the pipeline pushes into arrived_: set only while no worker runs.
    bool chain_threaded_ = false;
    std::unique_ptr<Session> session_;

    // What the chain's thread pushed, until the caller's thread takes it.
    std::mutex arrived_mutex_;
    std::vector<float> arrived_;
    std::deque<Segment> arrived_segments_;

    // The queue: interleaved frames from head_, cut into segments of one rate.
    std::vector<float> queue_;
    size_t head_ = 0;
    std::deque<Segment> segments_;
    bool drained_ = false;

    // Time handed out: seconds at the start of the present rate, plus the
    // frames at that rate since.
    double base_seconds_ = 0.0;
    Rate out_rate_{};
    uint64_t frames_at_rate_ = 0;
    uint64_t frames_since_mark_ = 0;

    Readings readings_;
    std::deque<TimedReadings> pending_readings_;
    std::vector<float> scratch_;
};

}  // namespace vek::player
