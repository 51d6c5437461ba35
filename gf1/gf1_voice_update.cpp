// Once per tick, before the sequencer: carry out every channel's stop and
// start requests on the card and write the frequency, pan and volume that
// the previous tick computed. Channel i plays on voice i.
#include <algorithm>

#include "gf1/gf1.h"

namespace vek::gf1 {

namespace {

constexpr uint8_t kStopBits = 0x03;
constexpr uint8_t kStoppedBit = 0x01;
constexpr uint8_t kDirectionBit = 0x40;
// Volume changes smaller than this are written at once; larger ones ramp.
constexpr uint16_t kRampThreshold = 0x1000;
constexpr uint16_t kRampLowest = 0x1000;
constexpr uint16_t kRampHighest = 0xFC00;

uint32_t channels_on_card(Engine& e) {
    const uint32_t channels = e.state().header.channel_count;  // a copy: the field is packed
    return std::min(channels, kCardVoices);
}

}  // namespace

void gf1_ramp_volume(Engine& e, uint16_t target) {
    const uint16_t current = gf1_read16(e, kRegCurrentVolumeRead);
    uint16_t low = current;
    uint16_t high = target;
    uint8_t direction = kVolumeRampUp;
    if (current > target) {
        low = target;
        high = current;
        direction = kVolumeRampDown;
    }
    if (high == low) return;
    if (uint16_t(high - low) < kRampThreshold) {
        gf1_write16(e, kRegCurrentVolume, target);
        return;
    }
    // The card's ramp stops at its limits; a later update writes the rest.
    low = std::max(low, kRampLowest);
    high = std::min(high, kRampHighest);
    gf1_write8(e, kRegRampStart, uint8_t(low >> 8));
    gf1_write8(e, kRegRampEnd, uint8_t(high >> 8));
    gf1_write8_twice(e, kRegVolumeControl, direction);
}

void gf1_voice_update(Engine& e) {
    if (e.state().gus_port == 0) return;
    const uint32_t channels = channels_on_card(e);

    // Stops first, so that all their fades run on the card at once.
    for (uint32_t c = 0; c < channels; ++c) {
        engine::ChannelRecord& ch = e.state().channels[c];
        if (ch.voice_on == 0 || ch.stop_request == 0) continue;
        gf1_select_voice(e, uint8_t(c));
        gf1_write8_twice(e, kRegVoiceControl, uint8_t(ch.voice_mode | kStopBits));
        gf1_ramp_down(e);
        ch.stop_request = 0;
    }

    // Wait until no voice has a ramp running.
    for (uint32_t c = 0; c < channels; ++c) {
        gf1_select_voice(e, uint8_t(c));
        (void)gf1_read8_until_set(e, kRegVolumeControlRead, kStoppedBit);
    }

    for (uint32_t c = 0; c < channels; ++c) {
        engine::ChannelRecord& ch = e.state().channels[c];
        gf1_select_voice(e, uint8_t(c));
        if (ch.voice_on == 0) {
            gf1_ramp_down(e);
        } else {
            if (ch.start_request != 0) {
                gf1_write_address(e, kRegLoopStartHigh, ch.loop_start);
                gf1_write_address(e, kRegEndHigh, ch.sample_end);
            }
            if (ch.start_offset != engine::kNoStartOffset) {
                uint32_t position = ch.sample_start + ch.start_offset;
                if (position >= ch.sample_end) position = ch.sample_end - 1;
                gf1_write_address(e, kRegPositionHigh, position);
                // Starting keeps the direction the card reports for the voice.
                const uint8_t control = gf1_read8(e, kRegVoiceControlRead);
                gf1_write8(e, kRegVoiceControl, uint8_t((control & kDirectionBit) | ch.voice_mode));
            }
            if (gf1_read8(e, kRegVoiceControlRead) & kStoppedBit) {
                gf1_ramp_down(e);
            } else {
                gf1_write8(e, kRegPan, ch.gus_pan);
                gf1_write16(e, kRegFrequency, ch.gus_frequency);
                gf1_ramp_volume(e, ch.gus_volume);
            }
        }
        ch.start_request = 0;
        ch.start_offset = engine::kNoStartOffset;
    }
}

}  // namespace vek::gf1
