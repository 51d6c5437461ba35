#include "format/xm_patterns.h"

#include <algorithm>
#include <optional>

#include "format/xm_effects.h"
#include "format/xm_pan_mapping.h"
#include "format/xm_pitch_precision.h"

// What no cell rewrite can mend, counted where it occurs:
//  - key-off during the auto-vibrato sweep: the tracker stops the sweep
//    growing at the key-off, the player's sweep runs on by ticks alone;
//  - set envelope position (Lxx) moves the player's panning envelope
//    always, the tracker's only when the volume envelope has its sustain
//    bit: no cell can move one envelope and not the other;
//  - arpeggio at speeds other than 3, 6, 9, 12 and 15 (the tracker's order
//    then starts its cycle on a different step each row, or repeats the
//    base note; the player's cycle only continues);
//  - panning slides move over the card-mapped pannings at the tracker's
//    rate, so they pass the card positions at other ticks than the
//    tracker's balance does, and a slide to the far right ends on the
//    card's full right.

namespace vek::format {

namespace {

constexpr uint8_t kVolumeSetPanning0 = 0xC0;
constexpr uint8_t kVolumePanSlideLeft0 = 0xD0;
constexpr uint8_t kVolumePanSlideRight15 = 0xEF;
constexpr uint32_t kHighestBreakRow = 63;
constexpr uint8_t kHighestRetriggerOnceSpeed = 15;
constexpr uint8_t kRetriggerOnFirstTick = 15;  // E9F: restarts on tick 0 alone up to speed 15

bool is_note(uint8_t note) { return note >= 1 && note <= kLastNote; }

bool is_porta_note(const XmCell& c) {
    return is_note(c.note) && (c.effect == kEffectTonePortamento || c.effect == kEffectTonePortaVolumeSlide ||
                               c.volume >= kVolumeColumnTonePorta);
}

struct MappedCell {
    uint8_t note = 0, instrument = 0, volume = 0;
    std::optional<VekEffect> effect;
    bool empty() const { return note == 0 && instrument == 0 && volume == 0 && !effect; }
};

uint8_t map_volume_column(uint8_t v, bool tracker_pan) {
    if (v < 0x10) return 0;
    if (v == kVolumePanSlideLeft0) return kVolumeSetPanning0;
    if (tracker_pan && (v & 0xF0) == kVolumeSetPanning0)
        return uint8_t(kVolumeSetPanning0 | card_position_for_tracker_pan(uint8_t((v & 0x0F) << 4)));
    return v;
}

MappedCell map_cell(const XmCell& c, bool tracker_pan, Tally& tally) {
    MappedCell m;
    m.note = c.note;
    m.instrument = c.instrument;
    m.volume = map_volume_column(c.volume, tracker_pan);
    m.effect = map_effect(c.effect, c.param, tracker_pan, tally);
    if (m.effect && m.effect->code == kEffectKeyOff && c.param == 0 && m.note != kKeyOffNote) m.note = 0;
    if (m.effect && m.effect->code == kEffectTonePortamento && m.volume >= kVolumeColumnTonePorta) m.effect->param = 0;
    return m;
}

// The patterns that a jump leaving pattern `index` can enter.
class JumpTargets {
  public:
    JumpTargets(uint32_t index, const PatternContext& c) : c_(c) {
        for (size_t k = 0; k < c.orders.size(); ++k)
            if (c.orders[k] == index) next_.push_back(pattern_at(uint32_t(k) + 1));
    }

    // The pattern of order position k as the player reaches it.
    uint8_t pattern_at(uint32_t k) const { return c_.orders[k < c_.orders.size() ? k : c_.restart]; }
    const std::vector<uint8_t>& next() const { return next_; }

