// A stereo rate conversion by libsoxr at high quality, for the ratios that
// the polyphase filter does not cover. libsoxr (and the OpenMP runtime it
// needs) is loaded the first time such a conversion is set up, so a
// program that never needs one starts without them.
#pragma once

#include <cstddef>
#include <vector>

#include "audio/float_buffer.h"

struct soxr;

namespace vek::audio {

class SoxrConverter {
  public:
    // AudioError when libsoxr cannot be loaded or set up for the rates.
    SoxrConverter(double input_rate, double output_rate);
    ~SoxrConverter();
    SoxrConverter(const SoxrConverter&) = delete;
    SoxrConverter& operator=(const SoxrConverter&) = delete;

    // Converts interleaved stereo frames and appends what is ready to out.
    void process(const float* interleaved, size_t frames, FloatBuffer& out);
    // Ends the input: appends the frames still held back for the filter.
    void flush(FloatBuffer& out);
    // Starts a new stream.
    void clear();

  private:
    [[maybe_unused]] double ratio_;  // output frames per input frame
    [[maybe_unused]] soxr* soxr_ = nullptr;
};

}  // namespace vek::audio
