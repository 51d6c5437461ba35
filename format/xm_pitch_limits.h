// The period limits a converted song carries in its header.
//
// The player holds every channel's working period within period_min..
// period_max on every tick (after slides, vibrato, arpeggio and the
// auto-vibrato), so these limits decide which pitches can ever reach the
// card. They must keep each pitch inside what the player's arithmetic and
// the card's 16-bit frequency value can represent with up to 32 voices, and
// otherwise follow the tracker, whose periods stay within 1..31999 in its own
// units (a VEK period has four times the resolution: 4..127996).
//
// Linear mode. The period is 1/256 semitone, 0 at C-4; the tracker's period
// P relates to it as 4 P - 18432 (P = 4608 at C-4). The card frequency is
// pitch_to_factor(period) x voices / 494, where pitch_to_factor only sees the
// period's low 16 bits (-32768..32767), so:
//  - highest pitch: the tracker's P = 1 gives 4 - 18432 = -18428, where
//    pitch_to_factor is 437,879 and 32 voices need a frequency value of
//    28,364; the card's own limit lies further up at -22139 (value 65,526 at
//    32 voices), so the tracker's limit stands;
//  - lowest pitch: the tracker's P = 31999 would be 109564, beyond the 16-bit
//    range; 32767 is the largest period that does not wrap round to a high
//    pitch (pitch_to_factor gives 2 there, a frequency value of 0).
//
// Period mode. The period is 6848 at C-4 (4 x the tracker's 1712) and the
// card frequency is 94929 x voices / period, except that periods below 100
// are taken as the frequency value itself. So:
//  - highest pitch: 100, the smallest period that is divided (a frequency
//    value of 30,377 at 32 voices, inside 16 bits); the tracker's 4 would
//    fall into the undivided range;
//  - lowest pitch: the tracker's 31999, that is 127996 (a value of 23 at 32
//    voices).
#pragma once

#include <cstdint>

namespace vek::format {

inline constexpr int32_t kLinearPeriodMin = 4 * 1 - 18432;  // -18428
inline constexpr int32_t kLinearPeriodMax = 32767;
inline constexpr int32_t kAmigaPeriodMin = 100;
inline constexpr int32_t kAmigaPeriodMax = 4 * 31999;  // 127996

}  // namespace vek::format
