// XM effect column to VEK effect codes.
//
// Effect letters keep their codes (0x00-0x23 are '0'-'9', 'A'-'Z'); the
// extended commands Exy become code 0x24 + x with parameter y. Parameters keep
// their XM meaning (the player scales periods itself), with a few rewrites
// where the player's command differs from what the tracker does with the
// same parameter:
//  - Pxy (panning slide): the tracker slides right by x when x is set, else
//    left by y; the player's high nibble slides left and its low nibble
//    right, so P x0 becomes P 0x and P 0y becomes P y0;
//  - E4x / E7x (vibrato and tremolo waveform): the tracker's waveform 3 is a
//    square like 2, the player's 3 is a falling ramp: 3 becomes 2;
//  - EC0 (note cut on tick 0): the player's note cut never acts on the row's
//    first tick, so it becomes C00 (volume 0 at once);
//  - Kxx: the tracker keys off at tick xx & 31;
//  - 8xx: the panning is written for the card's pan law (xm_pan_mapping.h)
//    unless `tracker_pan` is false.
// Dropped, and counted: letters the player has no action for (I, J, M, N, O,
// Q, U, V, Y, Z), E0x, Xxy other than X1y and X2y, F00 (stop the song, which
// the player cannot), and effect numbers above 35. E5x (set finetune) has no
// effect code: the pattern converter plays it with an instrument copy.
// Kept although the tracker ignores them: S, W and EFx (the player's sync
// value, which demos read) and E8x (coarse panning).
#pragma once

#include <cstdint>
#include <optional>

#include "engine/vek_vocabulary.h"
#include "format/xm_tally.h"

namespace vek::format {

struct VekEffect {
    uint8_t code = 0;
    uint8_t param = 0;
};

// The effect codes, the key-off note and the volume column's tone
// portamento come from the VEK vocabulary: the XM letters keep their numbers.
using engine::kEffectArpeggio;
using engine::kEffectExtended;
using engine::kEffectExtendedBase;
using engine::kEffectExtraFinePorta;
using engine::kEffectFinePortaDown;
using engine::kEffectFinePortaUp;
using engine::kEffectKeyOff;
using engine::kEffectMultiRetrigger;
using engine::kEffectPanningSlide;
using engine::kEffectPatternBreak;
using engine::kEffectPatternLoop;
using engine::kEffectPortaDown;
using engine::kEffectPortaUp;
using engine::kEffectPositionJump;
using engine::kEffectRetrigger;
using engine::kEffectSampleOffset;
using engine::kEffectSetEnvelopePosition;
using engine::kEffectSetPanning;
using engine::kEffectSetSpeedTempo;
using engine::kEffectSetVolume;
using engine::kEffectTonePortamento;
using engine::kEffectTonePortaVolumeSlide;
using engine::kEffectVibrato;
using engine::kEffectVibratoVolumeSlide;
using engine::kKeyOffNote;
using engine::kLastNote;
using engine::kVolumeColumnTonePorta;

// The volume column's vibrato (depth in the low nibble), which the converter
// reads for the reach of a sample's pitch.
inline constexpr uint8_t kVolumeVibrato = 0xB0;

// The VEK effect for an XM effect column, or nothing when it has no effect
// in the player (the drop is counted in `tally` where something is lost).
std::optional<VekEffect> map_effect(uint8_t effect, uint8_t param, bool tracker_pan, Tally& tally);

// True for the tracker's E5x (set finetune), and its finetune in 1/128
// semitone.
bool is_set_finetune(uint8_t effect, uint8_t param);
int32_t finetune_of_set_finetune(uint8_t param);

}  // namespace vek::format
