/*
 * Turns rate text into a RateChoice, and that into hertz once the number of active voices is
 * known. A typed number is range-checked while parsing; "native" is only flagged, with hz left at
 * 0, so resolve_rate must run before the rate is used. Bad input ends in an AudioError.
 */
#include "audio/output_rate.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "audio/audio_error.h"
#include "machine/audio_out.h"

namespace vek::audio {

namespace {

// Whole digits, optionally with a decimal part when followed by 'k'.
bool parse_hz(std::string_view text, uint64_t& hz) {
    bool kilo = false;
    if (!text.empty() && (text.back() == 'k' || text.back() == 'K')) {
        kilo = true;
        text.remove_suffix(1);
    }
    const size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    // A point is taken only with 'k' and one to three digits after it, so the result is whole
    // hertz: "44.1k" passes, "44.1" and "44.k" do not.
    if (whole.empty() || (dot != std::string_view::npos && (!kilo || fraction.empty() || fraction.size() > 3))) {
        return false;
    }
    uint64_t value = 0;
    for (char c : whole) {
        // The bound is tested before the multiplication, so value stays below about 10^10 and even
        // the later * 1000 fits 64 bits.
        if (c < '0' || c > '9' || value > 1'000'000'000) return false;
        value = value * 10 + uint64_t(c - '0');
    }
    if (!kilo) {
        hz = value;
        return true;
    }
    // For "44.1k" the digit 1 counts 100, giving 44 * 1000 + 100 = 44100.
    uint64_t thousandths = 0, scale = 100;
    for (char c : fraction) {
        if (c < '0' || c > '9') return false;
        thousandths += uint64_t(c - '0') * scale;
        scale /= 10;
    }
    hz = value * 1000 + thousandths;
    return true;
}

}  // namespace

RateChoice parse_rate_choice(std::string_view text) {
    if (text == "native") return RateChoice{true, 0};
    uint64_t hz = 0;
    const std::string shown(text);
    if (!parse_hz(text, hz)) {
        throw AudioError("'" + shown + "' is not a sample rate: give hertz (48000, 48k, 44.1k) or 'native'");
    }
    // Compared as 64 bits, so the narrowing to uint32_t below loses nothing.
    if (hz < kMinOutputRate || hz > kMaxOutputRate) {
        throw AudioError("sample rate '" + shown + "' is out of range: it must be between 8000 and 192000 Hz");
    }
    return RateChoice{false, uint32_t(hz)};
}

uint32_t native_rate(uint32_t active_voices) {
    if (active_voices == 0) throw AudioError("the card's native rate needs at least one active voice");
    const machine::CardRate card = machine::card_rate(active_voices);
    if (!card.whole()) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "the card's native rate with %u voices is %.7g Hz, not a whole number of hertz; "
                      "give a rate such as 44100 or 48000 instead",
                      active_voices, card.hz());
        throw AudioError(text);
    }
    return card.whole_hz();
}

uint32_t resolve_rate(const RateChoice& choice, uint32_t active_voices) {
    return choice.native ? native_rate(active_voices) : choice.hz;
}

}  // namespace vek::audio
