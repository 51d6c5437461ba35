// When the card's output frames fall, in exact integer arithmetic.
//
// The chip runs on 9,878,400 clocks per second and produces one frame every
// 16 * N clocks for N active voices; virtual time counts timer input clocks
// (1,193,182 per second). A frame at chip clock c belongs to the past of an
// access at virtual time t when c / 9878400 < t / 1193182, that is when
// c * 1193182 < t * 9878400: a write at exactly a frame's time reaches that
// frame. Chip clock 0 falls at the virtual time the card was powered on.
#pragma once

#include <cstdint>

#include "machine/clock.h"

namespace vek::card {

inline constexpr uint64_t kChipClockHz = 9878400;

// Products of virtual time and clock rates overflow 64 bits after about 17
// days of virtual time; they are formed in 128 bits.
__extension__ typedef unsigned __int128 Wide;
inline constexpr uint32_t kClocksPerVoice = 16;

class FrameClock {
  public:
    explicit FrameClock(machine::Ticks power_on = 0) : origin_(power_on), due_time_(power_on + 1) {}

    // Chip clock of the next frame to produce.
    uint64_t next_frame_clock() const { return next_clock_; }
    uint32_t active_voices() const { return voices_; }
    void set_active_voices(uint32_t voices) { voices_ = voices; }

    // The earliest virtual time at which the next frame is due.
    machine::Ticks next_due_time() const { return due_time_; }

    // Number of frames due before an access at 'now' that are not produced yet.
    uint64_t frames_due(machine::Ticks now) const {
        if (now < due_time_) return 0;
        const Wide scaled = (Wide)(now - origin_) * kChipClockHz;
        // The first chip clock not in the past of 'now': ceil(scaled / timer rate).
        const uint64_t limit = uint64_t((scaled + (machine::kTimerInputHz - 1)) / machine::kTimerInputHz);
        if (limit <= next_clock_) return 0;
        const uint64_t spacing = uint64_t(kClocksPerVoice) * voices_;
        return (limit - next_clock_ + spacing - 1) / spacing;
    }

    // The earliest virtual time at which the frame 'ahead' frames after the
    // next one is due: frames_due(t) > ahead exactly when t is this or later.
    machine::Ticks due_time_after(uint64_t ahead) const {
        const Wide scaled = (Wide)(next_clock_ + ahead * kClocksPerVoice * voices_) * machine::kTimerInputHz;
        return origin_ + uint64_t(scaled / kChipClockHz) + 1;
    }

    // Marks frames as produced.
    void advance(uint64_t frames) {
        next_clock_ += frames * kClocksPerVoice * voices_;
        // Smallest t with next_clock_ * 1193182 < (t - origin) * 9878400.
        const Wide scaled = (Wide)next_clock_ * machine::kTimerInputHz;
        elapsed_ = uint64_t(scaled / kChipClockHz);
        remainder_ = uint32_t(scaled % kChipClockHz);
        due_time_ = origin_ + elapsed_ + 1;
    }

    // Marks every frame due before an access at 'now' as produced and
    // returns their number. An access usually comes within a frame or two
    // of the last one: those frames are stepped through one by one, with
    // the remainder of the division kept, instead of dividing in 128 bits.
    uint64_t claim(machine::Ticks now) {
        if (now < due_time_) return 0;
        constexpr uint64_t kStepwise = 4;
        const uint64_t step = uint64_t(kClocksPerVoice) * voices_ * machine::kTimerInputHz;
        for (uint64_t n = 1; n <= kStepwise; ++n) {
            next_clock_ += uint64_t(kClocksPerVoice) * voices_;
            const uint64_t sum = remainder_ + step;
            elapsed_ += sum / kChipClockHz;
            remainder_ = uint32_t(sum % kChipClockHz);
            due_time_ = origin_ + elapsed_ + 1;
            if (now < due_time_) return n;
        }
        const uint64_t rest = frames_due(now);
        advance(rest);
        return kStepwise + rest;
    }

  private:
    machine::Ticks origin_;
    uint64_t next_clock_ = 0;
    uint32_t voices_ = 14;
    // next_clock_ * 1193182 = elapsed_ * 9878400 + remainder_
    uint64_t elapsed_ = 0;
    uint32_t remainder_ = 0;
    machine::Ticks due_time_;  // frame 0, at clock 0, is in the past of every t after the origin
};

}  // namespace vek::card
