// The output rate a user asks for: a number of hertz, or "native", the
// card's own rate, which a file can hold only where it is a whole number.
#pragma once

#include <cstdint>
#include <string_view>

namespace vek::audio {

inline constexpr uint32_t kDefaultOutputRate = 44100;
inline constexpr uint32_t kMinOutputRate = 8000;
inline constexpr uint32_t kMaxOutputRate = 192000;

struct RateChoice {
    bool native = false;
    uint32_t hz = kDefaultOutputRate;  // when not native
};

// "native", or hertz as "48000", "48k" or "44.1k", between 8000 and
// 192000. AudioError with the reason otherwise.
RateChoice parse_rate_choice(std::string_view text);

// The card's rate with this many active voices (14..32) where it is a
// whole number of hertz (617400 % voices == 0: 14 voices give 44100);
// AudioError naming the fractional rate otherwise.
uint32_t native_rate(uint32_t active_voices);

// The whole number of hertz nearest the card's rate with this many active
// voices, and how far a file labelled with it moves the pitch, in parts
// per million (positive: higher); 0 where the card's rate is whole.
struct NearestNativeRate {
    uint32_t hz = 0;
    double pitch_ppm = 0.0;
};
NearestNativeRate nearest_native_rate(uint32_t active_voices);

// The rate in hertz, with "native" taken at the given number of voices.
uint32_t resolve_rate(const RateChoice& choice, uint32_t active_voices);

}  // namespace vek::audio
