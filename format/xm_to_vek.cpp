/*
 * Turns an XM song, given as file bytes or as an XmModule, into the bytes of a VEK file plus a
 * summary and a list of approximations. A single Conversion object fills one ModuleSpec step by
 * step, and its steps share state, so their order is fixed. Samples are fitted to card memory
 * first, then optionally raised in rate, then laid out, which releases their points. Patterns come
 * last because they need the octaves, sample ends and fine-tune copies of the earlier steps.
 * Failures come back as text in the result's error, with no file bytes.
 */
#include "format/xm_to_vek.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "format/card_layout.h"
#include "format/module_builder.h"
#include "format/sample_points.h"
#include "format/vek_check.h"
#include "format/xm_fine_tune.h"
#include "format/xm_fitting.h"
#include "format/xm_instruments.h"
#include "format/xm_pan_mapping.h"
#include "format/xm_patterns.h"
#include "format/xm_pitch_precision.h"
#include "format/xm_pitch_limits.h"
#include "format/xm_reader.h"
#include "gf1/gf1.h"

namespace vek::format {

namespace {

// Also the highest instrument number a cell can carry, since the reader turns larger ones into 0.
constexpr uint32_t kMaxInstruments = 128;
// Used both for the row count told to the pattern converter and for the pattern that is appended;
// the two must agree.
constexpr uint32_t kMissingPatternRows = 64;

// Instruments are counted from 1 and samples from 0: indices 0 and 2 with the name kick give:
// instrument 1 sample 2 "kick".
std::string sample_label(size_t instrument, size_t sample, const std::string& name) {
    std::string label = "instrument " + std::to_string(instrument + 1) + " sample " + std::to_string(sample);
    if (!name.empty()) label += " \"" + name + "\"";
    return label;
}

// Both bounds are inclusive. A value outside them is tallied once under `what` and moved to the
// nearer bound: with 1..31, speed 0 becomes 1 and speed 40 becomes 31.
template <typename T>
T limited(T value, T low, T high, const char* what, Tally& tally) {
    if (value >= low && value <= high) return value;
    tally.add(what);
    return std::clamp(value, low, high);
}

// Instrument numbers that the cells of the played patterns name.
std::vector<bool> played_instruments(const XmModule& m, uint32_t count) {
    // Indexed by the instrument number as cells store it, from 1, hence the extra entry; entry 0
    // stays false because 0 means no instrument.
    std::vector<bool> played(count + 1, false);
    const std::vector<bool> patterns = played_patterns(m);
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        // An instrument named only in patterns that are not played stays unmarked, so its samples
        // reach the fitting as unplayed.
        if (!patterns[p]) continue;
        for (const XmCell& c : m.patterns[p].cells)
            if (c.instrument != 0 && c.instrument <= count) played[c.instrument] = true;
    }
    return played;
}

// Looks at every stored pattern, played or not, because all of them are converted and their cells
// need an instrument to refer to. Returns 0 when no cell names one.
uint32_t highest_instrument_used(const XmModule& m) {
    uint32_t highest = 0;
    for (const XmPattern& p : m.patterns)
        for (const XmCell& c : p.cells) highest = std::max<uint32_t>(highest, c.instrument);
    return highest;
}

}  // namespace

uint32_t card_memory_bytes(CardMemory size) {
    switch (size) {
        case CardMemory::k256K: return 0x40000;
        case CardMemory::k512K: return 0x80000;
        case CardMemory::k1M: return 0x100000;
    }
    // Reached only by a value that is none of the enumerators; it counts as the 1M size.
    return 0x100000;
}

// The whole text must match once upper-cased, so "512kb" is accepted, while "512 KB" with its
// space gives nullopt.
std::optional<CardMemory> parse_card_memory(std::string_view text) {
    std::string t;
    // The cast matters: toupper is undefined for negative values, which a plain char above 127 can
    // be.
    for (char c : text) t += char(std::toupper(uint8_t(c)));
    if (t == "256K" || t == "256KB") return CardMemory::k256K;
    if (t == "512K" || t == "512KB") return CardMemory::k512K;
    if (t == "1M" || t == "1MB" || t == "1024K" || t == "1024KB") return CardMemory::k1M;
    return std::nullopt;
}

namespace {

// One conversion, step by step: header, orders, instruments and samples,
// fitting and card layout, patterns, then the file and its check.
class Conversion {
  public:
    // Keeps references only, so the song, the options and the tally must outlive the object.
    Conversion(const XmModule& m, const ConvertOptions& options, Tally& tally)
        : m_(m), options_(options), tally_(tally) {}

