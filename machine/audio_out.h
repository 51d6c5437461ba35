// Where the emulated card's output goes: signed 16-bit stereo frames at the
// card's rate of 617400 / active_voices frames per second.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vek::machine {

inline constexpr uint32_t kCardVoiceRate = 617400;  // frames per second times active voices

class AudioOut {
  public:
    virtual ~AudioOut() = default;
    // frames interleaved left/right samples; the rate is 617400 / active_voices.
    virtual void write(const int16_t* interleaved, size_t frames, uint32_t active_voices) = 0;
};

}  // namespace vek::machine
