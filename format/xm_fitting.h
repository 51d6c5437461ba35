// Makes a song's samples fit the card's memory with the least audible loss.
//
// In this order, each step reported, until the layout fits:
//  0. samples that the song never plays give up their data (nothing is lost);
//  1. 16-bit samples become 8-bit, the largest first (a 16-bit sample too long
//     for one bank of card memory becomes 8-bit in any case);
//  2. the longest samples are resampled to half rate (one at a time, the
//     longest first, again and again while that saves memory).
// The report has one line for the unplayed samples and one per changed
// sample with everything done to it, in the samples' order.
// When nothing more can be reduced and the samples still do not fit, the song
// is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/module_builder.h"

namespace vek::format {

struct FitSample {
    Sample* sample = nullptr;  // changed in place
    std::string label;         // names the sample in reports
    bool heard = true;         // false: no note of the song can start it
    uint32_t halvings = 0;     // out: how often the rate was halved
    bool made_8bit = false;    // out: 16-bit data made 8-bit
    bool too_long = false;     // out: ... because it was too long for one bank
};

struct FitOutcome {
    bool ok = false;
    std::vector<std::string> steps;  // one line per changed sample (and one for unplayed ones)
    uint32_t samples_made_8bit = 0, samples_resampled = 0;
    std::string error;               // one line when !ok
    uint32_t bytes = 0;              // card memory the samples take in the end
};

FitOutcome fit_to_card(std::vector<FitSample>& samples, uint32_t card_bytes);

}  // namespace vek::format
