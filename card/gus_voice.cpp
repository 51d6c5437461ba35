#include "card/gus_voice.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vek::card {

void Voice::write(uint8_t reg, uint16_t value) {
    const uint8_t byte = uint8_t(value);
    switch (reg) {
        case kVoiceControl: control_ = byte; break;
        case kFrequency: frequency_ = uint16_t(value & 0xFFFE); break;
        case kStartHigh: start_ = with_high(start_, value); break;
        case kStartLow: start_ = with_low(start_, uint16_t(value & kLimitLowMask)); break;
        case kEndHigh: end_ = with_high(end_, value); break;
        case kEndLow: end_ = with_low(end_, uint16_t(value & kLimitLowMask)); break;
        case kRampRate: ramp_rate_ = byte; break;
        case kRampStart: ramp_start_ = byte; break;
        case kRampEnd: ramp_end_ = byte; break;
        case kVolume: set_volume(value >> 4); break;
        case kPositionHigh: position_ = with_high(position_, value); break;
        case kPositionLow: position_ = with_low(position_, value); break;
        case kPan:
            pan_ = byte & 0x0F;
            gain_ = stereo_gain(volume_, pan_);
            break;
        case kVolumeControl: volume_control_ = byte; break;
        default: break;
    }
}

// ---- fetching --------------------------------------------------------------------

int32_t Voice::fetch_current(const uint8_t* dram) const {
    return (control_ & kCtl16Bit) ? fetch_sample<true>(dram, position_) : fetch_sample<false>(dram, position_);
}

// ---- stepping --------------------------------------------------------------------

uint32_t Voice::pass_limit(uint32_t next) {
    const bool down = (control_ & kCtlDecreasing) != 0;
    const uint32_t overshoot = !kLoopKeepsOvershoot ? 0 : down ? start_ - next : next - end_;
    if (control_ & kCtlIrqEnable) control_ |= kCtlIrqPending;
    if (control_ & kCtlLoop) {
        if (control_ & kCtlBidirectional) {
            control_ ^= kCtlDecreasing;
            return (down ? start_ + overshoot : end_ - overshoot) & kAddressMask29;
        }
        return (down ? end_ - overshoot : start_ + overshoot) & kAddressMask29;
    }
    if (volume_control_ & kCtlRollover) return next;
    control_ |= kCtlStopped;
    return position_after_stop(down ? start_ : end_);
}

inline void Voice::step_position() {
    const uint32_t step = frequency_ >> 1;
    if (control_ & kCtlDecreasing) {
        const uint32_t next = (position_ - step) & kAddressMask29;
        position_ = position_past_start(next, start_) ? pass_limit(next) : next;
    } else {
        const uint32_t next = (position_ + step) & kAddressMask29;
        position_ = position_past_end(next, end_) ? pass_limit(next) : next;
    }
}

// One update of the ramp from 'volume' under the volume control 'control'.
Voice::RampStep Voice::ramp_step(int32_t volume, uint8_t control) const {
    const int32_t increment = ramp_rate_ & 0x3F;
    const int32_t low = int32_t(ramp_start_) << 4;
    const int32_t high = int32_t(ramp_end_) << 4;
    const bool down = (control & kCtlDecreasing) != 0;
    const int32_t next = down ? volume - increment : volume + increment;
    if (!(down ? ramp_reached_low(next, low) : ramp_reached_high(next, high))) return {next, control};
    if (control & kCtlIrqEnable) control |= kCtlIrqPending;
    if (control & kCtlLoop) {
        const int32_t overshoot = down ? low - next : next - high;
        if (control & kCtlBidirectional) {
            return {ramp_clamp(down ? low + overshoot : high - overshoot), uint8_t(control ^ kCtlDecreasing)};
        }
        return {ramp_clamp(down ? high - overshoot : low + overshoot), control};
    }
    return {ramp_value_at_end(down ? low : high), uint8_t(control | kCtlStopped)};
}

