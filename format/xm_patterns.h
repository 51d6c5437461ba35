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
//  - volume-column Cx sets the tracker's pan 16x: it becomes the card
//    position nearest in balance (xm_pan_mapping.h; unless the pannings are
//    kept raw, when the player's 17x stays);
//  - a pattern break to a row above 63, or to a row that some pattern it can
//    enter does not have, goes to row 0 (the player needs every start row
//    below the row count of the pattern it enters);
//  - a sample offset on a sample that was resampled (to fit the card, or
//    for pitch precision) is scaled to the sample's new rate when the cell's
//    instrument is known;
//  - a sample offset at or past the end of the note's sample (its loop end
//    if it loops) gives silence in the tracker: it becomes C00 (volume 0),
//    as does one whose scaled offset falls at or past the end of the sample
//    as stored;
//  - in period mode, the pitch effects on a sample stored at a raised rate
//    are divided by the factor (xm_pitch_precision.h);
//  - E5x on a note with an instrument number names the instrument's copy
//    for that finetune (xm_fine_tune.h);
//  - a tone-portamento note with an instrument number keeps the channel's
//    instrument in the tracker: the number becomes the channel's;
//  - E90 retriggers on the row's first tick in the tracker, also without a
//    note: without one it becomes E9F, which restarts on that tick alone at
//    every speed up to 15;
//  - Rxy keeps each nibble's memory in the tracker: a nibble 0 takes the
//    channel's last nonzero one;
//  - the tracker's arpeggio walks base, +y, +x from the row's second tick
//    when the speed is a multiple of 3; the player walks base, +x, +y: at
//    such speeds (up to 15, for the whole song) x and y change places.
// Where a rewrite needs what an earlier cell of the channel set (its
// instrument, its retrigger nibbles) and the pattern does not tell, the
// cell stays as it is and is counted, as are the differences no rewrite can
// mend (listed in xm_patterns.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "format/module_builder.h"
#include "format/xm_fine_tune.h"
#include "format/xm_reader.h"
#include "format/xm_tally.h"

namespace vek::format {

// What the tracker's channel holds as far as the cells before tell.
struct ChannelState {
    uint8_t instrument = 0;      // the tracker's instrument number (0: not known)
    uint8_t vek_instrument = 0;  // the number the player has: a fine-tune copy, or the same (0: not known)
    std::array<int16_t, 2> retrig = {-1, -1};  // Rxy nibbles x, y in memory (-1: not known)
    int64_t note_row = -1;       // row of the pattern where the last note started (-1: not known)
    int8_t octaves = -1;         // octaves the rate of its sample was raised by (-1: not known)

    friend bool operator==(const ChannelState&, const ChannelState&) = default;
};

// What the pattern converter needs to know of the whole song.
struct PatternContext {
    uint32_t channels = 0;
    std::vector<uint8_t> orders;  // the VEK order list
    uint32_t restart = 0;
    std::vector<uint32_t> rows;   // row count of every VEK pattern
    uint32_t instruments = 0;     // the song's instrument count (copies not included)
    // Octaves by which the rate of the sample that note n of instrument i
    // starts was changed: octaves[i - 1][n - 1], negative where it was halved
    // (a fine-tune copy plays the samples of its instrument: the same entry).
    std::vector<std::array<int8_t, 96>> octaves;
    // The end of that sample as stored, in points (its loop end if it loops).
    std::vector<std::array<uint32_t, 96>> stored_end;
    bool any_resampled = false;
    bool any_raised = false;  // some sample stored at a raised rate
    bool linear = true;
    bool tracker_pan = true;  // pannings for the card's pan law (else raw)
    FineTuneCopies fine_tunes;

    // Song-wide facts, from learn_song (called when everything above is set).
    const XmModule* song = nullptr;
    uint8_t initial_speed = 6;
    bool speeds_up_to_15 = true;       // no speed above 15 is ever set
    bool speeds_multiple_of_3 = true;  // every speed set is 3, 6, 9, 12 or 15
    std::vector<std::array<bool, 2>> retrig_nibbles;  // [channel]: some Rxy sets x / y
    // The channels as each stored pattern begins: what every way into it
    // (the order list in turn, position jumps, the restart) agrees on.
    std::vector<std::vector<ChannelState>> entry;

    void learn_song(const XmModule& m);

  private:
    void learn_speeds_and_retriggers(const XmModule& m);
};

// Which stored patterns the order list plays.
std::vector<bool> played_patterns(const XmModule& m);

Pattern convert_pattern(const XmPattern& xm, uint32_t index, const PatternContext& context, Tally& tally);

}  // namespace vek::format
