#include "format/xm_to_vek.h"

#include <algorithm>
#include <cctype>

#include "format/card_layout.h"
#include "format/module_builder.h"
#include "format/vek_check.h"
#include "format/xm_fitting.h"
#include "format/xm_instruments.h"
#include "format/xm_patterns.h"
#include "format/xm_pitch_limits.h"
#include "format/xm_reader.h"

namespace vek::format {

namespace {

constexpr uint32_t kMaxInstruments = 128;
constexpr uint32_t kMissingPatternRows = 64;

std::string sample_label(size_t instrument, size_t sample, const std::string& name) {
    std::string label = "instrument " + std::to_string(instrument + 1) + " sample " + std::to_string(sample);
    if (!name.empty()) label += " \"" + name + "\"";
    return label;
}

template <typename T>
T limited(T value, T low, T high, const char* what, Tally& tally) {
    if (value >= low && value <= high) return value;
    tally.add(what);
    return std::clamp(value, low, high);
}

// Instrument numbers that the cells of the played patterns name.
std::vector<bool> played_instruments(const XmModule& m, uint32_t count) {
    std::vector<bool> played(count + 1, false);
    std::vector<bool> seen(m.patterns.size(), false);
    for (uint8_t p : m.orders) {
        if (p >= m.patterns.size() || seen[p]) continue;
        seen[p] = true;
        for (const XmCell& c : m.patterns[p].cells)
            if (c.instrument != 0 && c.instrument <= count) played[c.instrument] = true;
    }
    return played;
}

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
    return 0x100000;
}

std::optional<CardMemory> parse_card_memory(std::string_view text) {
    std::string t;
    for (char c : text) t += char(std::toupper(uint8_t(c)));
    if (t == "256K" || t == "256KB") return CardMemory::k256K;
    if (t == "512K" || t == "512KB") return CardMemory::k512K;
    if (t == "1M" || t == "1MB" || t == "1024K" || t == "1024KB") return CardMemory::k1M;
    return std::nullopt;
}

ConversionResult convert_xm(std::span<const uint8_t> xm, const ConvertOptions& options) {
    ConversionResult result;
    XmReadResult read = read_xm(xm);
    if (!read.module) {
        result.error = read.error;
        return result;
    }
    const XmModule& m = *read.module;
    Tally tally = read.tally;

    ModuleSpec spec;
    spec.channels = m.channels;
    spec.speed = uint8_t(limited<uint16_t>(m.speed, 1, 31, "initial speed outside 1..31 limited", tally));
    spec.tempo = uint8_t(limited<uint16_t>(m.tempo, 32, 255, "initial tempo outside 32..255 limited", tally));
    spec.linear = m.linear();
    spec.period_min = spec.linear ? kLinearPeriodMin : kAmigaPeriodMin;
    spec.period_max = spec.linear ? kLinearPeriodMax : kAmigaPeriodMax;
    spec.delta = options.delta;
    spec.restart_order = m.restart;
    spec.initial_panning.assign(32, 128);

    // Orders naming a pattern the file does not store play one empty
    // pattern of 64 rows, placed behind the stored ones.
    const uint32_t stored = uint32_t(m.patterns.size());
    bool missing_pattern = false;
    spec.orders = m.orders;
    for (uint8_t& p : spec.orders) {
        if (p < stored) continue;
        p = uint8_t(stored);
        missing_pattern = true;
    }

    // Cells may name instruments the header does not count; the tracker
    // plays them as empty instruments, so the file gets empty ones too.
    const uint32_t instrument_count = std::min(
        kMaxInstruments, std::max<uint32_t>(uint32_t(m.instruments.size()), highest_instrument_used(m)));
    for (uint32_t i = 0; i < instrument_count; ++i) {
        if (i >= m.instruments.size()) {
            Instrument& empty = spec.instruments.emplace_back();
            empty.note_to_sample.assign(96, kNoSample);
            continue;
        }
        const XmInstrument& x = m.instruments[i];
        Instrument ins = convert_instrument(x, tally);
        // The note map names samples 0..254 (255 is "none").
        const size_t kept = std::min<size_t>(x.samples.size(), kNoSample);
        if (kept < x.samples.size()) tally.add("samples beyond 255 in one instrument dropped", uint32_t(x.samples.size() - kept));
        for (size_t s = 0; s < kept; ++s) {
            ins.samples.push_back(convert_sample(x.samples[s], tally));
            spec.sample_names.push_back(x.samples[s].name);
        }
        spec.instruments.push_back(std::move(ins));
    }

    // Fit the samples to the card.
    const std::vector<bool> played = played_instruments(m, instrument_count);
    std::vector<FitSample> fit;
    for (size_t i = 0; i < spec.instruments.size(); ++i) {
        Instrument& ins = spec.instruments[i];
        for (size_t s = 0; s < ins.samples.size(); ++s) {
            const bool mapped = std::find(ins.note_to_sample.begin(), ins.note_to_sample.end(), s) !=
                                ins.note_to_sample.end();
            fit.push_back({&ins.samples[s], sample_label(i, s, m.instruments[i].samples[s].name),
                           played[i + 1] && mapped, 0});
        }
    }
    const uint32_t card_bytes = card_memory_bytes(options.card_memory);
    const FitOutcome fitted = fit_to_card(fit, card_bytes);
    if (!fitted.ok) {
        result.error = fitted.error;
        return result;
    }

    // Lay out the block and give every sample record its card addresses.
    std::vector<const Sample*> samples;
    for (const FitSample& f : fit) samples.push_back(f.sample);
    const CardLayout layout = plan_card_layout(samples);
    SampleBlockBytes block = write_sample_block(samples, layout, options.delta);
    for (size_t k = 0; k < fit.size(); ++k) {
        Sample& s = *fit[k].sample;
        const SamplePlacement& p = layout.placements[k];
        s.raw_start = p.start;
        s.raw_loop_start = p.loop_start;
        s.raw_end = p.end;
        s.data8 = {};
        s.data16 = {};
    }
    spec.raw_sample_block8 = std::move(block.part8);
    spec.raw_sample_block16 = std::move(block.part16);

    // Patterns.
    PatternContext context;
    context.channels = m.channels;
    context.orders = spec.orders;
    context.restart = spec.restart_order;
    for (const XmPattern& p : m.patterns) context.rows.push_back(p.rows);
    if (missing_pattern) context.rows.push_back(kMissingPatternRows);
    context.instruments = instrument_count;
    context.halvings.assign(instrument_count, {});
    size_t k = 0;
    std::vector<std::vector<uint32_t>> halvings_of(spec.instruments.size());
    for (size_t i = 0; i < spec.instruments.size(); ++i)
        for (size_t s = 0; s < spec.instruments[i].samples.size(); ++s) halvings_of[i].push_back(fit[k++].halvings);
    for (size_t i = 0; i < spec.instruments.size(); ++i) {
        for (size_t n = 0; n < 96; ++n) {
            const uint8_t s = spec.instruments[i].note_to_sample[n];
            const uint32_t h = s < halvings_of[i].size() ? halvings_of[i][s] : 0;
            context.halvings[i][n] = uint8_t(std::min<uint32_t>(h, 255));
            context.any_halved = context.any_halved || h > 0;
        }
    }
    spec.patterns.reserve(stored + 1);
    for (uint32_t p = 0; p < stored; ++p) spec.patterns.push_back(convert_pattern(m.patterns[p], p, context, tally));
    if (missing_pattern) spec.patterns.emplace_back(kMissingPatternRows, m.channels);

    spec.song_name = m.name;
    result.vek = build_module(spec);

    // The checker guards the engine; a converted file must pass it.
    const CheckReport check = check_module(result.vek);
    if (!check.ok()) {
        result.vek.clear();
        result.error = "internal error: the converted file fails the VEK check: " + check.errors.front();
        return result;
    }

    result.summary.channels = spec.channels;
    result.summary.orders = uint32_t(spec.orders.size());
    result.summary.patterns = uint32_t(spec.patterns.size());
    result.summary.instruments = uint32_t(spec.instruments.size());
    result.summary.samples = uint32_t(fit.size());
    result.summary.linear = spec.linear;
    result.summary.card_bytes_used = layout.total_bytes();
    result.summary.card_bytes_available = card_bytes;
    result.summary.file_bytes = uint32_t(result.vek.size());
    result.approximations = tally.items();
    result.fitting_steps = fitted.steps;
    return result;
}

}  // namespace vek::format