  private:
    const PatternContext& c_;
    std::vector<uint8_t> next_;  // the pattern after each order position that plays this one
};

// Checks the pattern breaks of one row against every pattern the jump can
// enter, walking the channels in the order the player runs their effects.
void fix_breaks(std::vector<MappedCell>& row, uint32_t index, const JumpTargets& targets,
                const PatternContext& c, Tally& tally) {
    bool none_pending = true;           // no earlier effect of the row has asked for a jump
    std::vector<uint8_t> pending;       // patterns an earlier effect's jump may enter
    for (MappedCell& cell : row) {
        if (!cell.effect) continue;
        VekEffect& e = *cell.effect;
        if (e.code == kEffectPositionJump) {
            pending.assign(1, targets.pattern_at(e.param));
            none_pending = false;
        } else if (e.code == kEffectPatternLoop && e.param != 0) {
            pending.push_back(uint8_t(index));  // it may jump back into this pattern
        } else if (e.code == kEffectPatternBreak) {
            std::vector<uint8_t> enter = pending;
            if (none_pending) enter.insert(enter.end(), targets.next().begin(), targets.next().end());
            const uint32_t row_to = (e.param >> 4) * 10u + (e.param & 0x0F);
            bool bad = row_to > kHighestBreakRow;
            for (uint8_t p : enter) bad = bad || row_to >= std::max<uint32_t>(c.rows[p], 1);
            if (bad && row_to != 0) {
                e.param = 0;
                tally.add("pattern break to a row beyond the pattern it enters made a break to row 0");
            }
            if (none_pending) {
                pending.insert(pending.end(), targets.next().begin(), targets.next().end());
                none_pending = false;
            }
        }
    }
}

}  // namespace

std::vector<bool> played_patterns(const XmModule& m) {
    std::vector<bool> played(m.patterns.size(), false);
    for (uint8_t p : m.orders)
        if (p < m.patterns.size()) played[p] = true;
    return played;
}

void PatternContext::learn_speeds_and_retriggers(const XmModule& m) {
    song = &m;
    initial_speed = uint8_t(std::clamp<uint16_t>(m.speed, 1, 31));
    std::vector<uint8_t> speeds = {initial_speed};
    retrig_nibbles.assign(m.channels, {false, false});
    const std::vector<bool> played = played_patterns(m);
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        if (!played[p]) continue;
        const XmPattern& pattern = m.patterns[p];
        for (size_t k = 0; k < pattern.cells.size(); ++k) {
            const XmCell& c = pattern.cells[k];
            if (c.effect == kEffectSetSpeedTempo && c.param >= 1 && c.param < 0x20) speeds.push_back(c.param);
            if (c.effect == kEffectMultiRetrigger) {
                std::array<bool, 2>& used = retrig_nibbles[k % m.channels];
                used[0] = used[0] || (c.param >> 4) != 0;
                used[1] = used[1] || (c.param & 0x0F) != 0;
            }
        }
    }
    for (uint8_t speed : speeds) {
        speeds_up_to_15 = speeds_up_to_15 && speed <= kHighestRetriggerOnceSpeed;
        speeds_multiple_of_3 = speeds_multiple_of_3 && speed % 3 == 0 && speed <= kHighestRetriggerOnceSpeed;
    }
}

namespace {

// The rewrites that depend on what came before in the channel, one cell at
// a time in row order.
class ChannelRewriter {
  public:
    ChannelRewriter(const PatternContext& c, std::vector<ChannelState> entry, Tally& tally)
        : c_(c), tally_(tally), state_(std::move(entry)) {
        state_.resize(c.channels);
        for (ChannelState& st : state_) st.note_row = -1;
    }

    const std::vector<ChannelState>& states() const { return state_; }

    void rewrite(const XmCell& x, MappedCell& m, uint32_t channel, uint32_t row) {
        ChannelState& st = state_[channel];
        const bool porta = is_porta_note(x);
        const bool instrument_valid = x.instrument != 0 && x.instrument <= c_.instruments;
        if (porta && instrument_valid) keep_porta_instrument(m, st);
        if (instrument_valid && !porta) {
            st.instrument = x.instrument;
            st.vek_instrument = x.instrument;
        }
        scale_offset(m, st);
        silence_offset_past_end(x, m, st);
        if (is_set_finetune(x.effect, x.param)) fine_tune(x, m, st);
        else if (is_note(x.note) && x.instrument == 0 && !porta && st.vek_instrument != 0 &&
                 st.vek_instrument != st.instrument)
            tally_.add("note without instrument number after a fine-tune command played at that fine-tune");
        if (is_note(x.note) && !porta) {
            st.note_row = row;
            st.octaves = st.instrument != 0 ? int8_t(std::max(octaves_of(st.instrument, x.note), 0)) : -1;
        }
        rescale_period_effects(m, st);
        if (m.effect) rewrite_effect(x, *m.effect, m.note, channel, row, st);
        if (x.note == kKeyOffNote) key_off(row, 0, st);
        count_panning_slides(m);
    }

