/*
 * Turns an XM envelope into the player's form: positions become segment lengths, then the sustain
 * and loop settings are settled, and the list is cut, thinned or extended to match. The points and
 * the sustain and loop indices describe one another, so a step that removes points also corrects
 * the indices.
 */
#include "format/xm_envelope.h"

#include <algorithm>
#include <cstdlib>

namespace vek::format {

namespace {

using Point = EnvelopeSpec::Point;
constexpr uint16_t kMaxValue = 64;
constexpr uint16_t kLoopEndTicks = 2;  // the player leaves a 1-tick loop end point before looping

// The inner point (not the first, the loop start, the sustain or the loop
// end) that its neighbours' straight line predicts best.
size_t least_needed_point(const std::vector<Point>& p, int loop_start, int sustain, size_t loop_end) {
    size_t best = 0;
    int64_t best_dev = 0, best_span = 1;
    for (size_t i = 1; i < loop_end; ++i) {
        if (int(i) == loop_start || int(i) == sustain) continue;
        // Both values are scaled by span to stay in integers. For values 0, 30, 64 with 10 ticks
        // per segment, span is 20, predicted 640 and dev 40, so the point lies 2 units off the
        // line.
        const int64_t span = int64_t(p[i - 1].ticks) + p[i].ticks;
        const int64_t predicted = int64_t(p[i - 1].value) * span +
                                  (int64_t(p[i + 1].value) - p[i - 1].value) * p[i - 1].ticks;
        const int64_t dev = std::llabs(int64_t(p[i].value) * span - predicted);
        // dev / span < best_dev / best_span, without division.
        if (best == 0 || dev * best_span < best_dev * span) {
            best = i;
            best_dev = dev;
            best_span = span;
        }
    }
    return best;
}

}  // namespace

EnvelopeSpec convert_envelope(const XmEnvelope& env, EnvelopeKind kind, Tally& tally) {
    EnvelopeSpec out;
    if (!env.on()) return out;  // the builder writes the neutral single point

    std::vector<Point> p;
    for (size_t i = 0; i < env.points.size(); ++i) {
        uint16_t value = env.points[i].y;
        if (value > kMaxValue) {
            value = kMaxValue;
            tally.add("envelope value above 64 limited to 64");
        }
        int32_t ticks = 0;
        if (i + 1 < env.points.size()) {
            ticks = int32_t(env.points[i + 1].x) - int32_t(env.points[i].x);
            if (ticks <= 0) {
                ticks = 1;
                tally.add("envelope segment of length 0 made 1 tick");
            }
        }
        p.push_back({uint16_t(ticks), value});
    }

    int sustain = env.sustain_on() ? env.sustain : -1;
    bool loop = env.loop_on();
    int loop_start = env.loop_start;
    size_t loop_end = env.loop_end;
    // Tested before the one-point case, so that a one-point loop on the sustain point keeps the
    // later points, which play after release.
    if (loop && sustain == int(loop_end)) loop = false;
    if (loop && loop_start == int(loop_end)) {
        loop = false;  // a one-point loop holds that point for ever
        p.resize(loop_end + 1);
        if (sustain > int(loop_end)) sustain = -1;
    }
    if (loop) {
        if (sustain > int(loop_end)) sustain = -1;  // never reached
        p.resize(loop_end + 1);
        if (p.size() == kEnvelopePointsMax) {
            // With twelve points at most two of the ten inner ones are barred, so the result is
            // never 0 and i - 1 is valid.
            const size_t i = least_needed_point(p, loop_start, sustain, loop_end);
            // The previous segment absorbs the removed one, so later points keep their times.
            p[i - 1].ticks = uint16_t(std::min<int32_t>(int32_t(p[i - 1].ticks) + p[i].ticks, 0xFFFF));
            p.erase(p.begin() + ptrdiff_t(i));
            if (loop_start > int(i)) --loop_start;
            if (sustain > int(i)) --sustain;
            --loop_end;
            tally.add("envelope point merged to make room for its loop");
        }
        // Positions 0, 10, 20, 40 with a loop from point 1 to 2 end as ticks 10, 10, 2, 0.
        p.back().ticks = kLoopEndTicks;
        p.push_back({0, p.back().value});
    }
    // A list cut at a one-point loop still carries the length of its removed segment here.
    p.back().ticks = 0;
    if (kind == EnvelopeKind::Volume && p.size() == 1) {
        p[0].ticks = 1;
        p.push_back({0, p[0].value});
    }

    out.points = std::move(p);
    out.sustain = sustain < 0 ? 0xFF : uint8_t(sustain);
    out.loop_start = loop ? uint8_t(loop_start) : 0xFF;
    out.loop_end = loop ? uint8_t(loop_end) : 0xFF;
    return out;
}

}  // namespace vek::format
