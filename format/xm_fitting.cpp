/*
 * Shrinks samples in place until the planned card layout fits, going from the harmless step to the
 * most audible one. The local fits() lays out all samples anew and leaves the total in out.bytes,
 * which the later loops and the error text read. Samples stay changed even when the song is
 * refused.
 */
#include "format/xm_fitting.h"

#include "format/card_layout.h"
#include "format/sample_points.h"
#include "format/xm_sample_reduction.h"

namespace vek::format {

namespace {

uint32_t needed_bytes(const std::vector<FitSample>& samples) {
    std::vector<const Sample*> list;
    list.reserve(samples.size());
    for (const FitSample& f : samples) list.push_back(f.sample);
    return plan_card_layout(list).total_bytes();
}

std::string kb(uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

// Index of the sample with the most of `measure`, among those `eligible`
// accepts; the first one on ties. -1 when none.
template <typename Eligible, typename Measure>
int pick_largest(const std::vector<FitSample>& samples, Eligible eligible, Measure measure) {
    int best = -1;
    uint64_t best_value = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (!eligible(*samples[i].sample)) continue;
        const uint64_t v = measure(*samples[i].sample);
        // Only a strictly larger value replaces the choice, which keeps the first on ties.
        if (best < 0 || v > best_value) {
            best = int(i);
            best_value = v;
        }
    }
    return best;
}

// One line per changed sample, in the samples' order.
void report_changes(const std::vector<FitSample>& samples, FitOutcome& out) {
    for (const FitSample& f : samples) {
        std::string what;
        if (f.made_8bit) {
            what = "16-bit to 8-bit";
            if (f.too_long) what += " (too long for one 256 KB bank of card memory)";
            ++out.samples_made_8bit;
        }
        if (f.halvings > 0) {
            if (!what.empty()) what += ", ";
            // Two halvings read as "1/4", and the sample still counts once in samples_resampled.
            what += "resampled to 1/" + std::to_string(1u << f.halvings) + " of its rate";
            ++out.samples_resampled;
        }
        if (!what.empty()) out.steps.push_back(f.label + ": " + what);
    }
}

}  // namespace

FitOutcome fit_to_card(std::vector<FitSample>& samples, uint32_t card_bytes) {
    FitOutcome out;
    bool oversized = false;
    for (const FitSample& f : samples) oversized = oversized || exceeds_bank(*f.sample);

    // While a sample is too long for a bank no layout is planned, and out.bytes is not set.
    auto fits = [&] { return !oversized && (out.bytes = needed_bytes(samples)) <= card_bytes; };
    if (fits()) {
        out.ok = true;
        return out;
    }

    uint32_t unheard = 0;
    uint64_t freed = 0;
    for (FitSample& f : samples) {
        Sample& s = *f.sample;
        // Samples without data are passed over so that they don't swell the reported count.
        if (f.heard || points_of(s) == 0) continue;
        ++unheard;
        freed += card_bytes_of(s);
        s.data8.clear();
        s.data16.clear();
        // The loop has to go with the data, or its bounds would point past the end.
        s.loop = LoopType::None;
        s.loop_start = s.loop_end = 0;
    }
    if (unheard > 0)
        out.steps.push_back(std::to_string(unheard) + (unheard == 1 ? " sample" : " samples") +
                            " that the song never plays left out (" + kb(freed) + ")");

    // Done after the unplayed samples are emptied, so those are not reported as converted.
    for (FitSample& f : samples) {
        if (!exceeds_bank(*f.sample)) continue;
        reduce_to_8bit(*f.sample);
        f.made_8bit = f.too_long = true;
    }
    // From here on fits() always plans the layout, so out.bytes is set by the time the next loop
    // ends.
    oversized = false;

    while (!fits()) {
        // An emptied sample may still be marked 16-bit; the test on its points keeps it from being
        // picked.
        const int i = pick_largest(
            samples, [](const Sample& s) { return s.sixteen_bit && points_of(s) > 0; }, card_bytes_of);
        if (i < 0) break;
        reduce_to_8bit(*samples[size_t(i)].sample);
        samples[size_t(i)].made_8bit = true;
    }
    // Reached with too many bytes only when no 16-bit data is left, so points are a fair measure
    // of size. Of 40000 and 30000 points the first is halved, then the second is the longest.
    while (out.bytes > card_bytes) {
        const int i = pick_largest(samples, can_halve_rate, points_of);
        if (i < 0) break;
        FitSample& f = samples[size_t(i)];
        halve_rate(*f.sample);
        ++f.halvings;
        // Called only to refresh out.bytes for the loop's test.
        fits();
    }
    report_changes(samples, out);
    if (out.bytes > card_bytes) {
        out.error = "the samples need " + kb(out.bytes) + " of card memory even at 8 bits and reduced rates; the card has " +
                    kb(card_bytes);
        return out;
    }
    out.ok = true;
    return out;
}

}  // namespace vek::format
