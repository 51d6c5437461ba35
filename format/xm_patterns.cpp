#include "format/xm_patterns.h"

#include <algorithm>
#include <optional>

#include "format/xm_effects.h"
#include "format/xm_pitch_precision.h"

namespace vek::format {

namespace {

constexpr uint8_t kVolumePanSlideLeft0 = 0xD0;
constexpr uint8_t kVolumeSetPanning0 = 0xC0;
constexpr uint32_t kHighestBreakRow = 63;

struct MappedCell {
    uint8_t note = 0, instrument = 0, volume = 0;
    std::optional<VekEffect> effect;
    bool empty() const { return note == 0 && instrument == 0 && volume == 0 && !effect; }
};

MappedCell map_cell(const XmCell& c, Tally& tally) {
    MappedCell m;
    m.note = c.note;
    m.instrument = c.instrument;
    m.volume = c.volume < 0x10 ? 0 : c.volume == kVolumePanSlideLeft0 ? kVolumeSetPanning0 : c.volume;
    m.effect = map_effect(c.effect, c.param, tally);
    if (m.effect && m.effect->code == kEffectKeyOff && c.param == 0 && m.note != kKeyOffNote) m.note = 0;
    if (m.effect && m.effect->code == kEffectTonePortamento && m.volume >= kVolumePortamento) m.effect->param = 0;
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

Pattern convert_pattern(const XmPattern& xm, uint32_t index, const PatternContext& c, Tally& tally) {
    Pattern out(xm.rows, c.channels);
    const JumpTargets targets(index, c);
    std::vector<uint8_t> last_instrument(c.channels, 0);
    std::vector<int32_t> playing_octaves(c.channels, 0);  // of the sample each channel plays; -1 not known
    for (uint32_t ch = 0; ch < c.channels; ++ch) {
        if (index < c.start_instrument.size()) last_instrument[ch] = c.start_instrument[index][ch];
        if (index < c.start_octaves.size()) playing_octaves[ch] = c.start_octaves[index][ch];
    }
    std::vector<MappedCell> row(c.channels);
    for (uint32_t r = 0; r < xm.rows; ++r) {
        for (uint32_t ch = 0; ch < c.channels; ++ch) row[ch] = map_cell(xm.at(r, ch, c.channels), tally);
        fix_breaks(row, index, targets, c, tally);
        for (uint32_t ch = 0; ch < c.channels; ++ch) {
            MappedCell& m = row[ch];
            if (m.instrument != 0 && m.instrument <= c.instruments) last_instrument[ch] = m.instrument;
            const uint8_t ins = last_instrument[ch];
            const bool note = m.note >= 1 && m.note <= 96;
            const int32_t octaves = note && ins != 0 ? c.octaves[ins - 1][m.note - 1] : 0;
            const bool porta = m.volume >= kVolumePortamento ||
                               (m.effect && (m.effect->code == kEffectTonePortamento || m.effect->code == kEffectTonePortamentoSlide));
            if (note && !porta) playing_octaves[ch] = ins != 0 ? std::max(octaves, 0) : -1;
            if (m.effect && m.effect->code == kEffectSampleOffset && m.effect->param != 0 && note && c.any_resampled) {
                if (ins == 0) {
                    tally.add("sample offset on a sample of unknown instrument left as it is");
                } else if (octaves != 0) {
                    m.effect->param = scaled_sample_offset(m.effect->param, octaves, tally);
                    if (octaves < 0) tally.add("sample offset scaled to a resampled sample");
                }
            }
            if (!c.linear && c.any_raised && (m.effect || m.volume != 0)) {
                uint8_t code = m.effect ? m.effect->code : 0xFF, param = m.effect ? m.effect->param : 0;
                if (playing_octaves[ch] > 0) {
                    rescale_period_effect(code, param, m.volume, uint32_t(playing_octaves[ch]), tally);
                    if (m.effect) m.effect->param = param;
                } else if (playing_octaves[ch] < 0 && is_period_pitch_effect(code, param, m.volume)) {
                    tally.add("period-mode pitch effect on a channel whose sample is not known left as it is");
                }
            }
            if (m.empty()) continue;
            Event& e = out.at(r, ch);
            e.note = m.note;
            e.instrument = m.instrument;
            e.volume = m.volume;
            if (m.effect) {
                e.effect = m.effect->code;
                e.param = m.effect->param;
            }
        }
    }
    return out;
}

}  // namespace vek::format
