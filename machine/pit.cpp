/*
 * Computes the timer's counter and its next interrupt from the clock value passed in, by the time
 * elapsed since the period chain began. A control word stops the channel. A completed count write
 * then starts it, or, while a periodic mode is running, waits until advance_to() crosses the end
 * of the period.
 */
#include "machine/pit.h"

#include "machine/pic.h"

namespace vek::machine {

void Pit::boot(uint32_t count, Ticks now) {
    mode_ = 2;
    access_ = kLowHigh;
    load_count(count, now);
}

void Pit::load_count(uint32_t count, Ticks now) {
    count_ = count;
    pending_count_ = 0;
    start_ = now;
    counting_ = true;
    next_terminal_count_ = now + count;
}

void Pit::advance_to(Ticks now) {
    if (now < next_terminal_count_) return;
    pic_.raise(kPitIrq);
    if (!periodic()) {
        // One-shot: the counter wraps on and raises nothing more.
        next_terminal_count_ = kNever;
        return;
    }
    if (pending_count_) {
        // The new chain starts at the terminal count that passed, not at 'now', so a late call
        // does not shift later periods.
        start_ = next_terminal_count_;
        count_ = pending_count_;
        pending_count_ = 0;
    }
    // With start 0, count 100 and now 250, two periods have passed and the next terminal count is
    // 300.
    Ticks periods = (now - start_) / count_;
    next_terminal_count_ = start_ + (periods + 1) * count_;
}

uint16_t Pit::current_count(Ticks now) {
    // Catching up first lets a pending count that is due take over before the value is computed;
    // this may raise IRQ 0.
    advance_to(now);
    if (!counting_) return frozen_count_;
    Ticks elapsed = now - start_;
    if (periodic()) return uint16_t(count_ - elapsed % count_);
    // One-shot modes count down through zero and wrap at 16 bits.
    return uint16_t(count_ - elapsed);
}

void Pit::control_word(uint8_t value, Ticks now) {
    if ((value & 0xC0) != 0x00) return;  // channels 1, 2 and read-back: not modelled
    auto access = uint8_t((value >> 4) & 3);
    if (access == kLatch) {
        // A second latch command before the first value has been read keeps the older value.
        if (!latched_) {
            latch_ = current_count(now);
            latched_ = true;
            read_high_next_ = false;
        }
        return;
    }
    // Must come before the mode and counting_ change, as the value depends on both.
    frozen_count_ = current_count(now);
    access_ = access;
    mode_ = uint8_t((value >> 1) & 7);
    if (mode_ >= 6) mode_ -= 4;  // 6 and 7 are aliases of 2 and 3
    counting_ = false;
    pending_count_ = 0;
    next_terminal_count_ = kNever;
    write_high_next_ = false;
    read_high_next_ = false;
    latched_ = false;
}

void Pit::write_count(uint8_t value, Ticks now) {
    uint32_t count;
    if (access_ == kLowHigh) {
        if (!write_high_next_) {
            written_low_ = value;
            write_high_next_ = true;
            return;
        }
        write_high_next_ = false;
        count = uint32_t(written_low_) | uint32_t(value) << 8;
    } else if (access_ == kLowOnly) {
        count = value;
    } else {
        count = uint32_t(value) << 8;
    }
    // This also keeps count_ nonzero for the divisions by it.
    if (count == 0) count = 65536;
    if (counting_ && periodic()) {
        // Settles periods already over, so the new count waits for the end of the one running now.
        advance_to(now);
        pending_count_ = count;
    } else {
        load_count(count, now);
    }
}

uint8_t Pit::read_count(Ticks now) {
    uint16_t value;
    if (latched_) {
        value = latch_;
    } else {
        value = current_count(now);
    }
    bool high;
    bool done;
    if (access_ == kLowHigh) {
        high = read_high_next_;
        read_high_next_ = !read_high_next_;
        done = high;
    } else {
        high = access_ == kHighOnly;
        done = true;
    }
    if (done) latched_ = false;  // a latch holds until its bytes are read
    return high ? uint8_t(value >> 8) : uint8_t(value);
}

uint8_t Pit::in8(uint16_t port, Ticks now) {
    if (port == kPitChannel0Port) return read_count(now);
    return 0xFF;
}

void Pit::out8(uint16_t port, uint8_t value, Ticks now) {
    if (port == kPitControlPort) {
        control_word(value, now);
    } else if (port == kPitChannel0Port) {
        write_count(value, now);
    }
}

}  // namespace vek::machine
