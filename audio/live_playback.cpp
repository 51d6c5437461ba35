/*
 * Joins the card's 16-bit output to the sound device: open() obtains the sink, write() feeds
 * samples through the chain into it, and finish() plays out the rest. The message functions word a
 * failed opening and an underrun count for the user.
 */
#include "audio/live_playback.h"

namespace vek::audio {

LivePlaybackOpening LivePlayback::open(const LivePlaybackOptions& options) {
    LiveSinkOpening device = LiveSink::open(LiveSinkOptions{options.rate, options.ring_ms});
    LivePlaybackOpening opening;
    if (!device.sink) {
        opening.error = std::move(device.error);
        return opening;
    }
    opening.playback.reset(new LivePlayback(std::move(device.sink), ChainOptions{.dc_filter = options.dc_filter}));
    return opening;
}

// sink_ is declared before chain_, so it is set when the chain is built on it.
LivePlayback::LivePlayback(std::shared_ptr<LiveSink> sink, const ChainOptions& options)
    : sink_(std::move(sink)), chain_(*sink_, options) {}

void LivePlayback::write(const int16_t* interleaved, size_t frames, uint32_t active_voices) {
    chain_.write(interleaved, frames, active_voices);
}

void LivePlayback::finish() {
    // The chain goes first: its remaining frames must reach the ring before drain() waits for that
    // to empty.
    chain_.finish();
    sink_->drain();
}

std::string no_sound_message(const std::string& reason) {
    std::string shown = reason.empty() ? std::string("no sound device") : reason;
    for (char& c : shown) {
        if (c == '\n' || c == '\r') c = ' ';  // one line, whatever the driver said
    }
    return "no sound (" + shown + "); playing silently in real time";
}

std::string underrun_message(uint32_t underruns) {
    if (underruns == 0) return {};
    return std::to_string(underruns) + (underruns == 1 ? " underrun" : " underruns") +
           " of the sound output: the host did not keep up, and the music had gaps";
}

}  // namespace vek::audio
