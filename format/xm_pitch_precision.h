// Pitch precision: makes the card's frequency values land as near the
// tracker's pitch as the card allows.
//
// The player turns a working period into the card's frequency value by
// rounding down and clearing bit 0, so one step of the value is 2 units: at
// 14 voices C-4 of a sample at 8,363 Hz is 194, where a step is 18 cents, and
// every octave lower doubles it. The converter answers in two ways, sample by
// sample, from the frequency values the song plays it at (its notes, relative
// pitch and fine-tune, the upward reach of its pitch effects, the period
// limits):
//  - a fine-pitch bias: the relative pitch is raised by the amount that brings
//    the values it is played at nearest to the exact ones (about half a step,
//    so that rounding down lands on the nearest value on average);
//  - a raised rate: a sample whose values stay low is stored at 2, 4 or 8
//    times its rate (band-limited, xm_resample.h) and its relative pitch
//    raised by 12, 24 or 36 semitones, so the card plays it with values that
//    many times larger. Its loop points and sample offsets scale with it; in
//    period mode its slides, vibrato and tone portamento, which work in period
//    units, are divided by the factor. A sample is raised only as far as its
//    highest value stays within the period limits, its sample offsets within
//    9xx's 0xFF, its relative pitch within 16 bits and a 16-bit sample within
//    one bank; the card memory left after the fitting goes to the samples
//    where it takes away the most pitch error per byte.
// The notes a fine-tune copy plays (E5x, xm_fine_tune.h) count toward its
// sample's rate, and the copy's record gets a bias of its own from them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "format/module_builder.h"
#include "format/xm_fine_tune.h"
#include "format/xm_reader.h"
#include "format/xm_tally.h"

namespace vek::format {

// The points per second the tracker plays a sample at for a linear pitch
// value (1/256 semitone, 0 at C-4 of an 8,363 Hz sample).
double tracker_rate(double pitch);

// The frequency value that plays a linear pitch value exactly, at the card's
// rate for `voices`.
double exact_frequency_value(double pitch, uint32_t voices);

// Cents between a frequency value and the exact one (negative = flat).
double cents_off(double value, double exact);

struct PitchSample {
    Sample* sample = nullptr;      // changed in place
    const XmSample* xm = nullptr;  // the song's sample (its relative note and finetune)
    bool raisable = true;          // false for samples that were halved to fit
};

struct PitchSong {
    const XmModule* xm = nullptr;
    bool linear = true;
    uint32_t voices = 14;  // the card's active voices
    int32_t period_min = 0, period_max = 0;
    // The samples in file order, and for instrument i (0-based) and note n
    // (0-based) the index of the sample it starts there, or -1.
    std::vector<PitchSample> samples;
    std::vector<std::array<int32_t, 96>> sample_for_note;
    uint32_t card_bytes = 0;  // memory the samples may take in all
};

struct PitchPlan {
    std::vector<uint8_t> octaves;  // per sample: 0, or 1..3 for 2x, 4x, 8x
    CopyPitches copy_pitch;        // the biased relative pitch of each copy's record the song plays
};

// Biases and raises the samples in place and says what it did; the tally
// gets one line per raised sample.
PitchPlan improve_pitch_precision(const PitchSong& song, Tally& tally);

// True for the effects and volume-column commands whose period units
// rescale_period_effect divides (with a parameter to divide).
bool is_period_pitch_effect(uint8_t code, uint8_t param, uint8_t volume);

// A period-mode pitch effect or volume-column command on a sample stored at
// 2^octaves its rate, its period units divided to keep its reach in pitch.
// Parameter 0 (the memory) is left as it is.
void rescale_period_effect(uint8_t& code, uint8_t& param, uint8_t& volume, uint32_t octaves, Tally& tally);

// In period mode the auto-vibrato's depth is in period units too: an
// instrument whose samples are stored at 2^octaves their rates (one entry per
// sample its notes start) gets its depth divided, when they share one rate.
void rescale_period_autovibrato(Instrument& ins, const std::vector<uint8_t>& octaves, Tally& tally);

// A sample offset parameter for a sample stored at 2^octaves its rate
// (negative: halved), rounded; at least 1 and at most 0xFF (counted).
uint8_t scaled_sample_offset(uint8_t param, int32_t octaves, Tally& tally);

}  // namespace vek::format
