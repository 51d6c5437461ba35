#include "audio/chain.h"

#include <algorithm>

#include "audio/sample_convert.h"

namespace vek::audio {

namespace {

// Frames converted at a time: the float frames stay in the first-level cache.
constexpr size_t kChunkFrames = 1024;

}  // namespace

Chain::Chain(Sink& sink, const ChainOptions& options)
    : sink_(sink), resampler_(sink, options.conversion_block_frames) {
    if (options.dc_filter) dc_filter_.emplace(options.dc_cutoff_hz);
}

void Chain::write(const int16_t* interleaved, size_t frames, uint32_t active_voices) {
    if (frames == 0 || active_voices == 0) return;
    const double rate = machine::card_rate(active_voices).hz();
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(kChunkFrames, frames - done);
        // Straight into the resampler's buffer, which keeps it for a rate change.
        float* out = resampler_.input_space(n);
        if (dc_filter_) dc_filter_->process(interleaved + done * kChannels, out, n, rate);
        else int16_to_float(interleaved + done * kChannels, out, n * kChannels);
        resampler_.write(out, n, rate);
        done += n;
    }
    card_frames_in_ += frames;
}

void Chain::finish() { resampler_.finish(); }

}  // namespace vek::audio