    ConversionResult run() {
        ConversionResult result;
        set_header();
        set_orders();
        add_instruments();
        // Halves samples where needed and records how often; the later steps read those counts.
        const FitOutcome fitted = fit_samples();
        if (!fitted.ok) {
            result.error = fitted.error;
            return result;
        }
        // Comes before the ends are recorded, because raising a sample's rate multiplies its loop
        // points. When the option is off, pitch_ stays empty and add_patterns takes every raise as
        // 0.
        if (options_.pitch_precision) improve_pitch();
        result.fitting_steps = fitted.steps;
        keep_stored_ends();
        const uint32_t card_used = lay_out_samples();
        // From here on the sample pointers in fit_ are no longer followed, only its size and
        // halvings are read, so instruments may be added to spec_.
        fine_tunes_ = add_fine_tune_copies(m_, instrument_count_, spec_, pitch_.copy_pitch);
        add_patterns();
        spec_.song_name = m_.name;
        result.vek = build_module(spec_);

        // The checker guards the engine; a converted file must pass it.
        const CheckReport check = check_module(result.vek);
        // The bytes are cleared so that a caller cannot pick up a file that failed the check; only
        // the first error is reported.
        if (!check.ok()) {
            result.vek.clear();
            result.error = "internal error: the converted file fails the VEK check: " + check.errors.front();
            return result;
        }
        ConversionSummary& s = result.summary;
        s.channels = spec_.channels;
        s.orders = uint32_t(spec_.orders.size());
        s.patterns = uint32_t(spec_.patterns.size());
        s.instruments = uint32_t(spec_.instruments.size());
        s.samples = uint32_t(fit_.size());
        s.linear = spec_.linear;
        s.card_bytes_used = card_used;
        s.card_bytes_available = card_memory_bytes(options_.card_memory);
        s.file_bytes = uint32_t(result.vek.size());
        // Taken at the very end, so it holds the reader's repairs first and then what each step
        // added.
        result.approximations = tally_.items();
        return result;
    }

  private:
    const XmModule& m_;
    const ConvertOptions& options_;
    Tally& tally_;
    ModuleSpec spec_;
    bool missing_pattern_ = false;
    // The song's own instruments, counted before fine-tune copies are added; loops over song
    // instruments use this, not the size of spec_.instruments.
    uint32_t instrument_count_ = 0;
    // Its entries point into the sample vectors of spec_.instruments, so no instrument or sample
    // may be added between fit_samples and the end of lay_out_samples.
    std::vector<FitSample> fit_;  // every sample, in instrument then sample order
    FineTuneCopies fine_tunes_;
    PitchPlan pitch_;
    // Per sample in fit_ order: its end as stored, in points (its loop end if
    // it loops), kept before the layout lets go of the points.
    std::vector<uint32_t> stored_end_;

    // Initial panning, instruments, samples and patterns all take this one choice, so their pan
    // values stay on the same scale.
    bool tracker_pan() const { return !options_.card_pan; }

    void set_header() {
        spec_.channels = m_.channels;
        // Limited while still 16 bits wide, before the cast: a tempo of 300 becomes 255, where a
        // bare cast would give 44.
        spec_.speed = uint8_t(limited<uint16_t>(m_.speed, 1, 31, "initial speed outside 1..31 limited", tally_));
        spec_.tempo = uint8_t(limited<uint16_t>(m_.tempo, 32, 255, "initial tempo outside 32..255 limited", tally_));
        spec_.linear = m_.linear();
        spec_.period_min = spec_.linear ? kLinearPeriodMin : kAmigaPeriodMin;
        spec_.period_max = spec_.linear ? kLinearPeriodMax : kAmigaPeriodMax;
        spec_.delta = options_.delta;
        spec_.restart_order = m_.restart;
        spec_.initial_panning.assign(32, tracker_pan() ? card_panning_for_tracker_pan(128) : 128);
    }

    // Orders naming a pattern the file does not store play one empty
    // pattern of 64 rows, placed behind the stored ones.
    void set_orders() {
        const uint32_t stored = uint32_t(m_.patterns.size());
        spec_.orders = m_.orders;
        for (uint8_t& p : spec_.orders) {
            // With 10 stored patterns (0..9), order 12 becomes 10, the index of the pattern
            // appended later. The cast cannot overflow: an order byte reaches `stored` only if
            // that is 255 or less.
            if (p < stored) continue;
            p = uint8_t(stored);
            missing_pattern_ = true;
        }
    }

