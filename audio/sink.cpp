/*
 * Turns the card's 16-bit frames into floats block by block and passes them to the derived sink's
 * write_frames, once the voice count is known to give exactly the sink's rate. A mismatch goes to
 * fail, after which later writes return at once.
 */
#include "audio/sink.h"

#include <algorithm>

#include "audio/sample_convert.h"

namespace vek::audio {

void Sink::write(const int16_t* interleaved, size_t frames, uint32_t active_voices) {
    if (failed() || frames == 0) return;
    const machine::CardRate card = machine::card_rate(active_voices);
    // 617400 / 14 is 44100, while 617400 / 16 is 38587.5, not a whole rate.
    if (active_voices == 0 || !card.whole() || card.whole_hz() != rate()) {
        fail("the card's rate (617400 / " + std::to_string(active_voices) + " voices) is not the output rate of " +
             std::to_string(rate()) + " Hz, and no rate conversion is in between");
        return;
    }
    constexpr size_t kChunk = 1024;
    scratch_.resize(kChunk * kChannels);
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(kChunk, frames - done);
        int16_to_float(interleaved + done * kChannels, scratch_.data(), n * kChannels);
        write_frames(scratch_.data(), n);
        done += n;
    }
}

void Sink::fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
}

}  // namespace vek::audio
