// One stereo rate conversion at a fixed pair of rates. By an exact ratio of
// whole numbers (the card's rates to any whole output rate) it is a
// polyphase filter designed for that ratio; a ratio whose filter would be
// too large goes to libsoxr at high quality; equal rates are a plain copy.
// The output is aligned with the input (output frame k belongs to input
// time k / output rate).
//
// From the card's rates up to 44.1 or 48 kHz the polyphase filter takes
// well under half the time of libsoxr's high quality and stays within the
// limits that matter for 16-bit output (see RateFilterPrototype); its frames
// are the same to the bit with AVX-512, with AVX2 and without either, and
// so in the browser.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "audio/float_buffer.h"

namespace vek::audio {

class PolyphaseConverter;
class SoxrConverter;

class RateConverter {
  public:
    enum class Method {
        Best,     // polyphase where it can, else libsoxr
        General,  // libsoxr at high quality (for comparisons)
    };

    // AudioError when the conversion cannot be set up for the rates.
    RateConverter(double input_rate, double output_rate, Method method = Method::Best);
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    // Converts interleaved stereo frames and appends what is ready to out.
    void process(const float* interleaved, size_t frames, FloatBuffer& out);
    // The same for frames in a buffer that holds, just before them, the
    // frames_before frames given last: a polyphase conversion reads them
    // there instead of copying them (see PolyphaseConverter).
    void process_following(const float* interleaved, size_t frames, size_t frames_before, FloatBuffer& out);
    // Ends the input: appends the frames still held back for the filter.
    void flush(FloatBuffer& out);

    // Forgets the stream so far: the next process() starts a new one, as
    // from a fresh converter, without setting up the filter again.
    void clear();

    bool is_copy() const { return !polyphase_ && !general_; }
    bool is_polyphase() const { return polyphase_ != nullptr; }
    double input_rate() const { return input_rate_; }

  private:
    double input_rate_;
    std::unique_ptr<PolyphaseConverter> polyphase_;
    std::unique_ptr<SoxrConverter> general_;
};

}  // namespace vek::audio