void Voice::step_ramp() {
    const RampStep after = ramp_step(volume_, volume_control_);
    volume_control_ = after.control;
    if (after.volume != volume_) set_volume(after.volume);
}

void Voice::update_ramp() { step_ramp(); }

bool Voice::ramp_ends_unchanged(uint8_t control) const {
    if (control & kCtlFrozen) return false;
    const RampStep after = ramp_step(volume_, control);
    return (after.control & kCtlFrozen) != 0 && after.volume == volume_;
}

// ---- rendering -------------------------------------------------------------------

void Voice::note_level(int32_t peak_sample, const StereoGain& g) {
    const int32_t left = std::abs(apply_gain(peak_sample, g.left));
    const int32_t right = std::abs(apply_gain(peak_sample, g.right));
    level_ = std::max(level_, uint32_t(std::max(left, right)));
}

namespace {

// Position steps from 'position', at most 'most', that stay within the
// limit in the voice's direction, so need no test: each of them ends at or
// before the limit. A voice that does not move stays where it is, which
// may be past the limit (then every step passes it). Most runs end before
// the limit: a product then spares the division.
template <bool kDown>
uint32_t steps_within(uint32_t position, uint32_t step, uint32_t start, uint32_t end, uint32_t most) {
    if (kDown ? position < start : position > end) return 0;
    const uint32_t room = kDown ? position - start : end - position;
    if (uint64_t(most) * step <= room) return most;
    return room / step;  // step > 0: a step of 0 stays within
}

}  // namespace

namespace {

// One frame of a voice that holds its gains: the interpolated sample at the
// position scaled into the frame's sums; 'peak' raised to its magnitude.
// (A plain function, not a lambda over the run's state: the callers'
// captures would be set up on every render.)
template <bool kWide>
inline void mix_frame(const uint8_t* dram, uint32_t position, const StereoGain& g, int32_t& left, int32_t& right,
                      int32_t& peak) {
    const int32_t s = fetch_sample<kWide>(dram, position);
    left += apply_gain(s, g.left);
    right += apply_gain(s, g.right);
    peak = std::max(peak, s < 0 ? -s : s);
}

}  // namespace

template <bool kDown>
inline bool Voice::step_in_run(uint32_t& position, uint32_t step) {
    const uint32_t next = (kDown ? position - step : position + step) & kAddressMask29;
    if (!(kDown ? position_past_start(next, start_) : position_past_end(next, end_))) {
        position = next;
        return true;
    }
    const uint8_t mode = control_ & (kCtlFrozen | kCtlDecreasing);
    position = pass_limit(next);
    return (control_ & (kCtlFrozen | kCtlDecreasing)) == mode;
}

// The hot loop of a playing voice without a ramp: its interpolated samples
// scaled into the sums of the frames [from, to), until they end or the voice
// stops or turns. Raises 'peak' to the largest sample magnitude.
template <bool kWide, bool kDown>
uint32_t Voice::mix_playing(MixBuffer& mix, uint32_t from, uint32_t to, const RenderSource& source, int32_t& peak) {
    const uint8_t* dram = source.dram;
    const uint32_t step = frequency_ >> 1;
    const int32_t delta = kDown ? -int32_t(step) : int32_t(step);
    const StereoGain g = gain_;
    int32_t* left = mix.left.data();
    int32_t* right = mix.right.data();
    // The vector loop for the voice's step, picked once for all its runs.
    if (source.vector_fetch) pick_run_loops<kWide>(step);
    const MixRunLoop mix_run = source.vector_fetch ? mix_loop_ : nullptr;
    uint32_t position = position_;
    uint32_t i = from;
    while (i < to) {
        // Frames whose step cannot reach the limit, then one that may.
        const uint32_t after_this = to - i - 1;
        const uint32_t run = steps_within<kDown>(position, step, start_, end_, after_this);
        const uint32_t stop = i + run;
        if (mix_run && run + 1 >= kFewFrames) {
            // The run's frames and the one at its end in one go.
            const uint32_t made = mix_run(left + i, right + i, run + 1, dram, position, delta, g, peak);
            if (made == run + 1) {
                position = uint32_t(int32_t(position) + int32_t(run) * delta);
                i = stop + 1;
                if (!step_in_run<kDown>(position, step)) break;
                continue;
            }
            position = uint32_t(int32_t(position) + int32_t(made) * delta);
            i += made;
        }
        for (; i < stop; ++i) {
            mix_frame<kWide>(dram, position, g, left[i], right[i], peak);
            position = kDown ? position - step : position + step;
        }
        mix_frame<kWide>(dram, position, g, left[i], right[i], peak);
        ++i;
        if (!step_in_run<kDown>(position, step)) break;
    }
    position_ = position;
    return i - from;
}