    // Cells may name instruments the header does not count; the tracker
    // plays them as empty instruments, so the file gets empty ones too.
    void add_instruments() {
        // If the header counts 3 instruments and a cell names 5, the count is 5, and instruments 4
        // and 5 are made empty.
        instrument_count_ = std::min(
            kMaxInstruments, std::max<uint32_t>(uint32_t(m_.instruments.size()), highest_instrument_used(m_)));
        for (uint32_t i = 0; i < instrument_count_; ++i) {
            if (i >= m_.instruments.size()) {
                Instrument& empty = spec_.instruments.emplace_back();
                empty.note_to_sample.assign(96, kNoSample);
                continue;
            }
            const XmInstrument& x = m_.instruments[i];
            Instrument ins = convert_instrument(x, tracker_pan(), tally_);
            // The note map names samples 0..254 (255 is "none").
            const size_t kept = std::min<size_t>(x.samples.size(), kNoSample);
            // With 300 samples, 255 are kept and 45 are tallied.
            if (kept < x.samples.size())
                tally_.add("samples beyond 255 in one instrument dropped", uint32_t(x.samples.size() - kept));
            for (size_t s = 0; s < kept; ++s) {
                ins.samples.push_back(convert_sample(x.samples[s], tracker_pan(), tally_));
                spec_.sample_names.push_back(x.samples[s].name);
            }
            spec_.instruments.push_back(std::move(ins));
        }
    }

    FitOutcome fit_samples() {
        const std::vector<bool> played = played_instruments(m_, instrument_count_);
        for (size_t i = 0; i < spec_.instruments.size(); ++i) {
            Instrument& ins = spec_.instruments[i];
            for (size_t s = 0; s < ins.samples.size(); ++s) {
                // Errs towards played: a sample counts once any note of a played instrument maps
                // to it, whether or not that note occurs in the song.
                const bool mapped = std::find(ins.note_to_sample.begin(), ins.note_to_sample.end(), s) !=
                                    ins.note_to_sample.end();
                // `played` is indexed from 1, hence i + 1. Reading m_.instruments[i] stays in
                // range because the added empty instruments have no samples and never get here.
                fit_.push_back({&ins.samples[s], sample_label(i, s, m_.instruments[i].samples[s].name),
                                played[i + 1] && mapped, 0});
            }
        }
        return fit_to_card(fit_, card_memory_bytes(options_.card_memory));
    }

    // Index in fit_ of the sample that note n of instrument i starts, or -1
    // (the song's own instruments, not the fine-tune copies behind them).
    std::vector<std::array<int32_t, 96>> sample_for_note() const {
        std::vector<std::array<int32_t, 96>> table;
        int32_t first = 0;
        for (size_t i = 0; i < instrument_count_; ++i) {
            const Instrument& ins = spec_.instruments[i];
            std::array<int32_t, 96>& row = table.emplace_back();
            for (size_t n = 0; n < 96; ++n) {
                const uint8_t s = ins.note_to_sample[n];
                // `first` is the number of samples in the instruments before this one: after an
                // instrument with 2 samples, map entry 1 gives 2 + 1 = 3. kNoSample always yields
                // -1, as an instrument keeps at most 255 samples.
                row[n] = s < ins.samples.size() ? first + s : -1;
            }
            first += int32_t(ins.samples.size());
        }
        return table;
    }

    void improve_pitch() {
        PitchSong song;
        song.xm = &m_;
        song.linear = spec_.linear;
        song.voices = std::max<uint32_t>(gf1::kMinVoices, spec_.channels);
        song.period_min = spec_.period_min;
        song.period_max = spec_.period_max;
        // k runs on across instruments and so follows the order of fit_. The last value tells
        // whether the sample still has its full rate.
        for (size_t i = 0, k = 0; i < instrument_count_; ++i)
            for (size_t s = 0; s < spec_.instruments[i].samples.size(); ++s, ++k)
                song.samples.push_back({fit_[k].sample, &m_.instruments[i].samples[s], fit_[k].halvings == 0});
        song.sample_for_note = sample_for_note();
        song.card_bytes = card_memory_bytes(options_.card_memory);
        pitch_ = improve_pitch_precision(song, tally_);
        // Only songs with Amiga periods go on. Each instrument passes one octave value per mapped
        // note, so a sample used by several notes appears several times.
        if (spec_.linear) return;
        for (size_t i = 0; i < spec_.instruments.size(); ++i) {
            std::vector<uint8_t> octaves;
            for (int32_t s : song.sample_for_note[i])
                if (s >= 0) octaves.push_back(pitch_.octaves[size_t(s)]);
            rescale_period_autovibrato(spec_.instruments[i], octaves, tally_);
        }
    }