  private:
    const PatternContext& c_;
    Tally& tally_;
    std::vector<ChannelState> state_;

    // Octaves the rate of the sample that `note` of `instrument` starts was
    // changed by (negative: halved).
    int32_t octaves_of(uint8_t instrument, uint8_t note) const {
        return instrument >= 1 && instrument <= c_.octaves.size() ? c_.octaves[instrument - 1][note - 1] : 0;
    }

    const XmInstrument* xm_instrument(uint8_t number) const {
        return number >= 1 && number <= c_.song->instruments.size() ? &c_.song->instruments[number - 1] : nullptr;
    }

    void keep_porta_instrument(MappedCell& m, const ChannelState& st) {
        if (st.instrument == 0 || st.vek_instrument == 0) {
            tally_.add("tone portamento with an instrument number where the channel's instrument is not known: "
                       "the player takes the new instrument");
        } else {
            m.instrument = st.vek_instrument;
        }
    }

    void scale_offset(MappedCell& m, const ChannelState& st) {
        if (!m.effect || m.effect->code != kEffectSampleOffset || m.effect->param == 0 || !is_note(m.note) ||
            !c_.any_resampled)
            return;
        if (st.instrument == 0) {
            tally_.add("sample offset on a sample of unknown instrument left as it is");
            return;
        }
        const int32_t octaves = octaves_of(st.instrument, m.note);
        if (octaves == 0) return;
        m.effect->param = scaled_sample_offset(m.effect->param, octaves, tally_);
        if (octaves < 0) tally_.add("sample offset scaled to a resampled sample");
    }

    // The tracker starts a note at an offset at or past its sample's end
    // (its loop end if it loops) silent. The player would start past the end
    // of the sample as stored where the scaled offset falls there (rounded
    // when halved, held at 0xFF when raised): that too becomes silence.
    void silence_offset_past_end(const XmCell& x, MappedCell& m, const ChannelState& st) {
        if (!m.effect || m.effect->code != kEffectSampleOffset || x.param == 0 || !is_note(x.note) ||
            is_porta_note(x))
            return;
        const XmInstrument* ins = xm_instrument(st.instrument);
        if (!ins) return;
        const uint8_t s = ins->note_to_sample[x.note - 1];
        if (s >= ins->samples.size()) return;
        const XmSample& sample = ins->samples[s];
        const uint64_t end = sample.loop_valid() ? uint64_t(sample.loop_start) + sample.loop_length : sample.frames();
        const bool stored_past = st.instrument <= c_.stored_end.size() &&
                                 uint64_t(m.effect->param) * 256 >= c_.stored_end[st.instrument - 1][x.note - 1];
        if (uint64_t(x.param) * 256 < end && !stored_past) return;
        m.effect = VekEffect{kEffectSetVolume, 0};
        tally_.add("sample offset past the sample's end made a note at volume 0");
    }

    // In period mode the pitch effects on a sample stored at a raised rate
    // work in its smaller period units: they are divided to keep their reach.
    void rescale_period_effects(MappedCell& m, const ChannelState& st) {
        if (c_.linear || !c_.any_raised || (!m.effect && m.volume == 0)) return;
        const uint8_t code = m.effect ? m.effect->code : 0xFF;
        uint8_t param = m.effect ? m.effect->param : 0;
        if (st.octaves > 0) {
            uint8_t same_code = code;
            rescale_period_effect(same_code, param, m.volume, uint32_t(st.octaves), tally_);
            if (m.effect) m.effect->param = param;
        } else if (st.octaves < 0 && is_period_pitch_effect(code, param, m.volume)) {
            tally_.add("period-mode pitch effect on a channel whose sample is not known left as it is");
        }
    }