uint32_t Voice::render_playing(MixBuffer& mix, uint32_t from, uint32_t frames, const RenderSource& source) {
    if (frames - from < kFewFrames) return render_few(mix, from, frames, source.dram);
    const bool wide = (control_ & kCtl16Bit) != 0;
    const bool down = (control_ & kCtlDecreasing) != 0;
    int32_t peak = 0;
    const uint32_t done = wide ? (down ? mix_playing<true, true>(mix, from, frames, source, peak)
                                       : mix_playing<true, false>(mix, from, frames, source, peak))
                               : (down ? mix_playing<false, true>(mix, from, frames, source, peak)
                                       : mix_playing<false, false>(mix, from, frames, source, peak));
    note_level(peak, gain_);
    return done;
}

// A chunk of a few frames, as while a program polls the card: frame by
// frame, without the set-up of the runs, until the chunk ends or the voice
// stops or turns.
template <bool kWide, bool kDown>
uint32_t Voice::few_frames(MixBuffer& mix, uint32_t from, uint32_t to, const uint8_t* dram) {
    const StereoGain g = gain_;
    const uint32_t step = frequency_ >> 1;
    int32_t peak = 0;
    uint32_t position = position_;
    uint32_t i = from;
    while (i < to) {
        mix_frame<kWide>(dram, position, g, mix.left[i], mix.right[i], peak);
        ++i;
        if (!step_in_run<kDown>(position, step)) break;
    }
    position_ = position;
    note_level(peak, g);
    return i - from;
}

uint32_t Voice::render_few(MixBuffer& mix, uint32_t from, uint32_t to, const uint8_t* dram) {
    const bool down = (control_ & kCtlDecreasing) != 0;
    if (control_ & kCtl16Bit) {
        return down ? few_frames<true, true>(mix, from, to, dram) : few_frames<true, false>(mix, from, to, dram);
    }
    return down ? few_frames<false, true>(mix, from, to, dram) : few_frames<false, false>(mix, from, to, dram);
}

// A running ramp: the gains change from frame to frame. Runs until the chunk
// ends or the ramp stops.
uint32_t Voice::render_ramping(MixBuffer& mix, uint32_t from, uint32_t frames, const RenderSource& source) {
    return (control_ & kCtl16Bit) ? ramp_frames<true>(mix, from, frames, source)
                                  : ramp_frames<false>(mix, from, frames, source);
}

// Whether 'frames' frames render without the position passing a limit.
bool Voice::no_limit_within(uint32_t frames) const {
    if (position_frozen()) return true;
    const uint32_t step = frequency_ >> 1;
    const uint32_t steps = (control_ & kCtlDecreasing) ? steps_within<true>(position_, step, start_, end_, frames)
                                                       : steps_within<false>(position_, step, start_, end_, frames);
    return steps == frames;
}

