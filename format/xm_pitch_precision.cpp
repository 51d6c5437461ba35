#include "format/xm_pitch_precision.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <optional>

#include "engine/engine.h"
#include "format/card_layout.h"
#include "format/sample_points.h"
#include "format/xm_effects.h"
#include "format/xm_resample.h"
#include "machine/audio_out.h"

namespace vek::format {

namespace {

using engine::Engine;

constexpr double kTrackerRate = 8363.0;  // points per second at C-4, relative pitch 0
constexpr int32_t kOctave = 12 * 256;    // in 1/256 semitone
constexpr uint32_t kMostOctaves = 3;     // 8x
// Raised only while the sample's weighted pitch error is above this (cents,
// root mean square): below it the card's step is already inaudible.
constexpr double kWorthRaising = 2.5;


// How the song uses one sample.
struct SampleUse {
    std::array<uint32_t, 96> rows{};  // rows it sounds at each note
    // Of those, the rows on which a slide or vibrato moves the pitch, so
    // that it passes through every value around the note.
    std::array<uint32_t, 96> moving_rows{};
    // Largest rise above each note from the pitch effects, in 1/256
    // semitone; -1 where the note is never played.
    std::array<int32_t, 96> rise;
    uint8_t largest_offset = 0;  // largest 9xx a note of it starts with
    SampleUse() { rise.fill(-1); }
    bool used() const {
        return std::any_of(rise.begin(), rise.end(), [](int32_t r) { return r >= 0; });
    }
};

constexpr int32_t kNoSample = -2;  // the channel has played nothing yet

// Walks the order list, row by row, keeping what each channel plays, and
// gathers every sample's notes and the reach of the effects on them. Jumps
// and breaks are not followed: every row of every pattern in the order list
// counts.
class SongWalk {
  public:
    // With `octaves` (the rates chosen for the samples) the walk also counts,
    // in period mode, the slides that take a memory set on a sample of
    // another rate: their reach in pitch changes, and only the cells that
    // give a parameter are divided.
    explicit SongWalk(const PitchSong& song, const std::vector<uint8_t>* octaves = nullptr, Tally* tally = nullptr)
        : song_(song), use_(song.samples.size()), octaves_(octaves), tally_(tally) {
        const XmModule& m = *song.xm;
        channels_.resize(m.channels);
        speed_ = m.speed >= 1 && m.speed <= 31 ? m.speed : 6;
        for (uint8_t p : m.orders) {
            if (p >= m.patterns.size()) continue;
            const XmPattern& pattern = m.patterns[p];
            for (uint32_t r = 0; r < pattern.rows; ++r) {
                for (uint32_t ch = 0; ch < m.channels; ++ch) {
                    const XmCell& c = pattern.at(r, ch, m.channels);
                    if (c.effect == kEffectSetSpeedTempo && c.param >= 1 && c.param < 32) speed_ = c.param;
                }
                for (uint32_t ch = 0; ch < m.channels; ++ch) cell(channels_[ch], pattern.at(r, ch, m.channels));
            }
        }
    }

    // Per sample, as its own instrument plays it.
    const std::vector<SampleUse>& use() const { return use_; }
    // Per sample and finetune command x, as that fine-tune copy plays it.
    const std::map<std::pair<uint32_t, uint8_t>, SampleUse>& copy_use() const { return copy_use_; }

  private:
    // The memories in period units: portamento up, down, tone portamento
    // speed, vibrato depth, fine up, fine down, extra fine up, extra fine down.
    static constexpr size_t kMemories = 8;

    struct Channel {
        int32_t instrument = 0;
        int32_t sample = kNoSample;
        uint8_t note = 0;       // 1..96
        int8_t fine = -1;       // x of the fine-tune copy it plays (-1: its own instrument)
        bool sounding = false;  // from the note to a key-off
        double rise = 0;        // the slides' net rise since the note, in 1/256 semitone
        uint8_t offset_mem = 0, up_mem = 0, down_mem = 0, fine_up_mem = 0, fine_down_mem = 0,
                xfine_up_mem = 0, xfine_down_mem = 0, depth = 0;
        // Octaves of the sample each period-unit memory was set on (-1: never).
        std::array<int8_t, kMemories> memory_octaves;
        // After an empty cell, all a further empty cell does: it leaves the
        // channel as it is, so it only counts its row again (none: null).
        bool after_empty = false;
        uint32_t* rows_counted = nullptr;
        uint32_t* moving_rows_counted = nullptr;
        Channel() { memory_octaves.fill(-1); }
    };

