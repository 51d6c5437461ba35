// Converts a stream whose rate may change (the card's rate follows its
// number of active voices) to one fixed output rate, into a sink.
//
// Each input rate gets its own conversion. When the rate changes, the
// running conversion is carried a little past the change on the new input
// (brought to the old rate), then flushed; the next one starts a little
// before the change on the old input (brought to the new rate). The two
// overlap by a few milliseconds and are crossfaded, so the output goes on
// without a gap, a dip or a click, and output frame k stays at input time
// k / output rate across changes (to within half a frame per change). To
// see the new input's first milliseconds, a change holds its frames back
// until that much has come (or until finish()).
//
// Between changes, output goes to the sink as soon as no change could reach
// back to it; with equal rates it goes straight from the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/rate_converter.h"
#include "audio/recent_frames.h"
#include "audio/sink.h"

namespace vek::audio {

class Resampler {
  public:
    // Length of the crossfade on each side of a rate change.
    static constexpr double kCrossfadeSeconds = 0.002;
    // How far each conversion runs past (or starts before) a change; longer
    // than the crossfade plus the filter's reach, so both are settled there.
    static constexpr double kSpliceSeconds = 0.010;

    // The output rate is the sink's (not owned; it must outlive the resampler).
    // The conversion takes its input in blocks of at least batch_frames
    // (frames wait for it until then), since it runs faster on large
    // blocks; 0 converts every write at once, as live output needs.
    explicit Resampler(Sink& sink, size_t batch_frames = 0);
    ~Resampler();

    // Interleaved stereo frames at input_rate frames per second.
    void write(const float* interleaved, size_t frames, double input_rate);
    // Room for the next frames, to be put there and then written: write()
    // then keeps them for a rate change without copying them. It stays
    // valid until the next write.
    float* input_space(size_t frames) { return history_.space(frames); }
    // Ends the stream: everything held back goes to the sink. A later write
    // starts a new stream.
    void finish();

    uint32_t output_rate() const { return output_rate_; }
    // Set when a conversion could not be set up (its frames are dropped).
    const std::string& error() const { return error_; }
    // Frames handed to the sink so far.
    uint64_t frames_out() const { return uint64_t(held_start_); }

  private:
    struct PendingSwitch {
        double at = 0.0;  // the change's position in output frames
        double rate = 0.0;
        std::vector<float> frames;  // the new rate's first frames
    };

    int64_t held_end() const { return held_start_ + int64_t(held_.size() / kChannels); }
    double input_position() const;
    void start_stream(double rate, int64_t origin);
    void end_stream();
    std::unique_ptr<RateConverter> converter_for(double rate);
    void feed(const float* interleaved, size_t frames);
    void feed_unconverted(const float* interleaved, size_t frames);
    // frames_before: frames given to the conversion just before these, held
    // right before them in the same buffer.
    void convert(const float* interleaved, size_t frames, size_t frames_before = 0);
    void convert_waiting();
    size_t splice_frames() const;
    void place(const float* produced, size_t frames);
    int64_t settled_end() const;
    double new_stream_weight(int64_t index) const;
    void begin_switch(double rate);
    void complete_switch();
    void release(int64_t before);
    void release_settled();

    Sink& sink_;
    uint32_t output_rate_;
    size_t batch_frames_;

    std::unique_ptr<RateConverter> converter_;
    // Conversions of earlier rates, cleared, for when the card comes back to one.
    std::vector<std::unique_ptr<RateConverter>> idle_converters_;
    double rate_ = 0.0;
    int64_t origin_ = 0;  // output index of the converter's first output frame
    int64_t placed_ = 0;  // output index of its next output frame
    uint64_t fed_ = 0;    // input frames given to it, lead-in included
    // The last input frames at rate_, for a change, and those waiting for
    // the conversion (the newest waiting_ ones).
    RecentFrames history_;
    size_t waiting_ = 0;
    double fade_from_ = 0.0;      // where this conversion takes over from the last one
    double fade_to_ = 0.0;

    FloatBuffer held_;  // output not yet handed to the sink
    int64_t held_start_ = 0;   // output index of held_'s first frame

    std::optional<PendingSwitch> switch_;
    bool switch_copy_ = false;  // writing a copy of the input while a change is pending
    FloatBuffer produced_;
    std::string error_;
};

}  // namespace vek::audio
