#include "format/xm_pan_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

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
constexpr uint32_t kTicksLookedAt = 32;  // per segment, spread evenly

double held_balance(double db) { return std::clamp(db, -kBalanceHeldDb, kBalanceHeldDb); }

// The held balances of the tracker's 256 pans and the card's 16 positions,
// computed once: the envelope search asks for them many times.
struct HeldBalances {
    std::array<double, kPanSteps> tracker{};
    std::array<double, kPositions> card{};
    HeldBalances() {
        for (uint32_t x = 0; x < kPanSteps; ++x) tracker[x] = held_balance(tracker_pan_balance_db(uint8_t(x)));
        for (uint32_t p = 0; p < kPositions; ++p) card[p] = held_balance(card_pan_balance_db(uint8_t(p)));
    }
};

const HeldBalances& held_balances() {
    static const HeldBalances balances;
    return balances;
}

// Where in a segment the card's balance strays farthest in dB from the
// tracker's: the tick, how far, and the tracker's envelope value there.
struct Stray {
    uint32_t tick = 0;
    double db = 0;
    uint16_t value = 0;
};

Stray farthest_stray(const EnvelopeSpec& env, size_t i, uint8_t base) {
    const EnvelopeSpec::Point& p0 = env.points[i];
    const EnvelopeSpec::Point& p1 = env.points[i + 1];
    const int32_t length = p0.ticks;
    const int32_t v0 = p0.value, v1 = p1.value;
    Stray far;
    if (length < 2 || v0 == v1) return far;
    const HeldBalances& balances = held_balances();
    const int32_t m0 = card_envelope_value_for_tracker(uint16_t(v0), base);
    const int32_t m1 = card_envelope_value_for_tracker(uint16_t(v1), base);
    const uint8_t start = card_panning_for_tracker_pan(base);
    // On every pass after the first the player enters the loop start's
    // segment at its tick 1: that segment keeps 2 ticks at least, or the
    // loop would last a tick longer.
    const uint32_t first = i == env.loop_start ? 2 : 1;
    for (uint32_t j = 1; j < kTicksLookedAt; ++j) {
        const uint32_t tick = std::clamp<uint32_t>(uint32_t(length) * j / kTicksLookedAt, 1, uint32_t(length) - 1);
        if (tick < first) continue;
        const int32_t t = int32_t(tick);
        const uint16_t tracker_value = uint16_t(v0 + ((v1 - v0) * t * 2 + (v1 > v0 ? length : -length)) / (2 * length));
        const uint8_t card = engine::shape_panning(start, uint8_t(m0 + (m1 - m0) * t / length));
        const double db = std::abs(balances.card[engine::card_pan_position(card)] -
                                   balances.tracker[uint8_t(tracker_enveloped(base, tracker_value))]);
        if (db > far.db) far = {tick, db, tracker_value};
    }
    return far;
}

}  // namespace

uint32_t add_panning_envelope_points(EnvelopeSpec& env, uint8_t base) {
    if (env.raw_last || env.points.size() < 2) return 0;
    // The segment after the loop end is left alone: the player runs only its
    // first tick before looping.
    auto segments = [&] { return env.loop_end < env.points.size() ? size_t(env.loop_end) : env.points.size() - 1; };
    std::vector<Stray> stray;
    for (size_t i = 0; i < segments(); ++i) stray.push_back(farthest_stray(env, i, base));
    uint32_t added = 0;
    while (env.points.size() < kEnvelopePointsMax && !stray.empty()) {
        const size_t i = size_t(std::max_element(stray.begin(), stray.end(),
                                                 [](const Stray& a, const Stray& b) { return a.db < b.db; }) -
                                stray.begin());
        if (stray[i].db <= kStrayWorthAPointDb) break;
        EnvelopeSpec::Point& p0 = env.points[i];
        const EnvelopeSpec::Point inserted{uint16_t(p0.ticks - stray[i].tick), stray[i].value};
        p0.ticks = uint16_t(stray[i].tick);
        env.points.insert(env.points.begin() + std::ptrdiff_t(i + 1), inserted);
        for (uint8_t* index : {&env.sustain, &env.loop_start, &env.loop_end})
            if (*index != 0xFF && *index > i) ++*index;
        stray.insert(stray.begin() + std::ptrdiff_t(i + 1), Stray{});
        stray[i] = farthest_stray(env, i, base);
        stray[i + 1] = farthest_stray(env, i + 1, base);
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
