/*
 * Turns XM instruments and samples into the builder's records in two separate conversions, each
 * reporting what it limits or drops to the caller's tally. An instrument's envelopes are converted
 * first; with tracker_pan set, its panning envelope is then remapped around the pan its notes
 * start at, taken from its samples' defaults. Samples remap their own default pan by the same
 * mapping, so an instrument and its samples need the same tracker_pan.
 */
#include "format/xm_instruments.h"

#include <algorithm>

#include "format/xm_envelope.h"
#include "format/xm_pan_mapping.h"

namespace vek::format {

namespace {

constexpr int8_t kLowestRelativeNote = -48;
constexpr int8_t kHighestRelativeNote = 71;
constexpr uint8_t kHighestAutovibDepth = 31;  // 64 x 31 / 16 = 124 fits a signed byte
constexpr uint8_t kMaxVolume = 64;
constexpr uint8_t kCentre = 128;

// The tracker pan an instrument's notes start at: its samples' default when
// they all share one, else the centre.
uint8_t usual_pan(const XmInstrument& xm) {
    for (const XmSample& s : xm.samples)
        if (s.panning != xm.samples.front().panning) return kCentre;
    return xm.samples.empty() ? kCentre : xm.samples.front().panning;
}

void map_panning_envelope(EnvelopeSpec& env, uint8_t base, Tally& tally) {
    // Must run before the loop below: the search for new points reads the tracker's values, and
    // added points hold tracker values that still need mapping.
    if (const uint32_t added = add_panning_envelope_points(env, base))
        tally.add("panning envelope point added to follow the tracker's balance between its points", added);
    bool moves = false;
    for (EnvelopeSpec::Point& p : env.points) {
        // Tested before the value is overwritten: 32 leaves the tracker's pan at base, so an
        // envelope of 32s alone is not counted.
        moves = moves || p.value != 32;
        p.value = card_envelope_value_for_tracker(p.value, base);
    }
    if (moves) tally.add("panning envelope set for the card's pan law at the instrument's own panning");
}

}  // namespace

int32_t held_relative_note(int8_t relative_note) {
    return std::clamp<int32_t>(relative_note, kLowestRelativeNote, kHighestRelativeNote);
}

int16_t relative_pitch_of(int32_t relative_note, int32_t finetune) {
    // Fits 16 bits for a held note: 71 with finetune 127 gives 18430, -48 with -128 gives -12544.
    return int16_t(relative_note * 256 + finetune * 2);
}

uint8_t autovib_table_for(uint8_t tracker_type) {
    switch (tracker_type) {
        case 1: return 2;  // square
        case 2: return 3;  // ramp rising in period: the player's falling ramp
        case 3: return 1;  // ramp falling in period: the player's rising ramp
        default: return 0;  // sine (the tracker takes unknown types as sine)
    }
}

Instrument convert_instrument(const XmInstrument& xm, bool tracker_pan, Tally& tally) {
    Instrument ins;
    ins.name = xm.name;
    for (size_t k = 0; k < 96; ++k) {
        const uint8_t s = xm.note_to_sample[k];
        // Kept numbers are the instrument's own sample indices, not closed up around empty
        // samples.
        const bool plays = s < xm.samples.size() && xm.samples[s].frames() > 0;
        ins.note_to_sample[k] = plays ? s : kNoSample;
    }
    ins.fadeout = xm.fadeout;
    ins.autovib_type = autovib_table_for(xm.vibrato_type);
    ins.autovib_sweep = xm.vibrato_sweep;
    ins.autovib_rate = xm.vibrato_rate;
    uint8_t depth = xm.vibrato_depth;
    if (depth > kHighestAutovibDepth) {
        depth = kHighestAutovibDepth;
        tally.add("auto-vibrato depth above 31 limited to 31");
    }
    ins.autovib_depth = int8_t(depth);
    // Without samples the envelopes stay empty and add nothing to the tally.
    if (xm.samples.empty()) {
        ins.volume_envelope = {};
        ins.panning_envelope = {};
        return ins;
    }
    ins.volume_envelope = convert_envelope(xm.volume_envelope, EnvelopeKind::Volume, tally);
    ins.panning_envelope = convert_envelope(xm.panning_envelope, EnvelopeKind::Panning, tally);
    if (tracker_pan) map_panning_envelope(ins.panning_envelope, usual_pan(xm), tally);
    return ins;
}

Sample convert_sample(const XmSample& xm, bool tracker_pan, Tally& tally) {
    Sample s;
    s.sixteen_bit = xm.sixteen_bit;
    uint32_t points = xm.frames();
    if (xm.loop_valid()) {
        s.loop = xm.loop == XmLoop::Forward ? LoopType::Forward : LoopType::Bidirectional;
        s.loop_start = xm.loop_start;
        points = xm.loop_start + xm.loop_length;  // nothing after the loop's end is heard
        // A forward loop ends one past its last point, a bidirectional one on it: start 100 and
        // length 50 give 150 or 149.
        s.loop_end = s.loop == LoopType::Forward ? points : points - 1;
    } else if (xm.loop != XmLoop::None && xm.loop_length > 0 && xm.frames() > 0) {
        // Loops of length 0, or on an empty sample, are dropped uncounted.
        tally.add("sample loop reaching outside the sample played as no loop");
    }
    // Relies on loop_valid() to keep points within the PCM data.
    if (s.sixteen_bit) s.data16.assign(xm.pcm16.begin(), xm.pcm16.begin() + points);
    else s.data8.assign(xm.pcm8.begin(), xm.pcm8.begin() + points);

    s.volume = xm.volume;
    if (s.volume > kMaxVolume) {
        s.volume = kMaxVolume;
        tally.add("sample volume above 64 limited to 64");
    }
    s.panning = tracker_pan ? card_panning_for_tracker_pan(xm.panning) : xm.panning;
    const int32_t note = held_relative_note(xm.relative_note);
    if (note != xm.relative_note) tally.add("sample relative note outside -48..71 limited");
    s.relative_pitch = relative_pitch_of(note, xm.finetune);
    return s;
}

}  // namespace vek::format