    const PitchSong& song_;
    std::vector<SampleUse> use_;
    std::map<std::pair<uint32_t, uint8_t>, SampleUse> copy_use_;
    const std::vector<uint8_t>* octaves_;
    Tally* tally_;
    std::vector<Channel> channels_;
    uint32_t speed_ = 6;

    static uint8_t remembered(uint8_t& mem, uint8_t param) {
        if (param != 0) mem = param;
        return mem;
    }

    // The rise in pitch that takes `units` off the channel's period: in
    // linear mode the units are the pitch itself; in period mode the same
    // units are a larger step the higher the note already is.
    double pitch_rise(const Channel& ch, double units) const {
        if (song_.linear) return units;
        // No units are no rise wherever the period is a positive number:
        // this spares the exp2 and log2 on the many cells of an instrument
        // without auto-vibrato.
        if (units == 0 && std::abs(period_exponent(ch)) < 1000) return 0.0;
        const double period = current_period(ch);
        if (units >= period) return 1e9;  // past every limit
        return kOctave * std::log2(period / (period - units));
    }

    double pitch_fall(const Channel& ch, double units) const {
        if (song_.linear) return units;
        const double period = current_period(ch);
        // A rise past every limit leaves no period to fall from.
        if (!(period > 0)) return 0.0;
        return kOctave * std::log2((period + units) / period);
    }

    // The channel's period is the period of pitch 0 times 2 to this.
    static double period_exponent(const Channel& ch) {
        return (double(Engine::note_pitch(ch.note, 0)) - ch.rise) / kOctave;
    }

    double current_period(const Channel& ch) const {
        return double(Engine::pitch_to_factor(0)) * std::exp2(period_exponent(ch));
    }

    // Which period-unit memory a cell sets or takes: its index, and whether
    // the cell gives a parameter; kMemories when it has none.
    static std::pair<size_t, bool> memory_of(uint8_t effect, uint8_t param) {
        const uint8_t x = param >> 4, y = param & 0x0F;
        switch (effect) {
            case kEffectPortaUp: return {0, param != 0};
            case kEffectPortaDown: return {1, param != 0};
            case kEffectTonePortamento: return {2, param != 0};
            case kEffectTonePortaVolumeSlide: return {2, false};
            case kEffectVibrato: return {3, y != 0};
            case kEffectVibratoVolumeSlide: return {3, false};
            case kEffectExtended:
                if (x == 1 || x == 2) return {size_t(3 + x), y != 0};
                break;
            case kEffectExtraFinePorta:
                if (x == 1 || x == 2) return {size_t(5 + x), y != 0};
                break;
            default: break;
        }
        return {kMemories, false};
    }

    // The finetune command x whose copy a note with an instrument number
    // plays, or -1 for the instrument itself.
    int8_t copy_of(const XmCell& c) const {
        const XmModule& m = *song_.xm;
        if (!is_set_finetune(c.effect, c.param) || !names_fine_tune_copy(c) || c.instrument > m.instruments.size())
            return -1;
        const uint8_t x = c.param & 0x0F;
        return fine_tune_needs_copy(m.instruments[c.instrument - 1], x) ? int8_t(x) : -1;
    }

    void check_memories(Channel& ch, const XmCell& c) {
        const int8_t now = int8_t((*octaves_)[size_t(ch.sample)]);
        auto use = [&](std::pair<size_t, bool> m) {
            if (m.first == kMemories) return;
            int8_t& set_on = ch.memory_octaves[m.first];
            if (m.second) set_on = now;
            else if (set_on >= 0 && set_on != now)
                tally_->add("period-mode slide taking a memory set on a sample at another rate left as it is");
        };
        use(memory_of(c.effect, c.param));
        const uint8_t command = c.volume & 0xF0, v = c.volume & 0x0F;
        if (command == kVolumeVibrato) use({3, v != 0});
        if (command == kVolumeColumnTonePorta) use({2, v != 0});
    }

