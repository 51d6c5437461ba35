// Where the emulated card's output goes: signed 16-bit stereo frames at the
// card's rate of 617400 / active_voices frames per second.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vek::machine {

inline constexpr uint32_t kCardVoiceRate = 617400;  // frames per second times active voices

// The card's output rate with this many active voices, 617400 / voices
// frames a second: the one place it is worked out. Whole at 14 voices
// (44100 Hz), a fraction for some others.
struct CardRate {
    uint32_t voices = 1;
    constexpr uint32_t numerator() const { return kCardVoiceRate; }
    constexpr uint32_t denominator() const { return voices; }
    constexpr double hz() const { return double(kCardVoiceRate) / double(voices); }
    constexpr bool whole() const { return kCardVoiceRate % voices == 0; }
    constexpr uint32_t whole_hz() const { return kCardVoiceRate / voices; }  // rounded down where not whole
};
// No voices count as one, so that the rate is always defined.
constexpr CardRate card_rate(uint32_t active_voices) { return CardRate{active_voices ? active_voices : 1}; }
static_assert(card_rate(14).whole() && card_rate(14).whole_hz() == 44100 && !card_rate(32).whole());

class AudioOut {
  public:
    virtual ~AudioOut() = default;
    // frames interleaved left/right samples; the rate is 617400 / active_voices.
    virtual void write(const int16_t* interleaved, size_t frames, uint32_t active_voices) = 0;
};

}  // namespace vek::machine
