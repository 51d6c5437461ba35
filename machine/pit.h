// The 8254 programmable interval timer, channel 0 (ports 40h-43h).
//
// Channel 0 drives IRQ 0. Its state is computed from the virtual clock, never
// counted clock by clock: a period chain starts at 'start_' with 'count_'
// clocks per period, and the next terminal count is kept for the machine to
// compare against.
//
//   port 43h, control word:  bits 7-6 channel (00 = 0; others not modelled)
//                            bits 5-4 access: 00 latch, 01 low, 10 high, 11 low then high
//                            bits 3-1 mode: 2 and 3 periodic (counts read as in
//                                     mode 2), the others one-shot
//                            bit 0 BCD (not modelled: always binary)
//   port 40h:                count writes (count 0 = 65536) and count reads
//
// A control word stops the channel until its full count is written; the
// count then starts at once. A count written later without a control word
// takes over at the end of the running period (periodic modes).
#pragma once

#include <cstdint>

#include "machine/clock.h"
#include "machine/port_bus.h"

namespace vek::machine {

class Pic;

inline constexpr uint16_t kPitChannel0Port = 0x40;
inline constexpr uint16_t kPitControlPort = 0x43;
inline constexpr uint8_t kPitIrq = 0;
// The BIOS's standard period: 65536 clocks, about 18.2 interrupts a second.
inline constexpr uint32_t kPitStandardCount = 65536;

class Pit : public PortDevice {
  public:
    explicit Pit(Pic& pic) : pic_(pic) {}

    // Starts channel 0 in mode 2 with the given count, as the BIOS does at boot.
    void boot(uint32_t count, Ticks now);

    // Time of the next terminal count (IRQ 0), or kNever when stopped.
    Ticks next_event() const { return next_terminal_count_; }
    // Raises IRQ 0 if a terminal count has passed by 'now' (one request
    // however many periods passed, as the edge-triggered line latches once)
    // and moves on to the next one.
    void advance_to(Ticks now);

    // The count of the period now running, 1..65536.
    uint32_t period() const { return count_; }
    bool counting() const { return counting_; }
    uint8_t mode() const { return mode_; }
    // What the counter holds at 'now' (65536 reads as 0).
    uint16_t current_count(Ticks now);

    uint8_t in8(uint16_t port, Ticks now) override;
    void out8(uint16_t port, uint8_t value, Ticks now) override;

  private:
    enum Access : uint8_t { kLatch = 0, kLowOnly = 1, kHighOnly = 2, kLowHigh = 3 };

    bool periodic() const { return mode_ == 2 || mode_ == 3; }
    void control_word(uint8_t value, Ticks now);
    void write_count(uint8_t value, Ticks now);
    void load_count(uint32_t count, Ticks now);
    uint8_t read_count(Ticks now);

    Pic& pic_;
    uint8_t mode_ = 2;
    uint8_t access_ = kLowHigh;
    bool counting_ = false;
    Ticks start_ = 0;                    // start of the current period chain
    uint32_t count_ = kPitStandardCount; // clocks per period
    uint32_t pending_count_ = 0;         // 0: none; else takes over at the next terminal count
    Ticks next_terminal_count_ = kNever;
    uint16_t frozen_count_ = 0;          // what reads give while stopped

    bool write_high_next_ = false;       // low/high write flip-flop
    uint8_t written_low_ = 0;
    bool read_high_next_ = false;        // low/high read flip-flop
    bool latched_ = false;
    uint16_t latch_ = 0;
};

}  // namespace vek::machine
