// Fine-tune commands played with instrument copies.
//
// The tracker's E5x gives the note of its cell the finetune 16x - 128 in
// place of its sample's. The player has no such command, so an instrument
// that plays notes with E5x gets a copy for each finetune they ask for: the
// same note map, envelopes and settings, and sample records that point at
// the same card memory, each relative pitch moved by the difference between
// the new finetune and its sample's own. The cells then name the copy.
// Copies are made in the order in which the played patterns first ask for
// them (pattern by pattern), while instrument slots last; the pattern
// converter counts what cannot be copied.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "format/module_builder.h"
#include "format/xm_reader.h"

namespace vek::format {

class FineTuneCopies {
  public:
    FineTuneCopies() = default;
    explicit FineTuneCopies(uint32_t instruments) : number_(instruments) {}

    // The instrument that plays instrument `instrument` (1..) at finetune
    // command parameter x (0..15): the instrument itself when its samples
    // already have that finetune, its copy, or 0 when there is none.
    uint8_t instrument_for(uint8_t instrument, uint8_t x) const {
        return instrument >= 1 && instrument <= number_.size() ? number_[instrument - 1][x & 15] : 0;
    }
    void set(uint8_t instrument, uint8_t x, uint8_t number) { number_[instrument - 1][x & 15] = number; }

  private:
    std::vector<std::array<uint8_t, 16>> number_;
};

// Relative pitches chosen for the copies' sample records, by the index of
// the sample among all of the song's (instrument then sample order) and the
// finetune command's x; a record not named gets fine_tuned_relative_pitch.
using CopyPitches = std::map<std::pair<uint32_t, uint8_t>, int16_t>;

// Adds the copies that the played patterns' fine-tune notes need to
// `spec.instruments` (behind the song's own `instruments`, whose samples
// already have their card addresses) and their sample names to
// `spec.sample_names`.
FineTuneCopies add_fine_tune_copies(const XmModule& m, uint32_t instruments, ModuleSpec& spec,
                                    const CopyPitches& pitches = {});

// True when E5x with parameter x gives some sample of the instrument another
// finetune than its own, so that its notes need a copy.
bool fine_tune_needs_copy(const XmInstrument& ins, uint8_t x);

// The relative pitch of a copy's sample record for finetune command x:
// `own` (the sample's record as converted) moved by the difference between
// the finetunes.
int16_t fine_tuned_relative_pitch(int16_t own, const XmSample& sample, uint8_t x);

// A cell whose note starts a sample of its own instrument number, so that
// the number can name a copy: a note 1..96 with an instrument number and
// no tone portamento.
bool names_fine_tune_copy(const XmCell& c);

}  // namespace vek::format
