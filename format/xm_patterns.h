// XM patterns to VEK patterns: each cell becomes an event with only the
// bytes it needs (empty cells have none), effects are mapped (xm_effects.h),
// the volume column is kept, and a few cell combinations are rewritten so
// that the player does what the tracker does with them:
//  - a note beside K00 is ignored by the tracker (the player would play it);
//  - a volume-column tone portamento beside 3xx makes the tracker ignore the
//    3xx speed: the 3xx parameter becomes 0, so the player keeps the speed;
//  - the volume column's D0 sets the panning to 0 in the tracker: it becomes
//    C0;
//  - volume-column bytes 0x01-0x0F do nothing and are left out;
//  - a pattern break to a row above 63, or to a row that some pattern it can
//    enter does not have, goes to row 0 (the player needs every start row
//    below the row count of the pattern it enters);
//  - a sample offset on a sample that was resampled (to fit the card, or
//    for pitch precision) is scaled to the sample's new rate when the cell's
//    instrument is known;
//  - in period mode, the pitch effects on a sample stored at a raised rate
//    are divided by the factor (xm_pitch_precision.h).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "format/module_builder.h"
#include "format/xm_reader.h"
#include "format/xm_tally.h"

namespace vek::format {

// What the pattern converter needs to know of the whole song.
struct PatternContext {
    uint32_t channels = 0;
    std::vector<uint8_t> orders;  // the VEK order list
    uint32_t restart = 0;
    std::vector<uint32_t> rows;   // row count of every VEK pattern
    uint32_t instruments = 0;     // the VEK instrument count
    // Octaves by which the rate of the sample that note n of instrument i
    // starts was changed: octaves[i - 1][n - 1], negative where it was halved.
    std::vector<std::array<int8_t, 96>> octaves;
    bool any_resampled = false;
    bool any_raised = false;  // some sample stored at a raised rate
    bool linear = true;
    // Per pattern and channel, what the channel has when the pattern begins:
    // the octaves of its sample (-1: not known) and its instrument (0: not
    // known). Empty: nothing is known.
    std::vector<std::vector<int8_t>> start_octaves;
    std::vector<std::vector<uint8_t>> start_instrument;
};

Pattern convert_pattern(const XmPattern& xm, uint32_t index, const PatternContext& context, Tally& tally);

}  // namespace vek::format
