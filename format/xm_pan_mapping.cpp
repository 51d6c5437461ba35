#include "format/xm_pan_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "card/gus_volume.h"
#include "engine/panning.h"
#include "format/xm_envelope.h"

namespace vek::format {

namespace {

constexpr uint32_t kPositions = 16;
constexpr uint32_t kPanSteps = 256;  // the tracker's pan runs 0..255 of a scale of 256

// A side's gain as a number: mul / 2^shift.
constexpr double gain_value(card::Gain g) {
    double v = g.mul;
    for (int32_t i = 0; i < g.shift; ++i) v /= 2;
    return v;
}

// Left over right of a card position at full volume, as a power ratio.
constexpr double card_power_ratio(uint32_t position) {
    const card::StereoGain g = card::stereo_gain(card::kVolumeMax, uint8_t(position));
    const double ratio = gain_value(g.left) / gain_value(g.right);
    return ratio * ratio;
}

// How far apart two power ratios are: a monotonic measure of the distance
// in dB, |log(a / b)|, without the logarithm.
constexpr double apart(double a, double b) { return a > b ? a / b : b / a; }

constexpr std::array<uint8_t, kPanSteps> nearest_positions() {
    std::array<uint8_t, kPanSteps> table{};
    for (uint32_t x = 0; x < kPanSteps; ++x) {
        const uint32_t own = engine::card_pan_position(uint8_t(x));
        uint32_t best = own;
        if (x == 0) {
            // Full left: the position with the most left-heavy balance.
            for (uint32_t p = 0; p < kPositions; ++p)
                if (card_power_ratio(p) > card_power_ratio(best)) best = p;
        } else {
            const double tracker = double(kPanSteps - x) / double(x);
            double best_distance = apart(card_power_ratio(own), tracker);
            for (uint32_t p = 0; p < kPositions; ++p) {
                const double d = apart(card_power_ratio(p), tracker);
                // Ties (the centre, where positions 7 and 8 are equally far
                // off) keep the pan's own position.
                if (d < best_distance * (1 - 1e-9)) {
                    best = p;
                    best_distance = d;
                }
            }
        }
        table[x] = uint8_t(best);
    }
    return table;
}

constexpr std::array<uint8_t, kPanSteps> kNearestPosition = nearest_positions();
static_assert(kNearestPosition[0] == 0 && kNearestPosition[128] == 8 && kNearestPosition[255] == 14);
static_assert(kNearestPosition[1] == 1 && kNearestPosition[127] == 7 && kNearestPosition[64] == 5);

constexpr uint8_t panning_in_position(uint8_t xm_pan, uint8_t position) {
    const uint32_t low = uint32_t(position) * kPositions;
    return uint8_t(std::clamp<uint32_t>(xm_pan, low, low + kPositions - 1));
}

// The tracker's panning after its envelope: the value moves the pan by up
// to its distance to the nearer edge, (e - 32) / 32 of it.
int32_t tracker_enveloped(uint8_t pan, uint16_t value) {
    const int32_t room = 128 - std::abs(int32_t(pan) - 128);
    return std::clamp<int32_t>(int32_t(pan) + (int32_t(value) - 32) * room / 32, 0, 255);
}

constexpr double kBalanceHeldDb = 40.0;  // a muted side counts as this far over
constexpr double kStrayWorthAPointDb = 1.0;
constexpr uint32_t kTicksLookedAt = 64;  // per segment, spread evenly

double held_balance(double db) { return std::clamp(db, -kBalanceHeldDb, kBalanceHeldDb); }

// How far in dB the card's balance at `tick` of the segment from point i
// strays from the tracker's, and the tracker's envelope value there; m0 and
// m1 are the values written for the segment's ends.
struct Stray {
    double db = 0;
    uint16_t value = 0;
};

Stray stray_at(const EnvelopeSpec& env, size_t i, uint32_t tick, uint8_t base, int32_t m0, int32_t m1) {
    const EnvelopeSpec::Point& p0 = env.points[i];
    const EnvelopeSpec::Point& p1 = env.points[i + 1];
    const int32_t length = p0.ticks;
    const int32_t v0 = p0.value, v1 = p1.value;
    const uint16_t tracker_value = uint16_t(v0 + ((v1 - v0) * int32_t(tick) * 2 + (v1 > v0 ? length : -length)) /
                                                     (2 * length));
    const uint8_t card_value = uint8_t(m0 + (m1 - m0) * int32_t(tick) / length);
    const uint8_t card = engine::shape_panning(card_panning_for_tracker_pan(base), card_value);
    const double tracker_db = tracker_pan_balance_db(uint8_t(tracker_enveloped(base, tracker_value)));
    const double card_db = card_pan_balance_db(engine::card_pan_position(card));
    return {std::abs(held_balance(card_db) - held_balance(tracker_db)), tracker_value};
}

}  // namespace

uint32_t add_panning_envelope_points(EnvelopeSpec& env, uint8_t base) {
    if (env.raw_last || env.points.size() < 2) return 0;
    uint32_t added = 0;
    while (env.points.size() < kEnvelopePointsMax) {
        size_t best_segment = 0;
        uint32_t best_tick = 0;
        Stray best;
        // The segment after the loop end is left alone: the player runs only
        // its first tick before looping.
        const size_t last_segment = env.loop_end < env.points.size() ? env.loop_end : env.points.size() - 1;
        for (size_t i = 0; i < last_segment; ++i) {
            const uint32_t length = env.points[i].ticks;
            if (length < 2 || env.points[i].value == env.points[i + 1].value) continue;
            const int32_t m0 = card_envelope_value_for_tracker(env.points[i].value, base);
            const int32_t m1 = card_envelope_value_for_tracker(env.points[i + 1].value, base);
            for (uint32_t j = 1; j < kTicksLookedAt; ++j) {
                const uint32_t tick = std::clamp<uint32_t>(length * j / kTicksLookedAt, 1, length - 1);
                // On every pass after the first the player enters the loop
                // start's segment at its tick 1: that segment keeps 2 ticks
                // at least, or the loop would last a tick longer.
                if (i == env.loop_start && tick < 2) continue;
                const Stray s = stray_at(env, i, tick, base, m0, m1);
                if (s.db > best.db) {
                    best = s;
                    best_segment = i;
                    best_tick = tick;
                }
            }
        }
        if (best.db <= kStrayWorthAPointDb) break;
        EnvelopeSpec::Point& p0 = env.points[best_segment];
        const EnvelopeSpec::Point inserted{uint16_t(p0.ticks - best_tick), best.value};
        p0.ticks = uint16_t(best_tick);
        env.points.insert(env.points.begin() + std::ptrdiff_t(best_segment + 1), inserted);
        for (uint8_t* index : {&env.sustain, &env.loop_start, &env.loop_end})
            if (*index != 0xFF && *index > best_segment) ++*index;
        ++added;
    }
    return added;
}

double card_pan_balance_db(uint8_t position) { return 10 * std::log10(card_power_ratio(position & 15u)); }

double tracker_pan_balance_db(uint8_t xm_pan) {
    if (xm_pan == 0) return std::numeric_limits<double>::infinity();
    return 10 * std::log10(double(kPanSteps - xm_pan) / double(xm_pan));
}

uint8_t card_position_for_tracker_pan(uint8_t xm_pan) { return kNearestPosition[xm_pan]; }

uint8_t card_panning_for_tracker_pan(uint8_t xm_pan) {
    return panning_in_position(xm_pan, kNearestPosition[xm_pan]);
}

uint16_t card_envelope_value_for_tracker(uint16_t value, uint8_t base) {
    const uint8_t tracker = uint8_t(tracker_enveloped(base, value));
    const uint8_t position = kNearestPosition[tracker];
    const uint8_t wanted = panning_in_position(tracker, position);
    const uint8_t start = card_panning_for_tracker_pan(base);
    uint16_t best = value;
    int32_t best_key = std::numeric_limits<int32_t>::max();
    for (uint16_t e = 0; e <= 64; ++e) {
        const uint8_t got = engine::shape_panning(start, uint8_t(e));
        // The position first, then the panning within it, then the value
        // nearest the tracker's own.
        const int32_t key = (std::abs(int32_t(engine::card_pan_position(got)) - position) << 20) |
                            (std::abs(int32_t(got) - wanted) << 8) | std::abs(int32_t(e) - int32_t(value));
        if (key < best_key) {
            best_key = key;
            best = e;
        }
    }
    return best;
}

}  // namespace vek::format
