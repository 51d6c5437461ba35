// A gentle first-order high-pass of a few hertz that takes a constant out
// of the card's mix. The card removes none: a voice that stops away from
// zero, or a sample that ends off centre, leaves an offset in the output,
// which a capacitor-coupled line output of the time would have let decay.
//
// The filter is y[n] = gain * (x[n] - x[n-1]) + pole * y[n-1] on each
// channel, in float. Run one sample after the other, every output waits
// for the one before it; so eight frames are computed at once from the
// frame before them (see dc_filter.cpp), in vector code, two such groups
// at a time from the two halves of a stretch of frames. The output is the
// same to the bit on every processor (with AVX2 or without, or in the
// browser build).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vek::audio {

class DcFilter {
  public:
    static constexpr double kDefaultCutoffHz = 5.0;
    // Frames in the second half of the longest stretch done in halves.
    static constexpr size_t kLongestHalf = 512;

    explicit DcFilter(double cutoff_hz = kDefaultCutoffHz) : cutoff_hz_(cutoff_hz) {}

    // Filters interleaved stereo frames in place at the given rate. A new
    // rate changes the coefficients and keeps the filter's memory, so the
    // output goes on without a step.
    void process(float* interleaved, size_t frames, double rate);
    // The same for the card's 16-bit frames, written as floats to out: the
    // conversion is done on the way (as int16_to_float), in the same pass.
    void process(const int16_t* card, float* out, size_t frames, double rate);

    double cutoff_hz() const { return cutoff_hz_; }

    // Whether the AVX2 instructions are used where the processor has them
    // (they are by default); the tests turn them off to check the baseline
    // instructions give the same frames.
    static void allow_avx2(bool allowed);

  private:
    void set_rate(double rate);
    template <typename Sample>
    void run(const Sample* in, float* out, size_t frames);

    double cutoff_hz_;
    double rate_ = 0.0;
    double pole_ = 0.0;  // feedback of the previous output
    double gain_ = 1.0;  // (1 + pole) / 2: unity gain at the top of the band
    // powers_[2k] = powers_[2k + 1] = pole^(k+1): the share of a frame in
    // the output k + 1 frames later, for both channels.
    std::array<float, 2 * kLongestHalf> powers_{};
    // In double: frames left over after the groups, and calls of a frame or
    // two, go one at a time in double, as exact as the filter's definition.
    std::array<double, 2> last_input_{};
    std::array<double, 2> last_output_{};
};

}  // namespace vek::audio
