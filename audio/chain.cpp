#include "audio/chain.h"

#include "audio/sample_convert.h"

namespace vek::audio {

double card_rate(uint32_t active_voices) {
    return double(machine::kCardVoiceRate) / double(active_voices ? active_voices : 1);
}

Chain::Chain(Sink& sink, const ChainOptions& options) : sink_(sink), resampler_(sink) {
    if (options.dc_filter) dc_filter_.emplace(options.dc_cutoff_hz);
}

void Chain::write(const int16_t* interleaved, size_t frames, uint32_t active_voices) {
    if (frames == 0 || active_voices == 0) return;
    const double rate = card_rate(active_voices);
    scratch_.resize(frames * kChannels);
    int16_to_float(interleaved, scratch_.data(), scratch_.size());
    if (dc_filter_) dc_filter_->process(scratch_.data(), frames, rate);
    resampler_.write(scratch_.data(), frames, rate);
    card_frames_in_ += frames;
}

void Chain::finish() { resampler_.finish(); }

}  // namespace vek::audio