    void cell(Channel& ch, const XmCell& c) {
        const bool empty = c.empty();
        if (empty && ch.after_empty) {
            if (ch.rows_counted) ++*ch.rows_counted;
            if (ch.moving_rows_counted) ++*ch.moving_rows_counted;
            return;
        }
        ch.rows_counted = ch.moving_rows_counted = nullptr;
        walk_cell(ch, c);
        ch.after_empty = empty;
    }

    void walk_cell(Channel& ch, const XmCell& c) {
        const XmModule& m = *song_.xm;
        if (c.instrument >= 1 && c.instrument <= song_.sample_for_note.size()) ch.instrument = c.instrument;
        const bool porta = c.effect == kEffectTonePortamento || c.effect == kEffectTonePortaVolumeSlide ||
                           c.volume >= kVolumeColumnTonePorta;
        if (c.note == kKeyOffNote) ch.sounding = false;
        if (c.note >= 1 && c.note <= 96 && ch.instrument != 0) {
            if (porta) {
                // The slide ends on the target note of the playing sample.
                if (ch.sample >= 0) {
                    ch.note = c.note;
                    ch.rise = 0;
                }
            } else {
                ch.sample = song_.sample_for_note[size_t(ch.instrument - 1)][c.note - 1];
                if (c.instrument != 0) ch.fine = copy_of(c);
                ch.note = c.note;
                ch.rise = 0;
                ch.sounding = ch.sample >= 0;
                if (ch.sample < 0) ch.sample = kNoSample;
                if (c.effect == kEffectSampleOffset) {
                    const uint8_t offset = remembered(ch.offset_mem, c.param);
                    if (ch.sample >= 0)
                        use_[size_t(ch.sample)].largest_offset =
                            std::max(use_[size_t(ch.sample)].largest_offset, offset);
                }
            }
        }
        if (ch.sample < 0) return;
        if (octaves_) check_memories(ch, c);

        const double ticks = double(speed_ - 1);
        const uint8_t x = c.param >> 4, y = c.param & 0x0F;
        double passing = 0;  // a rise for this row only (arpeggio, vibrato)
        const uint8_t volume_command = c.volume & 0xF0;
        bool moving = c.effect == kEffectPortaUp || c.effect == kEffectPortaDown || c.effect == kEffectVibrato ||
                      c.effect == kEffectVibratoVolumeSlide || (porta && c.note == 0) || volume_command == kVolumeVibrato;
        switch (c.effect) {
            case kEffectArpeggio:
                if (c.param != 0) passing = std::max(x, y) * 256.0;
                break;
            case kEffectPortaUp: ch.rise += pitch_rise(ch, remembered(ch.up_mem, c.param) * 16.0 * ticks); break;
            case kEffectPortaDown: ch.rise -= pitch_fall(ch, remembered(ch.down_mem, c.param) * 16.0 * ticks); break;
            case kEffectVibrato:
                if (y != 0) ch.depth = y;
                [[fallthrough]];
            case kEffectVibratoVolumeSlide: passing = pitch_rise(ch, 64.0 * ch.depth * 4 / 8); break;
            case kEffectExtended:
                if (x == 1) ch.rise += pitch_rise(ch, remembered(ch.fine_up_mem, y) * 16.0);
                if (x == 2) ch.rise -= pitch_fall(ch, remembered(ch.fine_down_mem, y) * 16.0);
                break;
            case kEffectExtraFinePorta:
                if (x == 1) ch.rise += pitch_rise(ch, remembered(ch.xfine_up_mem, y) * 4.0);
                if (x == 2) ch.rise -= pitch_fall(ch, remembered(ch.xfine_down_mem, y) * 4.0);
                break;
            default: break;
        }
        if ((c.volume & 0xF0) == kVolumeVibrato) {
            if ((c.volume & 0x0F) != 0) ch.depth = c.volume & 0x0F;
            passing = std::max(passing, pitch_rise(ch, 64.0 * ch.depth * 4 / 8));
        }
        // The instrument's auto-vibrato: depth x 64 / 16 units either way.
        if (ch.instrument >= 1 && ch.instrument <= int32_t(m.instruments.size())) {
            const uint8_t depth = std::min<uint8_t>(m.instruments[size_t(ch.instrument - 1)].vibrato_depth, 31);
            passing += pitch_rise(ch, 4.0 * depth);
            moving = moving || depth != 0;
        }
        // Held to a range every later step can work with (a rise past every
        // limit, or none at all where the arithmetic gave no number).
        ch.rise = std::isnan(ch.rise) ? 0.0 : std::clamp(ch.rise, -1e6, 1e9);
        if (std::isnan(passing)) passing = 0.0;

        SampleUse& u = ch.fine < 0 ? use_[size_t(ch.sample)] : copy_use_[{uint32_t(ch.sample), uint8_t(ch.fine)}];
        const double reach = std::clamp(ch.rise + passing, 0.0, 1e9);
        u.rise[ch.note - 1] = std::max(u.rise[ch.note - 1], int32_t(std::ceil(reach)));
        if (ch.sounding) {
            ch.rows_counted = &u.rows[ch.note - 1];
            ++*ch.rows_counted;
            if (moving) ++*(ch.moving_rows_counted = &u.moving_rows[ch.note - 1]);
        }
    }
};

// A sample's frequency values at a number of octaves and a bias, and their
// error against the exact values.
//
// Errors are in cents, taken as 1200 / ln 2 x (value / exact - 1), which is
// within 2% of the logarithm for the errors that matter here. Where the
// pitch stays on a note the error is that of the note's value; where a slide
// or vibrato moves it, the exact value x passes evenly through the values
// around the note, the card gives 2 floor(u / 2) for the engine's unrounded
// value u = x + a, and the mean squared difference over one step of 2 is
// a^2 - 2a + 4/3.
class PitchScore {
  public:
    PitchScore(const PitchSong& song, const SampleUse& use, int16_t relative_pitch)
        : song_(song), use_(use), base_(relative_pitch) {
        highest_pitch_ = song.linear ? double(song.period_min)
                                     : kOctave * std::log2(double(song.period_min) / Engine::pitch_to_factor(0));
        for (size_t n = 0; n < 96; ++n) {
            if (use_.rows[n] == 0) continue;
            notes_.push_back({uint8_t(n + 1), double(use_.rows[n] - use_.moving_rows[n]), double(use_.moving_rows[n]),
                              exact_frequency_value(0x3000 - (double(n) * 256 + base_), song.voices)});
            rows_ += use_.rows[n];
        }
    }

