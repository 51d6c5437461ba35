// XM envelopes to VEK envelopes: absolute point positions become ticks per
// segment, and loops are shaped so that the player's stepper walks them as
// the tracker does.
//
// The player takes a loop one tick after it has reached the loop end point
// with that point's own segment still running, and never from the last
// point. The tracker always takes its loop on reaching the loop end point,
// except that a loop ending on the sustain point is never taken (the
// envelope holds there while the key is held and runs on once released). So:
//  - a loop whose end is the sustain point is dropped;
//  - a loop of a single point becomes the envelope's end, held for ever;
//  - the points after a loop's end, which the tracker never reaches, are
//    replaced by one point holding the loop end's value, two ticks after it
//    (if the envelope already has all 12 points, the inner point that its
//    neighbours predict best is merged away to make room).
// A disabled envelope is a single point of 64 (volume) or 32 (panning), with
// sustain and loop off (index 0xFF). An enabled volume envelope of one point
// gets a second, equal point, since the player takes a single-point volume
// envelope as none at all (a key-off then cuts the note instead of fading).
#pragma once

#include <cstddef>

#include "format/module_builder.h"
#include "format/xm_reader.h"
#include "format/xm_tally.h"

namespace vek::format {

// Points an envelope of the player holds.
inline constexpr size_t kEnvelopePointsMax = 12;

enum class EnvelopeKind { Volume, Panning };

EnvelopeSpec convert_envelope(const XmEnvelope& env, EnvelopeKind kind, Tally& tally);

}  // namespace vek::format
