// Playing the card's output live in a few lines:
//
//     auto live = audio::LivePlayback::open();
//     if (!live.playback) std::fprintf(stderr, "vek: %s\n", audio::no_sound_message(live.error).c_str());
//     config.audio = live.playback.get();          // nullptr: no audio
//     if (live.playback) pc.machine().set_pacer(live.playback->pacer());
//     ... run the song ...;  pc.card()->flush();  live.playback->finish();
//
// Without a pacer the machine keeps to the wall clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/chain.h"
#include "audio/live_sink.h"
#include "audio/output_rate.h"
#include "machine/audio_out.h"
#include "machine/pacer.h"

namespace vek::audio {

struct LivePlaybackOptions {
    uint32_t rate = kDefaultOutputRate;  // asked of the device, which may pick another
    bool dc_filter = true;
    uint32_t ring_ms = 150;
};

class LivePlayback;

struct LivePlaybackOpening {
    std::unique_ptr<LivePlayback> playback;  // nullptr without a sound device
    std::string error;                       // then: the reason
};

class LivePlayback : public machine::AudioOut {
  public:
    static LivePlaybackOpening open(const LivePlaybackOptions& options = {});

    void write(const int16_t* interleaved, size_t frames, uint32_t active_voices) override;
    // Paces the machine by the device (it stays valid after the playback is gone).
    std::shared_ptr<machine::Pacer> pacer() const { return sink_; }
    // Pushes out what the conversion holds and waits until the device has played it all.
    void finish();

    LiveSink& sink() { return *sink_; }
    uint32_t rate() const { return sink_->rate(); }

  private:
    LivePlayback(std::shared_ptr<LiveSink> sink, const ChainOptions& options);

    std::shared_ptr<LiveSink> sink_;
    Chain chain_;
};

// The one line to show when there is no sound device.
std::string no_sound_message(const std::string& reason);

// The line to show at the end when the device ran short (empty for none):
// each underrun is a gap of silence that was heard.
std::string underrun_message(uint32_t underruns);

}  // namespace vek::audio
