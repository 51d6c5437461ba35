// Once per tick, before the sequencer: carry out every channel's stop and
// start requests on the card and write the frequency, pan and volume that
// the previous tick computed. Channel i plays on voice i.
#include <algorithm>

#include "gf1/gf1_bus.h"

namespace vek::gf1 {

namespace {

constexpr uint8_t kStopBits = 0x03;
constexpr uint8_t kStoppedBit = 0x01;
constexpr uint8_t kDirectionBit = 0x40;

uint32_t channels_on_card(Engine& e) {
    const uint32_t channels = e.state().header.channel_count;  // a copy: the field is packed
    return std::min(channels, kCardVoices);
}

}  // namespace

void gf1_voice_update(Engine& e) {
    if (e.state().gus_port == 0) return;
    const uint32_t channels = channels_on_card(e);
    Gf1Bus bus(e);

    // Stops first, so that all their fades run on the card at once.
    for (uint32_t c = 0; c < channels; ++c) {
        engine::ChannelRecord& ch = e.state().channels[c];
        if (ch.voice_on == 0 || ch.stop_request == 0) continue;
        bus.select_voice(uint8_t(c));
        bus.write8_twice(kRegVoiceControl, uint8_t(ch.voice_mode | kStopBits));
        bus.ramp_down();
        ch.stop_request = 0;
    }

    // Wait until no voice has a ramp running.
    for (uint32_t c = 0; c < channels; ++c) {
        bus.select_voice(uint8_t(c));
        (void)bus.read8_until_set(kRegVolumeControlRead, kStoppedBit);
    }

    for (uint32_t c = 0; c < channels; ++c) {
        engine::ChannelRecord& ch = e.state().channels[c];
        bus.select_voice(uint8_t(c));
        if (ch.voice_on == 0) {
            bus.ramp_down();
        } else {
            if (ch.start_request != 0) {
                bus.write_address(kRegLoopStartHigh, ch.loop_start);
                bus.write_address(kRegEndHigh, ch.sample_end);
            }
            if (ch.start_offset != engine::kNoStartOffset) {
                uint32_t position = ch.sample_start + ch.start_offset;
                if (position >= ch.sample_end) position = ch.sample_end - 1;
                bus.write_address(kRegPositionHigh, position);
                // Starting keeps the direction the card reports for the voice.
                const uint8_t control = bus.read8(kRegVoiceControlRead);
                bus.write8(kRegVoiceControl, uint8_t((control & kDirectionBit) | ch.voice_mode));
            }
            if (bus.read8(kRegVoiceControlRead) & kStoppedBit) {
                bus.ramp_down();
            } else {
                bus.write8(kRegPan, ch.gus_pan);
                bus.write16(kRegFrequency, ch.gus_frequency);
                bus.ramp_volume(ch.gus_volume);
            }
        }
        ch.start_request = 0;
        ch.start_offset = engine::kNoStartOffset;
    }
}

}  // namespace vek::gf1