    // Relative pitch the sample gets.
    int32_t relative_pitch(uint32_t octaves, int32_t bias) const { return base_ + int32_t(octaves) * kOctave + bias; }

    // True when the relative pitch and the pitch of every note the song
    // plays the sample at fit the note arithmetic's 16 bits.
    bool representable(uint32_t octaves, int32_t bias) const {
        const int32_t r = relative_pitch(octaves, bias);
        if (r > std::numeric_limits<int16_t>::max()) return false;
        for (size_t n = 0; n < 96; ++n)
            if (use_.rise[n] >= 0 && 0x3000 - (int32_t(n) * 256 + r) < std::numeric_limits<int16_t>::min()) return false;
        return true;
    }

    // True when, besides, the highest pitch the effects reach from every
    // note stays within the period limits.
    bool fits(uint32_t octaves, int32_t bias) const {
        if (!representable(octaves, bias)) return false;
        const int32_t r = relative_pitch(octaves, bias);
        for (size_t n = 0; n < 96; ++n)
            if (use_.rise[n] >= 0 && double(0x3000 - (int32_t(n) * 256 + r)) - use_.rise[n] < highest_pitch_)
                return false;
        return true;
    }

    // Sum over the rows the sample sounds of the squared cents error.
    double error(uint32_t octaves, int32_t bias) const {
        const int32_t r = relative_pitch(octaves, bias);
        const double factor = std::exp2(octaves);
        double sum = 0;
        for (const Note& n : notes_) {
            const double exact = factor * n.exact;
            const double unrounded = engine_value(n.note, r);
            const double value = double(uint32_t(unrounded) & 0xFFFE);
            const double still = kCentsPerRatio * (value / exact - 1);
            const double a = unrounded - exact;
            const double moving = kCentsPerRatio * kCentsPerRatio * (a * a - 2 * a + 4.0 / 3) / (exact * exact);
            sum += n.still * still * still + n.moving * moving;
        }
        return sum;
    }

