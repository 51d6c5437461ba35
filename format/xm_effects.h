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
//  - Kxx: the tracker keys off at tick xx & 31.
// Dropped, and counted: letters the player has no action for (I, J, M, N, O,
// Q, U, V, Y, Z), E0x, E5x (set finetune), Xxy other than X1y and X2y, F00
// (stop the song, which the player cannot), and effect numbers above 35.
// Kept although the tracker ignores them: S, W and EFx (the player's sync
// value, which demos read) and E8x (coarse panning).
#pragma once

#include <cstdint>
#include <optional>

#include "format/xm_tally.h"

namespace vek::format {

struct VekEffect {
    uint8_t code = 0;
    uint8_t param = 0;
};

inline constexpr uint8_t kEffectArpeggio = 0x00;
inline constexpr uint8_t kEffectPortamentoUp = 0x01;
inline constexpr uint8_t kEffectPortamentoDown = 0x02;
inline constexpr uint8_t kEffectTonePortamento = 0x03;
inline constexpr uint8_t kEffectVibrato = 0x04;
inline constexpr uint8_t kEffectTonePortamentoSlide = 0x05;  // with volume slide
inline constexpr uint8_t kEffectVibratoSlide = 0x06;         // with volume slide
inline constexpr uint8_t kEffectSampleOffset = 0x09;
inline constexpr uint8_t kEffectPositionJump = 0x0B;
inline constexpr uint8_t kEffectSetVolume = 0x0C;
inline constexpr uint8_t kEffectPatternBreak = 0x0D;
inline constexpr uint8_t kEffectExtended = 0x0E;  // XM only; split into 0x24 + x
inline constexpr uint8_t kEffectSetSpeed = 0x0F;
inline constexpr uint8_t kEffectKeyOff = 0x14;
inline constexpr uint8_t kEffectExtraFinePortamento = 0x21;  // X1y up, X2y down
inline constexpr uint8_t kEffectExtendedBase = 0x24;
inline constexpr uint8_t kEffectFinePortamentoUp = 0x24 + 0x1;
inline constexpr uint8_t kEffectFinePortamentoDown = 0x24 + 0x2;
inline constexpr uint8_t kEffectPatternLoop = 0x24 + 0x6;

// Cell values the converter reads: the key-off note, and the volume-column
// commands whose high nibble is vibrato depth and tone portamento.
inline constexpr uint8_t kKeyOffNote = 97;
inline constexpr uint8_t kVolumeVibrato = 0xB0;
inline constexpr uint8_t kVolumePortamento = 0xF0;

// The VEK effect for an XM effect column, or nothing when it has no effect
// in the player (the drop is counted in `tally` where something is lost).
std::optional<VekEffect> map_effect(uint8_t effect, uint8_t param, Tally& tally);

}  // namespace vek::format