    // E5x acts only on a note that starts a sample (the tracker ignores it
    // elsewhere): that note plays the instrument's copy for the finetune.
    void fine_tune(const XmCell& x, MappedCell& m, ChannelState& st) {
        if (!is_note(x.note)) return;
        const uint8_t part = x.param & 0x0F;
        if (is_porta_note(x)) {
            tally_.add("fine-tune command beside a tone portamento dropped");
            return;
        }
        if (x.instrument != 0) {
            if (x.instrument > c_.instruments) return;  // the tracker plays nothing here either
            const uint8_t copy = c_.fine_tunes.instrument_for(x.instrument, part);
            if (copy == 0) {
                tally_.add("fine-tune command dropped: no instrument slot left for its copy");
                return;
            }
            m.instrument = copy;
            st.vek_instrument = copy;
            return;
        }
        // Without an instrument number the player plays the channel's
        // instrument: right only when that already is the copy wanted.
        const uint8_t wanted = c_.fine_tunes.instrument_for(st.instrument, part);
        if (st.instrument == 0 || wanted == 0 || wanted != st.vek_instrument)
            tally_.add("fine-tune command on a note without instrument number dropped");
    }

    void rewrite_effect(const XmCell& x, VekEffect& e, uint8_t note, uint32_t channel, uint32_t row,
                        ChannelState& st) {
        switch (e.code) {
            case kEffectArpeggio:
                if (c_.speeds_multiple_of_3) e.param = uint8_t(e.param << 4 | e.param >> 4);
                else tally_.add("arpeggio in the player's order (the song's speeds are not all 3, 6, 9, 12 or 15)");
                break;
            case kEffectRetrigger:
                if (e.param != 0 || note != 0) break;
                if (c_.speeds_up_to_15) e.param = kRetriggerOnFirstTick;
                else tally_.add("E90 without a note left out (the song sets speeds above 15)");
                break;
            case kEffectMultiRetrigger:
                retrigger_memory(e, channel, st);
                break;
            case kEffectSetEnvelopePosition: {
                const XmInstrument* ins = xm_instrument(st.instrument);
                if (ins && ins->panning_envelope.on() && !(ins->volume_envelope.type & 2))
                    tally_.add("set envelope position also moves the panning envelope (the tracker's stays when "
                               "the volume envelope has no sustain)");
                break;
            }
            case kEffectKeyOff:
                if (x.note != kKeyOffNote) key_off(row, x.param & 31, st);  // the note counts it
                break;
            default:
                break;
        }
    }

    void retrigger_memory(VekEffect& e, uint32_t channel, ChannelState& st) {
        if (e.param == 0) return;  // the player continues with both stored nibbles too
        std::array<uint8_t, 2> nibble = {uint8_t(e.param >> 4), uint8_t(e.param & 0x0F)};
        for (size_t k = 0; k < 2; ++k) {
            if (nibble[k] != 0) st.retrig[k] = nibble[k];
            else if (st.retrig[k] > 0) nibble[k] = uint8_t(st.retrig[k]);
            else if (st.retrig[k] < 0 && c_.retrig_nibbles[channel][k])
                tally_.add("multi retrigger nibble 0 where the channel's last one is not known kept as 0");
        }
        e.param = uint8_t(nibble[0] << 4 | nibble[1]);
    }

    void key_off(uint32_t row, uint32_t tick, const ChannelState& st) {
        const XmInstrument* ins = xm_instrument(st.instrument);
        if (!ins || ins->vibrato_sweep == 0 || ins->vibrato_depth == 0 || st.note_row < 0) return;
        const uint64_t ticks = (uint64_t(row) - uint64_t(st.note_row)) * c_.initial_speed + tick;
        if (ticks < ins->vibrato_sweep)
            tally_.add("key-off during the auto-vibrato sweep: the player's sweep runs on");
    }