    double rows() const { return rows_; }

    // The bias with the least error, from 0 up to two steps of the value at
    // the weighted middle note: a coarse search, then the biases around the
    // best one; the smallest on ties.
    std::pair<int32_t, double> best_bias(uint32_t octaves) const {
        if (notes_.empty()) return {0, 0};
        double half = rows_ / 2, middle_value = 0;
        for (const Note& n : notes_) {
            middle_value = engine_value(n.note, relative_pitch(octaves, 0));
            half -= n.still + n.moving;
            if (half <= 0) break;
        }
        // One step of 2 units is 3072 x log2(1 + 2 / v) pitch units.
        const int32_t most =
            std::clamp(int32_t(2 * kOctave * std::log2(1 + 2 / std::max(middle_value, 2.0))) + 4, 8, 600);
        const int32_t stride = std::max(1, most / 24);
        std::pair<int32_t, double> best{0, error(octaves, 0)};
        auto consider = [&](int32_t b) {
            if (b < 0 || b > most || !representable(octaves, b)) return;
            const double e = error(octaves, b);
            if (e < best.second || (e == best.second && b < best.first)) best = {b, e};
        };
        for (int32_t b = stride; b <= most; b += stride) consider(b);
        const int32_t coarse = best.first;
        for (int32_t b = coarse - stride + 1; b < coarse + stride; ++b) consider(b);
        return best;
    }

  private:
    static constexpr double kCentsPerRatio = 1200.0 / std::numbers::ln2;

    struct Note {
        uint8_t note;
        double still, moving;  // rows
        double exact;          // the exact value at the song's rate
    };

    const PitchSong& song_;
    const SampleUse& use_;
    int16_t base_;
    double highest_pitch_;
    std::vector<Note> notes_;
    double rows_ = 0;

    // The engine's frequency value for a note before it is rounded down.
    double engine_value(uint8_t note, int32_t relative_pitch) const {
        const int32_t pitch = Engine::note_pitch(note, int16_t(relative_pitch));
        if (song_.linear) return double(Engine::pitch_to_factor(pitch)) * song_.voices / engine::kLinearDivisor;
        const uint32_t period = Engine::pitch_to_factor(-pitch);
        if (period < engine::kSmallestDividedPeriod) return period;
        return double(engine::kPeriodDividend) * song_.voices / period;
    }
};

// A sample's notes as its own instrument plays them (the first part) and as
// each fine-tune copy of it plays them: the parts share the stored rate, and
// each gets the bias that suits its own notes.
class SampleScores {
  public:
    void add(PitchScore score, int8_t fine) {
        parts_.push_back(std::move(score));
        fine_.push_back(fine);
    }
    size_t size() const { return parts_.size(); }
    int8_t fine(size_t k) const { return fine_[k]; }

    double rows() const {
        double sum = 0;
        for (const PitchScore& p : parts_) sum += p.rows();
        return sum;
    }

    // Chooses every part's bias at `octaves`; with `check_fit`, false (and
    // nothing chosen) when some part's pitches would leave the limits.
    bool choose(uint32_t octaves, bool check_fit) {
        std::vector<std::pair<int32_t, double>>& best = best_[octaves];
        best.clear();
        for (const PitchScore& p : parts_) {
            if (check_fit && !p.fits(octaves, 0)) return false;
            best.push_back(p.best_bias(octaves));
            if (check_fit && !p.fits(octaves, best.back().first)) return false;
        }
        return true;
    }

    // The summed error of the chosen biases.
    double error(uint32_t octaves) const {
        double sum = 0;
        for (const auto& b : best_[octaves]) sum += b.second;
        return sum;
    }

    int32_t relative_pitch(size_t k, uint32_t octaves) const {
        return parts_[k].relative_pitch(octaves, best_[octaves][k].first);
    }

