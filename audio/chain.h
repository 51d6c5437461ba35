// The card's output on its way to a sink: card frames (16-bit, at 617400 /
// active voices) -> DC filter (optional) -> rate conversion to the sink's
// rate -> sink.
//
// The card hands out whole blocks only: call its flush() before finish(),
// so the last frames are not left in the card.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "audio/dc_filter.h"
#include "audio/resampler.h"
#include "audio/sink.h"
#include "machine/audio_out.h"

namespace vek::audio {

// The rate conversion runs some 10% faster on blocks of this size than on
// the card's blocks of 512 frames (larger ones gain little more): the block
// of renders that are not live.
inline constexpr size_t kOfflineConversionBlockFrames = 4096;

struct ChainOptions {
    bool dc_filter = true;
    double dc_cutoff_hz = DcFilter::kDefaultCutoffHz;
    // Frames the rate conversion gathers before it runs (see Resampler):
    // faster for files, too late for live output.
    size_t conversion_block_frames = 0;
};

// The card's rate for a number of active voices, in frames per second.
double card_rate(uint32_t active_voices);

class Chain : public machine::AudioOut {
  public:
    // The sink is not owned; it must outlive the chain.
    Chain(Sink& sink, const ChainOptions& options = {});

    void write(const int16_t* interleaved, size_t frames, uint32_t active_voices) override;
    // Hands everything still held in the conversion to the sink.
    void finish();

    Sink& sink() { return sink_; }
    // Why the conversion dropped frames, empty when it did not.
    const std::string& error() const { return resampler_.error(); }
    uint64_t card_frames_in() const { return card_frames_in_; }

  private:
    Sink& sink_;
    std::optional<DcFilter> dc_filter_;
    Resampler resampler_;
    uint64_t card_frames_in_ = 0;
};

}  // namespace vek::audio
