// The tracker's stereo image on the card.
//
// The tracker mixes a pan x (0 left .. 255 right, 128 centre) with a
// square-root law: left = sqrt((256 - x) / 256), right = sqrt(x / 256), so
// its balance is 10 log10((256 - x) / x) dB. The card has 16 pan positions
// whose balance its own pan law gives (card/gus_volume.h): 23.5, 15.9, 12.0,
// 8.5, 6.0, 3.4 and 1.0 dB to either side, no true centre, and the ends
// muted on one side. The engine takes the card position from the panning's
// high nibble. So each tracker pan maps to the position with the nearest
// balance (in dB, for a voice at full volume; the centre's tie goes to the
// position of the pan itself), and to the panning within that position that
// lies nearest the tracker's value, so that slides and envelopes start from
// where the tracker's would.
//
// Pan 0 alone is full left; pans 254 and 255 are one position short of
// full right, as the tracker keeps the left side at -24 dB there.
#pragma once

#include <array>
#include <cstdint>

#include "format/module_builder.h"

namespace vek::format {

// Left over right, in dB, of card position 0..15 for a voice at full volume.
double card_pan_balance_db(uint8_t position);
// Left over right, in dB, of the tracker's pan (infinite at 0).
double tracker_pan_balance_db(uint8_t xm_pan);

// The card position whose balance is nearest the tracker's for this pan.
uint8_t card_position_for_tracker_pan(uint8_t xm_pan);
// The panning to write for a tracker pan: in that position, nearest the pan.
uint8_t card_panning_for_tracker_pan(uint8_t xm_pan);

// A panning envelope value (0..64, 32 centre) for an instrument whose notes
// start at tracker pan `base`: the value whose move from the written base
// panning lands on the card position the tracker's move reaches from `base`.
uint16_t card_envelope_value_for_tracker(uint16_t value, uint8_t base);

// A panning envelope (ticks per segment, values still the tracker's) for an
// instrument whose notes start at tracker pan `base`: the player moves
// straight between the written values, which makes another path across the
// card's positions than the tracker's straight move in pan. Points are
// added inside the segments where that path strays farthest in balance from
// the tracker's (more than 1 dB), while the envelope has room; returns how
// many. Loop and sustain points keep their places.
uint32_t add_panning_envelope_points(EnvelopeSpec& env, uint8_t base);

}  // namespace vek::format