    void count_panning_slides(const MappedCell& m) {
        if (!c_.tracker_pan) return;
        const bool column_slide = m.volume > kVolumePanSlideLeft0 && m.volume <= kVolumePanSlideRight15 &&
                                  (m.volume & 0x0F) != 0;
        if (column_slide || (m.effect && m.effect->code == kEffectPanningSlide))
            tally_.add("panning slide steps over the card-mapped pannings at the tracker's rate");
    }
};

// Converts one pattern from the channels' state at its start (into `out`
// when given) and returns their state at its end.
std::vector<ChannelState> run_pattern(const XmPattern& xm, uint32_t index, const PatternContext& c,
                                      std::vector<ChannelState> entry, Tally& tally, Pattern* out) {
    const JumpTargets targets(index, c);
    ChannelRewriter rewriter(c, std::move(entry), tally);
    std::vector<MappedCell> row(c.channels);
    std::vector<uint8_t> blank(c.channels);
    for (uint32_t r = 0; r < xm.rows; ++r) {
        // An empty cell maps to an empty cell and no rewrite touches it (it
        // has no note, instrument, volume or effect to act on): most cells
        // of a song are empty, so they are passed over.
        for (uint32_t ch = 0; ch < c.channels; ++ch) {
            const XmCell& x = xm.at(r, ch, c.channels);
            blank[ch] = x.empty();
            row[ch] = blank[ch] ? MappedCell{} : map_cell(x, c.tracker_pan, tally);
        }
        fix_breaks(row, index, targets, c, tally);
        for (uint32_t ch = 0; ch < c.channels; ++ch) {
            if (blank[ch]) continue;
            const XmCell& x = xm.at(r, ch, c.channels);
            MappedCell& m = row[ch];
            rewriter.rewrite(x, m, ch, r);
            if (m.empty() || !out) continue;
            Event& e = out->at(r, ch);
            e.note = m.note;
            e.instrument = m.instrument;
            e.volume = m.volume;
            if (m.effect) {
                e.effect = m.effect->code;
                e.param = m.effect->param;
            }
        }
    }
    return rewriter.states();
}

// A further way into a pattern: the channels keep what both agree on.
void merge_entry(std::vector<ChannelState>& entry, const std::vector<ChannelState>& way) {
    for (size_t ch = 0; ch < entry.size(); ++ch) {
        ChannelState& e = entry[ch];
        const ChannelState& w = way[ch];
        if (e.instrument != w.instrument) e.instrument = 0;
        if (e.instrument == 0 || e.vek_instrument != w.vek_instrument) e.vek_instrument = 0;
        for (size_t k = 0; k < 2; ++k)
            if (e.retrig[k] != w.retrig[k]) e.retrig[k] = -1;
        if (e.octaves != w.octaves) e.octaves = -1;
    }
}

}  // namespace

void PatternContext::learn_song(const XmModule& m) {
    learn_speeds_and_retriggers(m);
    // Walk the order list as the song plays it, taking position jumps and
    // the restart as further ways into their patterns.
    const uint32_t stored = uint32_t(m.patterns.size());
    entry.assign(stored, std::vector<ChannelState>(channels));
    std::vector<bool> reached(stored, false);
    std::vector<ChannelState> state(channels);
    for (ChannelState& st : state) {
        st.retrig = {0, 0};  // the song starts with empty memories
        st.octaves = 0;      // and plays no sample: nothing to rescale
    }
    auto enter = [&](uint32_t order, const std::vector<ChannelState>& way) {
        if (order >= m.orders.size()) order = restart;
        if (order >= m.orders.size() || m.orders[order] >= stored) return;
        const uint8_t p = m.orders[order];
        if (reached[p]) {
            merge_entry(entry[p], way);
        } else {
            entry[p] = way;
            reached[p] = true;
        }
    };
    for (uint32_t k = 0; k < m.orders.size(); ++k) {
        const uint32_t p = m.orders[k];
        if (p >= stored) continue;  // an empty pattern changes nothing
        enter(k, state);
        Tally scratch;
        state = run_pattern(m.patterns[p], p, *this, state, scratch, nullptr);
        for (const XmCell& c : m.patterns[p].cells)
            if (c.effect == kEffectPositionJump) enter(c.param, state);
    }
    enter(uint32_t(m.orders.size()), state);
}

Pattern convert_pattern(const XmPattern& xm, uint32_t index, const PatternContext& c, Tally& tally) {
    Pattern out(xm.rows, c.channels);
    run_pattern(xm, index, c, index < c.entry.size() ? c.entry[index] : std::vector<ChannelState>(c.channels), tally,
                &out);
    return out;
}

}  // namespace vek::format
