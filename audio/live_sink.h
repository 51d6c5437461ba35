// Live output to the sound device with SDL2.
//
// Frames go into a ring of about 150 ms that the device's callback empties.
// The sink is also the machine's Pacer in real-time mode: pace() blocks
// while virtual time is more than the ring's length ahead of what the device
// has played, and a write into a full ring waits for room, so virtual time
// runs exactly as fast as the device plays (no drift, no lost frames). The
// device stays paused until the ring is first full, and drain() plays the
// ring out to its last frame, so the end of a fade is heard.
//
// If the device stops asking for frames for seconds, it counts as lost:
// frames are dropped from then on and pacing falls back to the wall clock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/frame_ring.h"
#include "audio/output_rate.h"
#include "audio/sink.h"
#include "machine/clock.h"
#include "machine/pacer.h"
#include "machine/wall_clock_pacer.h"

namespace vek::audio {

struct LiveSinkOptions {
    uint32_t rate = kDefaultOutputRate;  // asked for; the device may offer another
    uint32_t ring_ms = 150;
};

class LiveSink;
struct SdlAudio;

struct LiveSinkOpening {
    std::shared_ptr<LiveSink> sink;  // nullptr when there is no sound device
    std::string error;               // then: why (SDL's reason)
};

class LiveSink : public Sink, public machine::Pacer {
  public:
    // Opens the default output device, paused. Without one (no driver, no
    // device, the device refuses), the opening carries SDL's reason.
    static LiveSinkOpening open(const LiveSinkOptions& options = {});
    ~LiveSink() override;
    LiveSink(const LiveSink&) = delete;
    LiveSink& operator=(const LiveSink&) = delete;

    uint32_t rate() const override { return rate_; }
    void write_frames(const float* interleaved, size_t frames) override;
    void pace(machine::Ticks now) override;

    // Starts the device if it waits, and returns when everything written
    // has been played; the device is paused again.
    void drain();

    // Holds the device still (it plays silence, which counts as no
    // underrun) until the next write that fills the ring, or resume().
    void pause();
    void resume() { start(); }
    // Drops what the ring holds and has not been played, so that what is
    // written next is heard at once (after a seek).
    void discard();

    // The SDL driver in use ("pulseaudio", "alsa", "dummy", ...).
    const std::string& driver() const { return driver_; }
    size_t ring_frames() const;
    // Frames the device's buffer holds per callback.
    uint32_t device_buffer_frames() const { return device_buffer_frames_; }
    bool started() const { return started_.load(); }
    bool device_lost() const;
    uint64_t frames_queued() const;    // accepted into the ring
    uint64_t frames_consumed() const;  // taken from the ring by the device
    uint64_t frames_played() const;    // asked for by the device, silence included
    uint32_t underruns() const;        // callbacks that found the ring short while playing

  private:
    LiveSink() = default;
    static void callback(void* self, uint8_t* stream, int bytes);
    void fill(float* out, size_t frames);
    void start();
    // Waits, with the lock held by 'lock', until ready() holds. False when
    // the device made no progress for too long (it is then marked lost).
    bool wait_for_device(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready);
    machine::Ticks played_ticks() const;

    const SdlAudio* sdl_ = nullptr;
    uint32_t device_ = 0;
    uint32_t rate_ = 0;
    uint32_t device_buffer_frames_ = 0;
    std::string driver_;
    machine::Ticks ring_ticks_ = 0;
    std::atomic<bool> started_{false};

    mutable std::mutex mutex_;
    std::condition_variable progress_;
    std::unique_ptr<FrameRing> ring_;
    uint64_t queued_ = 0;
    uint64_t consumed_ = 0;
    uint64_t played_ = 0;
    uint32_t underruns_ = 0;
    bool draining_ = false;
    bool lost_ = false;
    bool paced_ = false;
    machine::Ticks pace_origin_ = 0;
    machine::WallClockPacer wall_clock_;
    std::vector<float> clipped_;
};

}  // namespace vek::audio
