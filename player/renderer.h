// Renders a song into buffers of the caller's, any number of frames at a
// time: the library's render loop. Behind it a session runs the song on its
// own virtual PC; the card's frames go through the DC filter and the rate
// conversion (as `vek render` has them) into a queue that render calls
// empty. The frames are the same whatever the sizes of the calls.
//
// Readings follow the frames handed out, not the machine (which runs a
// little ahead to fill the queue): each tick's readings become current when
// the frames up to its time have been handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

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
};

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

    std::vector<uint8_t> image_;
    RenderSettings settings_;
    std::unique_ptr<Pipeline> pipeline_;
    std::unique_ptr<Session> session_;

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
