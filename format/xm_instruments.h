// XM instruments and samples to the builder's instruments and samples.
//
// Instruments: the note-to-sample map (a note on a missing or empty sample
// starts nothing), the fade-out, the envelopes (xm_envelope.h) and the
// auto-vibrato. The tracker's auto-vibrato adds w x depth / 64 of its period
// units to the period (positive = lower pitch) with waveforms 0 sine
// starting downwards in period, 1 square starting downwards, 2 ramp rising
// in period, 3 ramp falling in period. The player subtracts w x depth / 16 of
// its units (four to one of the tracker's) with its tables 0 sine, 1 rising
// ramp, 2 square, 3 falling ramp. So the depth carries over unchanged and
// the waveforms map 0 -> 0, 1 -> 2, 2 -> 3, 3 -> 1 (the player samples the
// waveform before stepping its position, the tracker after: a phase of one
// tick). Depths above 31 would overflow the player's signed 8-bit step and
// are limited to 31.
//
// Samples: the points up to the loop's end, the loop (a loop of length 0 or
// reaching outside the sample is none), volume, panning, and relative pitch =
// relative note x 256 + finetune x 2 in 1/256 semitone, with the relative
// note held to the tracker's -48..71 (which also keeps every note's period
// within 16 bits).
//
// Pannings (the samples' defaults and the panning envelope) are written for
// the card's pan law (xm_pan_mapping.h) unless `tracker_pan` is false, which
// keeps the tracker's values as they are.
#pragma once

#include "format/module_builder.h"
#include "format/xm_reader.h"
#include "format/xm_tally.h"

namespace vek::format {

inline constexpr uint8_t kNoSample = 0xFF;

// The instrument without its samples' data placement (the caller adds the
// samples with convert_sample).
Instrument convert_instrument(const XmInstrument& xm, bool tracker_pan, Tally& tally);

Sample convert_sample(const XmSample& xm, bool tracker_pan, Tally& tally);

// The relative note as the converter holds it (-48..71).
int32_t held_relative_note(int8_t relative_note);
// A sample record's relative pitch for a relative note (already held) and
// a finetune in 1/128 semitone.
int16_t relative_pitch_of(int32_t relative_note, int32_t finetune);

// The player's auto-vibrato table for the tracker's waveform number.
uint8_t autovib_table_for(uint8_t tracker_type);

}  // namespace vek::format
