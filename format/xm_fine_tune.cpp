/*
 * Scans the pattern cells for E5x notes and appends a retuned copy of the instrument for each new
 * pair of instrument and parameter. The table it returns gives the instrument number to play for
 * such a pair, with 0 where no copy could be made. The song's own instruments and their sample
 * names must already be in the spec, since copies are built from them and sample indices are
 * counted over them.
 */
#include "format/xm_fine_tune.h"

#include <string>

#include "format/xm_effects.h"
#include "format/xm_instruments.h"

namespace vek::format {

namespace {

// This limit also keeps a copy's number within the table's uint8_t.
constexpr uint32_t kInstrumentSlots = 128;
constexpr size_t kNameBytes = 46;  // the record's room for a name

Instrument fine_tuned_copy(const Instrument& original, const XmInstrument& xm, uint8_t x, uint32_t first_sample,
                           const CopyPitches& pitches) {
    Instrument copy = original;
    for (size_t s = 0; s < copy.samples.size(); ++s) {
        Sample& rec = copy.samples[s];
        const auto chosen = pitches.find({uint32_t(first_sample + s), x});
        rec.relative_pitch = chosen != pitches.end() ? chosen->second
                                                     : fine_tuned_relative_pitch(rec.relative_pitch, xm.samples[s], x);
    }
    const int32_t finetune = finetune_of_set_finetune(x);
    const std::string suffix = " (finetune " + std::to_string(finetune) + ")";
    // The original name gives way to the suffix: " (finetune -128)" takes 16 bytes and leaves 30
    // for the name.
    copy.name = original.name.substr(0, kNameBytes - suffix.size()) + suffix;
    return copy;
}

}  // namespace

bool fine_tune_needs_copy(const XmInstrument& ins, uint8_t x) {
    const int32_t finetune = finetune_of_set_finetune(x);
    for (const XmSample& s : ins.samples)
        if (s.finetune != finetune) return true;
    return false;
}

int16_t fine_tuned_relative_pitch(int16_t own, const XmSample& sample, uint8_t x) {
    const int32_t note = held_relative_note(sample.relative_note);
    // The two terms differ only in finetune, so whatever else the conversion put into `own` is
    // kept.
    return int16_t(own + relative_pitch_of(note, finetune_of_set_finetune(x)) - relative_pitch_of(note, sample.finetune));
}

bool names_fine_tune_copy(const XmCell& c) {
    return c.note >= 1 && c.note <= 96 && c.instrument != 0 && c.volume < 0xF0 && c.effect != kEffectTonePortamento &&
           c.effect != kEffectTonePortaVolumeSlide;
}

FineTuneCopies add_fine_tune_copies(const XmModule& m, uint32_t instruments, ModuleSpec& spec,
                                    const CopyPitches& pitches) {
    FineTuneCopies copies(instruments);
    std::vector<std::array<bool, 16>> asked(instruments);
    for (const XmPattern& pattern : m.patterns) {
        for (const XmCell& c : pattern.cells) {
            // names_fine_tune_copy has refused instrument 0 before the number is used as an index
            // less one.
            if (!is_set_finetune(c.effect, c.param) || !names_fine_tune_copy(c) || c.instrument > instruments) continue;
            const uint8_t x = c.param & 0x0F;
            if (asked[c.instrument - 1][x]) continue;
            // Marked before the outcome is known, so a pair that finds no free slot is not tried
            // again.
            asked[c.instrument - 1][x] = true;
            // The index among all of the song's samples, as CopyPitches counts them: behind
            // instruments of 2 and 3 samples, the third starts at 5.
            const size_t first_sample = [&] {
                size_t n = 0;
                for (uint32_t i = 0; i + 1 < c.instrument; ++i) n += spec.instruments[i].samples.size();
                return n;
            }();
            const bool in_file = c.instrument <= m.instruments.size();
            if (!in_file || !fine_tune_needs_copy(m.instruments[c.instrument - 1], x)) {
                copies.set(c.instrument, x, c.instrument);
                continue;
            }
            // The scan goes on, because later pairs may need no copy and still have to be entered.
            if (spec.instruments.size() >= kInstrumentSlots) continue;  // its cells count the drop
            const XmInstrument& xm = m.instruments[c.instrument - 1];
            // The copy is complete before push_back can move the instruments it was read from.
            spec.instruments.push_back(
                fine_tuned_copy(spec.instruments[c.instrument - 1], xm, x, uint32_t(first_sample), pitches));
            const Instrument& copy = spec.instruments.back();
            for (size_t s = 0; s < copy.samples.size(); ++s)
                spec.sample_names.push_back(first_sample + s < spec.sample_names.size()
                                                ? spec.sample_names[first_sample + s]
                                                : std::string());
            copies.set(c.instrument, x, uint8_t(spec.instruments.size()));
        }
    }
    return copies;
}

}  // namespace vek::format
