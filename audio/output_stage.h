// The listener's controls on the finished mix: a gain in decibels, the
// stereo width and a fold-down to mono. It runs on float frames right
// after the DC filter; samples are held to full scale, so a gain that
// pushes the mix past it saturates and never wraps.
//
// Width works on the mid and side of each frame: side is scaled by
// separation / 100, so 0 is mono, 1 the card's own image, 2 twice as wide.
#pragma once

#include <cstddef>

namespace vek::audio {

struct OutputStageOptions {
    double gain_db = 0.0;
    double separation_percent = 100.0;  // 0..200
    bool mono = false;                  // the same as separation 0

    // True when the stage changes nothing (the frames pass untouched).
    bool neutral() const { return gain_db == 0.0 && separation_percent == 100.0 && !mono; }
};

class OutputStage {
  public:
    explicit OutputStage(const OutputStageOptions& options);
    // Interleaved stereo frames, in place.
    void process(float* interleaved, size_t frames) const;

  private:
    float gain_;
    float width_;
};

}  // namespace vek::audio
