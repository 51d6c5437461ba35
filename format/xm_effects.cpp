#include "format/xm_effects.h"

#include "engine/vek_vocabulary.h"

#include <string>

#include "format/xm_pan_mapping.h"

namespace vek::format {

namespace {

constexpr uint8_t kLastLetter = 35;  // 'Z'

char letter(uint8_t effect) { return effect < 10 ? char('0' + effect) : char('A' + effect - 10); }

// The engine's command table says which letters act; the XM's E is split
// into codes of their own, so it acts whatever the table says of 0x0E.
bool has_player_action(uint8_t effect) {
    return effect == kEffectExtended || engine::effect_has_action(effect);
}

std::optional<VekEffect> map_extended(uint8_t param, Tally& tally) {
    const uint8_t x = param >> 4, y = param & 0x0F;
    switch (x) {
        case 0x0:
            tally.add("effect E0x dropped (no action in the player)");
            return std::nullopt;
        case 0x5:
            return std::nullopt;
        case 0x4:
        case 0x7:
            // The tracker's waveform 3 is its square (2); bit 2 stays.
            return VekEffect{uint8_t(kEffectExtendedBase + x), uint8_t((y & 3) == 3 ? y & ~1 : y)};
        case 0xC:
            if (y == 0) return VekEffect{kEffectSetVolume, 0};
            break;
        default:
            break;
    }
    return VekEffect{uint8_t(kEffectExtendedBase + x), y};
}

}  // namespace

bool is_set_finetune(uint8_t effect, uint8_t param) { return effect == kEffectExtended && (param >> 4) == 0x5; }

int32_t finetune_of_set_finetune(uint8_t param) { return 16 * int32_t(param & 0x0F) - 128; }

std::optional<VekEffect> map_effect(uint8_t effect, uint8_t param, bool tracker_pan, Tally& tally) {
    if (effect == kEffectArpeggio && param == 0) return std::nullopt;  // an empty effect column
    if (effect > kLastLetter) {
        tally.add("effect numbers above 35 dropped");
        return std::nullopt;
    }
    if (!has_player_action(effect)) {
        tally.add(std::string("effect ") + letter(effect) + " dropped (no action in the player)");
        return std::nullopt;
    }
    switch (effect) {
        case kEffectExtended:
            return map_extended(param, tally);
        case kEffectSetSpeedTempo:
            if (param == 0) {
                tally.add("effect F00 (stop the song) dropped");
                return std::nullopt;
            }
            break;
        case kEffectSetPanning:
            return VekEffect{effect, tracker_pan ? card_panning_for_tracker_pan(param) : param};
        case kEffectKeyOff:
            return VekEffect{effect, uint8_t(param & 31)};
        case kEffectPanningSlide: {  // P: right by x if x is set, else left by y
            const uint8_t x = param >> 4, y = param & 0x0F;
            return VekEffect{effect, x != 0 ? x : uint8_t(y << 4)};
        }
        case 0x21: {  // X1y, X2y
            const uint8_t x = param >> 4;
            if (x != 1 && x != 2) {
                tally.add("effect Xxy other than X1y and X2y dropped");
                return std::nullopt;
            }
            break;
        }
        default:
            break;
    }
    return VekEffect{effect, param};
}

}  // namespace vek::format