// A ramp updates on the frames whose phase + 1 is a multiple of its period;
// the period divides 2^64, so the phase's remainder is right even where the
// phase has wrapped below 0.
uint32_t Voice::frames_settled(uint8_t reg, uint32_t pending, uint64_t first_frame) const {
    const uint32_t divider_bits = 3u * (ramp_rate_ >> 6);
    const uint64_t into_period = first_frame & ((uint64_t(1) << divider_bits) - 1);
    // Frames before the update after 'updates' more updates.
    const auto before_update = [&](uint64_t updates) {
        return uint32_t(std::min<uint64_t>(((updates + 1) << divider_bits) - 1 - into_period, UINT32_MAX));
    };
    switch (reg) {
        case kVoiceControl: return position_frozen() ? UINT32_MAX : no_limit_within(pending) ? pending : 0;
        case kPositionHigh:
        case kPositionLow: return position_frozen() ? UINT32_MAX : 0;
        case kVolume: return ramp_running() ? before_update(0) : UINT32_MAX;
        case kVolumeControl: {
            if (!ramp_running()) return UINT32_MAX;
            const uint32_t steps = ramp_steps_within();
            return steps == UINT32_MAX ? UINT32_MAX : before_update(steps);
        }
        default: return UINT32_MAX;
    }
}

// Ramp steps from 'volume' that do not reach the ramp's limit.
uint32_t Voice::ramp_steps_within() const {
    const int32_t increment = ramp_rate_ & 0x3F;
    const bool down = (volume_control_ & kCtlDecreasing) != 0;
    const int32_t room = down ? volume_ - (int32_t(ramp_start_) << 4) - 1 : (int32_t(ramp_end_) << 4) - 1 - volume_;
    if (room < 0) return 0;
    return increment == 0 ? UINT32_MAX : uint32_t(room / increment);
}

// The level of each frame is that of its two contributions, as note_level
// gives it for the frame's sample and gains. The frames in which neither
// the ramp nor the position reaches a limit go through the vector loop,
// whose volumes follow the ramp's updates (after every frame, or every
// 8, 64 or 512 frames on the ramp's phase); the frames around those go one
// by one.
template <bool kWide>
uint32_t Voice::ramp_frames(MixBuffer& mix, uint32_t from, uint32_t frames, const RenderSource& source) {
    const uint8_t* dram = source.dram;
    uint32_t level = level_;
    uint32_t i = from;
    while (i < frames) {
        uint32_t stretch = frames - i;
        if (source.vector_fetch && stretch > 8) {
            const bool frozen = position_frozen();
            const bool down = (control_ & kCtlDecreasing) != 0;
            const uint32_t step = frozen ? 0 : frequency_ >> 1;
            const uint32_t position_steps = frozen ? UINT32_MAX
                                            : down ? steps_within<true>(position_, step, start_, end_, stretch - 1)
                                                   : steps_within<false>(position_, step, start_, end_, stretch - 1);
            // The frames whose updates (those after frames 0 .. run - 1)
            // stay short of the ramp's limit: with u updates allowed, up to
            // the frame before update u + 1.
            const uint32_t period_bits = 3u * (ramp_rate_ >> 6);
            const uint32_t into_period = uint32_t((source.first_frame + i) & ((uint64_t(1) << period_bits) - 1));
            const uint64_t ramp_frames_within =
                ((uint64_t(ramp_steps_within()) + 1) << period_bits) - 1 - into_period;
            const uint32_t run = uint32_t(std::min<uint64_t>({stretch - 1, position_steps, ramp_frames_within}));
            if (run >= 8) {
                const int32_t delta = down ? -int32_t(step) : int32_t(step);
                const int32_t increment = (volume_control_ & kCtlDecreasing) ? -(ramp_rate_ & 0x3F) : ramp_rate_ & 0x3F;
                pick_run_loops<kWide>(step);
                const uint32_t made = ramp_loop_(mix.left.data() + i, mix.right.data() + i, run, dram,
                                                                 position_, delta, volume_, increment, period_bits,
                                                                 into_period, pan_, level);
                position_ = uint32_t(int32_t(position_) + int32_t(made) * delta);
                const int32_t updates = int32_t((into_period + made) >> period_bits);
                if (updates > 0) set_volume(volume_ + updates * increment);
                i += made;
                stretch = std::min<uint32_t>(frames - i, 8);
            }
        }
        for (const uint32_t end = i + stretch; i < end; ++i) {
            const int32_t s = fetch_sample<kWide>(dram, position_);
            const int32_t left = apply_gain(s, gain_.left);
            const int32_t right = apply_gain(s, gain_.right);
            mix.left[i] += left;
            mix.right[i] += right;
            level = std::max(level, uint32_t(std::max(std::abs(left), std::abs(right))));
            if (!position_frozen()) step_position();
            if (ramp_update_due(source.first_frame + i, ramp_rate_)) {
                step_ramp();
                if (!ramp_running()) {
                    level_ = level;
                    return i + 1 - from;
                }
            }
        }
    }
    level_ = level;
    return i - from;
}