    void keep_stored_ends() {
        for (const FitSample& f : fit_) {
            const Sample& s = *f.sample;
            // A forward loop's end is already one past its last point, while a ping-pong end is
            // the last point itself: 99 means 100 points.
            stored_end_.push_back(s.loop == LoopType::Forward         ? s.loop_end
                                  : s.loop == LoopType::Bidirectional ? s.loop_end + 1
                                                                      : points_of(s));
        }
    }

    // Lays out the block and gives every sample record its card addresses;
    // returns the block's size.
    uint32_t lay_out_samples() {
        std::vector<const Sample*> samples;
        for (const FitSample& f : fit_) samples.push_back(f.sample);
        const CardLayout layout = plan_card_layout(samples);
        // Must run before the loop below, which empties the samples once their points are in the
        // block.
        SampleBlockBytes block = write_sample_block(samples, layout, options_.delta);
        for (size_t k = 0; k < fit_.size(); ++k) {
            Sample& s = *fit_[k].sample;
            const SamplePlacement& p = layout.placements[k];
            s.raw_start = p.start;
            s.raw_loop_start = p.loop_start;
            s.raw_end = p.end;
            s.data8 = {};
            s.data16 = {};
        }
        spec_.raw_sample_block8 = std::move(block.part8);
        spec_.raw_sample_block16 = std::move(block.part16);
        return layout.total_bytes();
    }

    void add_patterns() {
        PatternContext context;
        context.channels = m_.channels;
        context.orders = spec_.orders;
        context.restart = spec_.restart_order;
        for (const XmPattern& p : m_.patterns) context.rows.push_back(p.rows);
        // Lands at the index set_orders gave the missing orders, the number of stored patterns.
        if (missing_pattern_) context.rows.push_back(kMissingPatternRows);
        context.instruments = instrument_count_;
        context.tracker_pan = tracker_pan();
        context.fine_tunes = fine_tunes_;
        context.linear = spec_.linear;
        // Octaves by which the sample behind each note of each instrument was
        // resampled: halved to fit the card, or raised for pitch precision.
        // The fine-tune copies behind the song's instruments share them.
        const std::vector<std::array<int32_t, 96>> sample_of = sample_for_note();
        context.octaves.assign(instrument_count_, {});
        context.stored_end.assign(instrument_count_, {});
        for (size_t i = 0; i < instrument_count_; ++i) {
            // UINT32_MAX remains for notes that start no sample.
            context.stored_end[i].fill(UINT32_MAX);
            for (size_t n = 0; n < 96; ++n) {
                const int32_t s = sample_of[i][n];
                if (s < 0) continue;
                // Each halving lowers the sample by one octave, so 2 halvings with no raise give
                // -2. The limit of 127 keeps the negated count within int8_t.
                const int32_t halved = -int32_t(std::min<uint32_t>(fit_[size_t(s)].halvings, 127));
                const int32_t raised = pitch_.octaves.empty() ? 0 : pitch_.octaves[size_t(s)];
                context.octaves[i][n] = int8_t(halved + raised);
                context.stored_end[i][n] = stored_end_[size_t(s)];
                context.any_resampled = context.any_resampled || halved + raised != 0;
                context.any_raised = context.any_raised || raised > 0;
            }
        }
        context.learn_song(m_);
        spec_.patterns.reserve(m_.patterns.size() + 1);
        for (uint32_t p = 0; p < m_.patterns.size(); ++p)
            spec_.patterns.push_back(convert_pattern(m_.patterns[p], p, context, tally_));
        // Has to come after all stored patterns, so that its index is the one the orders and
        // context.rows already use.
        if (missing_pattern_) spec_.patterns.emplace_back(kMissingPatternRows, m_.channels);
    }
};

}  // namespace

ConversionResult convert_xm(std::span<const uint8_t> xm, const ConvertOptions& options) {
    XmReadResult read = read_xm(xm);
    if (!read.module) {
        ConversionResult failed;
        failed.error = read.error;
        return failed;
    }
    return convert_xm(*read.module, std::move(read.tally), options);
}

// The tally is taken by value so that the Conversion has its own live copy to add to. The song is
// only read, so a caller can convert it again with other options.
ConversionResult convert_xm(const XmModule& m, Tally reader_tally, const ConvertOptions& options) {
    return Conversion(m, options, reader_tally).run();
}

}  // namespace vek::format