  private:
    std::vector<PitchScore> parts_;
    std::vector<int8_t> fine_;  // -1 for the own notes, else the copy's x
    std::array<std::vector<std::pair<int32_t, double>>, kMostOctaves + 1> best_;
};

std::string times(uint32_t octaves) { return std::to_string(1u << octaves) + "\u00D7"; }

}  // namespace

double tracker_rate(double pitch) { return kTrackerRate * std::exp2(-pitch / kOctave); }

double exact_frequency_value(double pitch, uint32_t voices) {
    return tracker_rate(pitch) * 1024.0 * voices / machine::kCardVoiceRate;
}

double cents_off(double value, double exact) { return 1200.0 * std::log2(value / exact); }

PitchPlan improve_pitch_precision(const PitchSong& song, Tally& tally) {
    const SongWalk walk(song);
    const size_t count = song.samples.size();
    PitchPlan plan;
    plan.octaves.assign(count, 0);

    std::vector<std::optional<SampleScores>> score(count);
    for (size_t s = 0; s < count; ++s) {
        const Sample& sample = *song.samples[s].sample;
        if (points_of(sample) == 0) continue;
        auto copies = walk.copy_use().lower_bound({uint32_t(s), 0});
        const auto copies_end = walk.copy_use().lower_bound({uint32_t(s + 1), 0});
        if (!walk.use()[s].used() && copies == copies_end) continue;
        SampleScores& sc = score[s].emplace();
        sc.add(PitchScore(song, walk.use()[s], sample.relative_pitch), -1);
        for (; copies != copies_end && song.samples[s].xm; ++copies) {
            const uint8_t x = copies->first.second;
            const int16_t base = fine_tuned_relative_pitch(sample.relative_pitch, *song.samples[s].xm, x);
            sc.add(PitchScore(song, copies->second, base), int8_t(x));
        }
        sc.choose(0, false);
    }

    // The rates are chosen on the samples' sizes, which are all the card
    // layout depends on: a raised sample is stood for by its shape at the
    // rate it has so far (raised_shape), and resampled once at the end.
    std::vector<Sample> shapes(count);
    std::vector<const Sample*> layout(count);
    for (size_t s = 0; s < count; ++s) layout[s] = song.samples[s].sample;

    // The next raise of a sample, if it is allowed and worth its memory:
    // error taken away per byte.
    auto next_gain = [&](size_t s) -> double {
        const uint32_t o = plan.octaves[s];
        if (!score[s] || !song.samples[s].raisable || o >= kMostOctaves) return 0;
        SampleScores& sc = *score[s];
        const Sample& sample = *layout[s];
        if (sc.rows() == 0 || std::sqrt(sc.error(o) / sc.rows()) <= kWorthRaising) return 0;
        if (uint32_t(walk.use()[s].largest_offset) << (o + 1) > 0xFF) return 0;
        const uint32_t factor = 1u << (o + 1);
        const uint32_t points = raised_point_count(sample, factor) / (1u << o);
        const uint32_t point_bytes = sample.sixteen_bit ? 2 : 1;
        if (sample.sixteen_bit && (points + kPaddingPoints) * point_bytes > kCardBankBytes) return 0;
        if (!sc.choose(o + 1, true)) return 0;
        const double gain = sc.error(o) - sc.error(o + 1);
        const double cost = double(points - points_of(sample)) * point_bytes;
        return gain > 0 ? gain / std::max(cost, 1.0) : 0;
    };

    std::vector<double> gain(count);
    for (size_t s = 0; s < count; ++s) gain[s] = next_gain(s);
    for (;;) {
        const auto top = std::max_element(gain.begin(), gain.end());
        if (top == gain.end() || *top <= 0) break;
        const size_t s = size_t(top - gain.begin());
        Sample trial = raised_shape(*song.samples[s].sample, 1u << (plan.octaves[s] + 1));
        const Sample* kept = layout[s];
        layout[s] = &trial;
        if (plan_card_layout(layout).total_bytes() > song.card_bytes) {
            layout[s] = kept;  // no room: the sample stays at the rate it has
            gain[s] = 0;
            continue;
        }
        shapes[s] = std::move(trial);
        layout[s] = &shapes[s];
        ++plan.octaves[s];
        gain[s] = next_gain(s);
    }
    for (size_t s = 0; s < count; ++s)
        if (plan.octaves[s] > 0) raise_rate(*song.samples[s].sample, 1u << plan.octaves[s]);

    for (size_t s = 0; s < count; ++s) {
        if (!score[s]) continue;
        const SampleScores& sc = *score[s];
        const uint32_t o = plan.octaves[s];
        song.samples[s].sample->relative_pitch = int16_t(sc.relative_pitch(0, o));
        for (size_t k = 1; k < sc.size(); ++k)
            plan.copy_pitch[{uint32_t(s), uint8_t(sc.fine(k))}] = int16_t(sc.relative_pitch(k, o));
        if (o == 0) continue;
        tally.add("sample " + std::to_string(s + 1) + " stored at " + times(o) + " for pitch precision");
    }

    const bool any_raised = std::any_of(plan.octaves.begin(), plan.octaves.end(), [](uint8_t o) { return o > 0; });
    if (!song.linear && any_raised) SongWalk(song, &plan.octaves, &tally);

    return plan;
}

void rescale_period_effect(uint8_t& code, uint8_t& param, uint8_t& volume, uint32_t octaves, Tally& tally) {
    if (octaves == 0) return;
    const uint32_t factor = 1u << octaves;
    auto divided = [&](uint32_t units) -> uint32_t {
        const uint32_t q = std::max<uint32_t>((units + factor / 2) / factor, 1);
        if (q * factor != units) tally.add("period-mode pitch effect on a sample stored at a raised rate rounded");
        return q;
    };
    const uint8_t x = param >> 4, y = param & 0x0F;
    switch (code) {
        case kEffectPortaUp:
        case kEffectPortaDown:
        case kEffectTonePortamento:
            if (param != 0) param = uint8_t(divided(param));
            break;
        case kEffectVibrato:
            if (y != 0) param = uint8_t((x << 4) | divided(y));
            break;
        case kEffectFinePortaUp:
        case kEffectFinePortaDown:
            if (param != 0) param = uint8_t(divided(param));
            break;
        case kEffectExtraFinePorta:
            if ((x == 1 || x == 2) && y != 0) param = uint8_t((x << 4) | divided(y));
            break;
        default: break;
    }
    const uint8_t v = volume & 0x0F;
    if (((volume & 0xF0) == kVolumeVibrato || (volume & 0xF0) == kVolumeColumnTonePorta) && v != 0)
        volume = uint8_t((volume & 0xF0) | divided(v));
}

void rescale_period_autovibrato(Instrument& ins, const std::vector<uint8_t>& octaves, Tally& tally) {
    if (ins.autovib_depth == 0 || octaves.empty()) return;
    const auto [low, high] = std::minmax_element(octaves.begin(), octaves.end());
    if (*high == 0) return;
    if (*low != *high) {
        tally.add("period-mode auto-vibrato of an instrument with samples at different raised rates left as it is");
        return;
    }
    const uint32_t factor = 1u << *high, depth = uint32_t(ins.autovib_depth);
    const uint32_t q = std::max<uint32_t>((depth + factor / 2) / factor, 1);
    if (q * factor != depth) tally.add("period-mode pitch effect on a sample stored at a raised rate rounded");
    ins.autovib_depth = int8_t(q);
}

bool is_period_pitch_effect(uint8_t code, uint8_t param, uint8_t volume) {
    uint8_t p = param, v = volume;
    Tally changes;
    rescale_period_effect(code, p, v, 1, changes);
    return p != param || v != volume || !changes.empty();
}

uint8_t scaled_sample_offset(uint8_t param, int32_t octaves, Tally& tally) {
    if (octaves < 0) {
        const uint32_t h = uint32_t(-octaves);
        return uint8_t(std::max<uint32_t>((uint32_t(param) + (1u << (h - 1))) >> h, 1));
    }
    const uint32_t scaled = uint32_t(param) << octaves;
    if (scaled <= 0xFF) return uint8_t(scaled);
    tally.add("sample offset past 0xFF on a sample stored at a raised rate limited to 0xFF");
    return 0xFF;
}

}  // namespace vek::format
