// One stereo rate conversion at a fixed pair of rates: libsoxr at high
// quality, or a plain copy when both rates are equal. The output is aligned
// with the input (output frame k belongs to input time k / output rate).
#pragma once

#include <cstddef>
#include <vector>

struct soxr;

namespace vek::audio {

class RateConverter {
  public:
    // AudioError when libsoxr cannot be set up for the rates.
    RateConverter(double input_rate, double output_rate);
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    // Converts interleaved stereo frames and appends what is ready to out.
    void process(const float* interleaved, size_t frames, std::vector<float>& out);
    // Ends the input: appends the frames still held back for the filter.
    void flush(std::vector<float>& out);

    // Forgets the stream so far: the next process() starts a new one, as
    // from a fresh converter, without setting up the filter again.
    void clear();

    bool is_copy() const { return soxr_ == nullptr; }
    double input_rate() const { return input_rate_; }

  private:
    double input_rate_;
    double ratio_;
    soxr* soxr_ = nullptr;
};

}  // namespace vek::audio
