// What the song plays put on the bus in front of the card: every access
// goes on to the card at the card's own time, and while the engine is in a
// tick it counts against the tick's bounds (tick_bounds.h). The runs of
// accesses the machine hands to a device in one call (a delay loop's
// unused reads, a busy wait's rounds, an upload's pairs) go on to the card
// whole, so the plays take the same fast paths as the product does.
//
// The card's time follows the machine's, with one change the short play
// asks for: a pause between two accesses longer than one bus cycle (the
// time from one tick to the next, mostly) can be shortened and sped up
// (PauseClock). Accesses one bus cycle apart stay one cycle apart on the
// card, so a run taken in one call ends where the single accesses would.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "card/gus_card.h"
#include "card/gus_registers.h"
#include "fuzz/tick_bounds.h"
#include "machine/clock.h"
#include "machine/machine.h"

namespace vek::fuzz {

// How a pause of more than one bus cycle passes on the card: at most
// `kept` of the machine's clocks of it, each `factor` of the card's. The
// default keeps the machine's time as it is.
struct PauseClock {
    machine::Ticks kept = machine::kNever;
    machine::Ticks factor = 1;
};

class CardFront : public machine::PortDevice {
  public:
    // In front of `card` (whose clock reads `card_now` at the machine's
    // time `now`) on its two windows at `base`.
    CardFront(machine::PortBus& bus, uint16_t base, card::GusCard& card, const TickBounds& bounds,
              machine::Ticks now, machine::Ticks card_now, PauseClock pauses = {})
        : card_(card), bounds_(bounds), pauses_(pauses), last_access_(now), card_now_(card_now) {
        low_ = bus.map(uint16_t(base + card::kLowWindow), card::kWindowSize, this);
        high_ = bus.map(uint16_t(base + card::kHighWindow), card::kWindowSize, this);
    }

    // The engine's in-tick flag, a host view taken once the block is set up.
    void arm(const uint8_t* in_tick) { bounds_.arm(in_tick); }
    // Called when a tick has ended; the next access in a tick begins a new one.
    void tick_ended() { bounds_.tick_ended(); }

    uint8_t in8(uint16_t port, machine::Ticks now) override { return card_.in8(port, single(now)); }
    void out8(uint16_t port, uint8_t value, machine::Ticks now) override { card_.out8(port, value, single(now)); }
    uint16_t in16(uint16_t port, machine::Ticks now) override { return card_.in16(port, single(now)); }
    void out16(uint16_t port, uint16_t value, machine::Ticks now) override {
        card_.out16(port, value, single(now));
    }

    bool in8_repeated(uint16_t port, uint32_t count, machine::Ticks now) override {
        if (count == 0) return true;
        const machine::Ticks first = card_time(now);
        if (!card_.in8_repeated(port, count, first)) return false;
        took_run(now, first, count);
        return true;
    }
    uint64_t repeat_polls(uint16_t select_port, uint8_t value, uint16_t read_port, machine::Ticks now,
                          uint64_t most) override {
        const machine::Ticks first = card_time(now);
        const uint64_t rounds = card_.repeat_polls(select_port, value, read_port, first, most);
        if (rounds != 0) took_run(now, first, 2 * rounds);
        return rounds;
    }
    void out_address_data_run(uint16_t address_port, uint16_t first_value, uint16_t data_port, const uint8_t* bytes,
                              size_t count, machine::Ticks now) override {
        if (count == 0) return;
        const machine::Ticks first = card_time(now);
        card_.out_address_data_run(address_port, first_value, data_port, bytes, count, first);
        took_run(now, first, 2 * count);
    }

  private:
    // The card's time of an access at the machine's time `now`, not yet
    // taken as the last access.
    machine::Ticks card_time(machine::Ticks now) const {
        const machine::Ticks pause = now - last_access_;
        return card_now_ + (pause <= 1 ? pause : std::min(pause, pauses_.kept) * pauses_.factor);
    }
    machine::Ticks single(machine::Ticks now) {
        bounds_.count(now, 1, now);
        card_now_ = card_time(now);
        last_access_ = now;
        return card_now_;
    }
    // `accesses` one bus cycle apart from the machine's `now` (the card's `first`) on.
    void took_run(machine::Ticks now, machine::Ticks first, uint64_t accesses) {
        last_access_ = now + (accesses - 1);
        card_now_ = first + (accesses - 1);
        bounds_.count(now, accesses, last_access_);
    }

    card::GusCard& card_;
    TickBounds bounds_;
    PauseClock pauses_;
    machine::Ticks last_access_;
    machine::Ticks card_now_;
    // Declared last: they unmap before anything else goes.
    machine::PortBus::Handle low_, high_;
};

}  // namespace vek::fuzz
