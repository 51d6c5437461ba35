// A tick that runs longer than a tick period: the timer interrupt that
// arrives meanwhile keeps the time and skips its tick, which is not made up.
#include "engine_fixture.h"

namespace vek::engine::testing {
namespace {

constexpr uint16_t kBusyCardPort = 0x2A0;

// A card whose volume ramps keep running for as many reads of the volume
// control register as the test asks: the voice update waits for them.
class BusyCard : public machine::PortDevice {
  public:
    uint8_t in8(uint16_t port, machine::Ticks) override {
        if (port != kBusyCardPort + 0x105) return 0x00;
        if (selected_ == 0x8D && busy_reads > 0) {
            --busy_reads;
            return 0x00;  // bit 0 clear: a ramp is running
        }
        return 0x01;      // no ramp; the voice reads as stopped
    }
    void out8(uint16_t port, uint8_t value, machine::Ticks) override {
        if (port == kBusyCardPort + 0x103) selected_ = value;
    }
    uint16_t in16(uint16_t, machine::Ticks) override { return 0; }
    void out16(uint16_t, uint16_t, machine::Ticks) override {}

    uint32_t busy_reads = 0;

  private:
    uint8_t selected_ = 0;
};

class TickOverrunTest : public EngineTest {
  protected:
    // Waits for the next interrupt that the engine's handler has seen.
    void next_interrupt() {
        const uint32_t before = s().time_counter;
        do machine.halt();
        while (s().time_counter == before);
    }
};

TEST_F(TickOverrunTest, LongTickDropsTheNextTickButNotTheTime) {
    BusyCard card;
    auto ports = machine.ports().map(kBusyCardPort, 0x108, &card);
    format::ModuleSpec spec = marked_song(1, 4);
    spec.speed = 255;  // tick counts the ticks run
    ASSERT_EQ(load(spec, kTimerDos, 65536, kBusyCardPort), 1u);
    engine.player_start(0);
    const uint32_t period = s().tick_period;  // 23868

    for (int i = 0; i < 3; ++i) next_interrupt();
    ASSERT_EQ(s().tick, 2);
    const uint32_t time = s().time_counter;

    // About 1.3 tick periods of waiting in the next voice update: each
    // poll is two bus cycles.
    card.busy_reads = period * 2 / 3;
    next_interrupt();
    EXPECT_EQ(card.busy_reads, 0u) << "the voice update did not wait for the ramps";
    // The interrupt that came during the tick added its interval and
    // skipped its tick.
    EXPECT_EQ(value(s().time_counter), time + 2 * period);
    EXPECT_EQ(s().tick, 3);
    EXPECT_EQ(value(s().in_tick), 0u);
    const uint32_t reading = engine.player_get_time();
    EXPECT_GE(reading - (time + 2 * period), period / 4) << "the time reading lost the long tick";

    next_interrupt();
    EXPECT_EQ(value(s().time_counter), time + 3 * period);
    EXPECT_EQ(s().tick, 4) << "the dropped tick was made up";
    EXPECT_LE(machine.max_switched_stack_depth(), 1024u);
    engine.player_stop();
}

}  // namespace
}  // namespace vek::engine::testing
