// The card's reset and the two steps player_start and player_stop take on it.
#include <algorithm>

#include "gf1/gf1.h"

namespace vek::gf1 {

namespace {

constexpr uint8_t kResetHold = 0x00;
constexpr uint8_t kResetRun = 0x01;
constexpr uint8_t kResetRunWithOutput = 0x07;  // run, DAC and interrupt line on
constexpr uint8_t kStop = 0x03;                // voice or ramp: stopped and stop
constexpr uint8_t kFastestRamp = 0x3F;         // increment 63, every frame
constexpr uint8_t kMixLatchesOn = 0x08;
constexpr uint8_t kMixLineInOff = 0x09;

}  // namespace

void gf1_reset(Engine& e, uint32_t voices) {
    voices = std::max(voices, kMinVoices);
    e.state().active_voices = voices;

    gf1_write8(e, kRegReset, kResetHold);
    gf1_delay(e);
    gf1_delay(e);
    gf1_write8(e, kRegReset, kResetRun);
    gf1_delay(e);
    gf1_delay(e);
    gf1_write8(e, kRegActiveVoices, uint8_t((voices - 1) | 0xC0));

    // All 32 voices, however many are mixed, end silent and stopped.
    for (uint8_t voice = 0; voice < kCardVoices; ++voice) {
        gf1_select_voice(e, voice);
        gf1_write16(e, kRegCurrentVolume, 0);
        gf1_write8_twice(e, kRegVoiceControl, kStop);
        gf1_write8_twice(e, kRegVolumeControl, kStop);
        gf1_write8(e, kRegRampRate, kFastestRamp);
        gf1_delay(e);
    }

    gf1_write8(e, kRegReset, kResetRunWithOutput);
    gf1_select_voice(e, 0);
    gf1_out(e, kMixControl, kMixLatchesOn);
}

void gf1_start(Engine& e) {
    if (e.state().gus_port == 0) return;
    // A module cannot have more channels than the card has voices.
    const uint32_t channels = e.state().header.channel_count;  // a copy: the field is packed
    gf1_reset(e, std::min(channels, kCardVoices));
    gf1_select_voice(e, 0);
    gf1_out(e, kMixControl, kMixLineInOff);
}

void gf1_stop(Engine& e) {
    if (e.state().gus_port == 0) return;
    gf1_reset(e, kMinVoices);
}

}  // namespace vek::gf1