// A stopped voice without a ramp holds one level: its sample at the held
// position times its volume.
HeldContribution Voice::held_contribution(const uint8_t* dram) const {
    if constexpr (!kStoppedVoiceIsMixed) return {};
    const int32_t s = fetch_current(dram);
    return {apply_gain(s, gain_.left), apply_gain(s, gain_.right)};
}

void Voice::render_held(MixBuffer& mix, uint32_t from, uint32_t frames, const uint8_t* dram) {
    const HeldContribution c = held_contribution(dram);
    if (c.left == 0 && c.right == 0) return;
    note_held_level(c);
    for (uint32_t i = from; i < frames; ++i) {
        mix.left[i] += c.left;
        mix.right[i] += c.right;
    }
}

void Voice::render(MixBuffer& mix, uint32_t from, uint32_t to, const RenderSource& source) {
    uint32_t i = from;
    while (i < to) {
        if (ramp_running()) {
            i += render_ramping(mix, i, to, source);
        } else if (position_frozen()) {
            render_held(mix, i, to, source.dram);
            i = to;
        } else {
            i += render_playing(mix, i, to, source);
        }
    }
}

// ---- stepping without mixing -----------------------------------------------------

void Voice::step_positions(uint32_t frames) {
    const uint32_t step = frequency_ >> 1;
    while (frames > 0 && !position_frozen()) {
        const bool down = (control_ & kCtlDecreasing) != 0;
        const uint32_t run = down ? steps_within<true>(position_, step, start_, end_, frames - 1)
                                  : steps_within<false>(position_, step, start_, end_, frames - 1);
        position_ = down ? position_ - run * step : position_ + run * step;
        step_position();  // the frame whose step may reach the limit
        frames -= run + 1;
    }
}

// Between two updates of a ramp only the position moves; the updates that
// do not reach the ramp's limit add the increment and nothing else, so a
// run of them is one addition.
void Voice::advance(uint32_t from, uint32_t to, uint64_t first_frame) {
    uint32_t i = from;
    while (i < to && ramp_running()) {
        const uint64_t phase = first_frame + i;
        const uint32_t through_update = uint32_t(next_ramp_update(phase, ramp_rate_) - phase + 1);
        if (through_update > to - i) break;
        const uint32_t period = 1u << (3u * (ramp_rate_ >> 6));
        const uint32_t updates = std::min(1 + (to - i - through_update) / period, ramp_steps_within());
        if (updates == 0) {  // the next update reaches the limit
            step_positions(through_update);
            i += through_update;
            step_ramp();
            continue;
        }
        const uint32_t frames = through_update + (updates - 1) * period;
        step_positions(frames);
        i += frames;
        const int32_t increment = ramp_rate_ & 0x3F;
        set_volume(volume_ + int32_t(updates) * ((volume_control_ & kCtlDecreasing) ? -increment : increment));
    }
    step_positions(to - i);
}

}  // namespace vek::card
