/*
 * Applies width, then gain, then the clamp to each frame, by factors fixed at construction.
 */
#include "audio/output_stage.h"

#include <algorithm>
#include <cmath>

namespace vek::audio {

// 20 dB gives a factor of 10; mono overrides the separation.
OutputStage::OutputStage(const OutputStageOptions& options)
    : gain_(float(std::pow(10.0, options.gain_db / 20.0))),
      width_(options.mono ? 0.0f : float(std::clamp(options.separation_percent, 0.0, 200.0) / 100.0)) {}

void OutputStage::process(float* interleaved, size_t frames) const {
    for (size_t i = 0; i < frames; ++i) {
        float& left = interleaved[2 * i];
        float& right = interleaved[2 * i + 1];
        // Both are worked out before left is overwritten, as left and right refer into the buffer.
        const float mid = 0.5f * (left + right);
        const float side = 0.5f * (left - right) * width_;
        left = std::clamp((mid + side) * gain_, -1.0f, 1.0f);
        right = std::clamp((mid - side) * gain_, -1.0f, 1.0f);
    }
}

}  // namespace vek::audio
