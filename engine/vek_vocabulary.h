// The words of a VEK song that the engine, the checker, the builder, the
// info printer and the converter all speak: how a packed pattern cell is
// flagged, the key-off note, the sample-mode bits of a sample record, and
// the effect codes. One home for each, so that a reader and a writer cannot
// drift apart.
#pragma once

#include <cstdint>

namespace vek::engine {

// ---- packed pattern cells ------------------------------------------------
// A cell starts with a flag byte: the channel in the low five bits, then
// which fields follow (note and instrument as two bytes, volume byte,
// effect and parameter as two bytes), in that order.
inline constexpr uint8_t kCellChannelBits = 0x1F;
inline constexpr uint8_t kCellHasNoteInstrument = 0x20;
inline constexpr uint8_t kCellHasVolume = 0x40;
inline constexpr uint8_t kCellHasEffect = 0x80;

// Bytes a cell takes, flag byte included.
constexpr uint32_t cell_size(uint8_t flags) {
    return 1 + ((flags & kCellHasNoteInstrument) ? 2 : 0) + ((flags & kCellHasVolume) ? 1 : 0) +
           ((flags & kCellHasEffect) ? 2 : 0);
}
static_assert(cell_size(0x00) == 1 && cell_size(0xE0) == 6 && cell_size(0x40) == 2);

// ---- notes ----------------------------------------------------------------
inline constexpr uint8_t kLastNote = 96;     // notes 1..96 sound
inline constexpr uint8_t kKeyOffNote = 97;   // releases the key
// Volume bytes from here on are the volume column's commands 0xF0 onwards
// (tone portamento): the engine reads the high nibble as the command.
inline constexpr uint8_t kVolumeColumnTonePorta = 0xF0;

// ---- sample records: voice_mode, the card's voice control bits -------------
inline constexpr uint8_t kModeSixteenBit = 0x04;
inline constexpr uint8_t kModeLoop = 0x08;
inline constexpr uint8_t kModeBidirectional = 0x10;

// A 16-bit sample's card address counts words within its 256 KB bank; its
// byte address keeps the bank bits and doubles the rest.
constexpr uint32_t wide_byte_address(uint32_t address) { return (address & 0xC0000) | ((address & 0x1FFFF) << 1); }
static_assert(wide_byte_address(0x40001) == 0x40002 && wide_byte_address(0x1FFFF) == 0x3FFFE);

// ---- effect codes -----------------------------------------------------------
// The XM letters 0..Z keep their numbers (0x00..0x23); the extended
// commands E0..EF have codes of their own from 0x24.
inline constexpr uint8_t kEffectArpeggio = 0x00;
inline constexpr uint8_t kEffectPortaUp = 0x01;
inline constexpr uint8_t kEffectPortaDown = 0x02;
inline constexpr uint8_t kEffectTonePortamento = 0x03;
inline constexpr uint8_t kEffectVibrato = 0x04;
inline constexpr uint8_t kEffectTonePortaVolumeSlide = 0x05;
inline constexpr uint8_t kEffectVibratoVolumeSlide = 0x06;
inline constexpr uint8_t kEffectTremolo = 0x07;
inline constexpr uint8_t kEffectSetPanning = 0x08;
inline constexpr uint8_t kEffectSampleOffset = 0x09;
inline constexpr uint8_t kEffectVolumeSlide = 0x0A;
inline constexpr uint8_t kEffectPositionJump = 0x0B;
inline constexpr uint8_t kEffectSetVolume = 0x0C;
inline constexpr uint8_t kEffectPatternBreak = 0x0D;
inline constexpr uint8_t kEffectExtended = 0x0E;  // XM only: split into kEffectExtendedBase + x
inline constexpr uint8_t kEffectSetSpeedTempo = 0x0F;
inline constexpr uint8_t kEffectSetGlobalVolume = 0x10;
inline constexpr uint8_t kEffectGlobalVolumeSlide = 0x11;
inline constexpr uint8_t kEffectKeyOff = 0x14;
inline constexpr uint8_t kEffectSetEnvelopePosition = 0x15;
inline constexpr uint8_t kEffectPanningSlide = 0x19;
inline constexpr uint8_t kEffectMultiRetrigger = 0x1B;
inline constexpr uint8_t kEffectSyncS = 0x1C;
inline constexpr uint8_t kEffectTremor = 0x1D;
inline constexpr uint8_t kEffectSyncW = 0x20;
inline constexpr uint8_t kEffectExtraFinePorta = 0x21;
inline constexpr uint8_t kEffectExtendedBase = 0x24;  // + x of Ex
inline constexpr uint8_t kEffectFinePortaUp = kEffectExtendedBase + 0x1;
inline constexpr uint8_t kEffectFinePortaDown = kEffectExtendedBase + 0x2;
inline constexpr uint8_t kEffectGlissando = kEffectExtendedBase + 0x3;
inline constexpr uint8_t kEffectVibratoWaveform = kEffectExtendedBase + 0x4;
inline constexpr uint8_t kEffectFineTune = kEffectExtendedBase + 0x5;
inline constexpr uint8_t kEffectPatternLoop = kEffectExtendedBase + 0x6;
inline constexpr uint8_t kEffectTremoloWaveform = kEffectExtendedBase + 0x7;
inline constexpr uint8_t kEffectCoarsePanning = kEffectExtendedBase + 0x8;
inline constexpr uint8_t kEffectRetrigger = kEffectExtendedBase + 0x9;
inline constexpr uint8_t kEffectFineVolumeUp = kEffectExtendedBase + 0xA;
inline constexpr uint8_t kEffectFineVolumeDown = kEffectExtendedBase + 0xB;
inline constexpr uint8_t kEffectNoteCut = kEffectExtendedBase + 0xC;
inline constexpr uint8_t kEffectNoteDelay = kEffectExtendedBase + 0xD;
inline constexpr uint8_t kEffectPatternDelay = kEffectExtendedBase + 0xE;
inline constexpr uint8_t kEffectSyncEF = kEffectExtendedBase + 0xF;
inline constexpr uint8_t kEffectLimit = 0x34;  // codes at or above carry no effect
static_assert(kEffectNoteDelay == 0x31 && kEffectSyncEF == 0x33 && kEffectSyncEF + 1 == kEffectLimit);

// True when the engine does something for this effect code: its command
// table has a first-tick or every-tick part for it, or note triggering reads
// it. Codes without an action are worth nothing in a song.
bool effect_has_action(uint8_t code);

}  // namespace vek::engine
