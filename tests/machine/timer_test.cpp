// The 8254's channel 0 as the engine drives it: mode 2 periods, count 0,
// the latch, and the standard rate at boot.
#include "machine_fixture.h"

namespace vek::machine::testing {
namespace {

using TimerTest = MachineTest;

TEST_F(TimerTest, InterruptsComeEveryPeriodFromTheWriteOfTheFullCount) {
    struct Case {
        uint32_t written;  // as the two bytes give it
        uint32_t period;
    };
    for (Case c : {Case{100, 100}, Case{23868, 23868}, Case{0, 65536}, Case{65535, 65535}}) {
        SCOPED_TRACE(c.written);
        times.clear();
        hook_timer();
        m.cli();
        program_timer(c.written);
        Ticks started = m.now() - 1;  // the high byte's bus cycle
        for (int i = 0; i < 4; ++i) m.halt();
        ASSERT_EQ(times.size(), 4u);
        EXPECT_EQ(times[0], started + c.period);
        for (size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], c.period);
    }
}

TEST_F(TimerTest, RunsAtTheStandardRateFromBoot) {
    hook_timer();
    m.halt();
    m.halt();
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0], 65536u);
    EXPECT_EQ(times[1], 2 * 65536u);
    EXPECT_EQ(m.pit().period(), 65536u);
}

TEST_F(TimerTest, LatchHoldsTheCountUntilBothBytesAreRead) {
    m.cli();
    program_timer(1000);
    Ticks started = m.now() - 1;
    m.spend(300);
    m.out8(kPitControlPort, 0x00);
    Ticks latched_at = m.now() - 1;
    m.spend(200);
    m.out8(kPitControlPort, 0x00);  // a second latch while one is held changes nothing
    uint8_t low = m.in8(kPitChannel0Port);
    m.spend(50);
    uint8_t high = m.in8(kPitChannel0Port);
    EXPECT_EQ(uint32_t(low | high << 8), 1000 - (latched_at - started));
    // The next latch sees the counter as it is now.
    Ticks now = m.now();
    uint16_t next = latched_count();
    EXPECT_EQ(next, uint16_t(1000 - (now - started) % 1000));
}

TEST_F(TimerTest, CountZeroReadsAs65536JustAfterLoading) {
    m.cli();
    program_timer(0);
    // Latched on the next cycle: one clock into the period.
    EXPECT_EQ(latched_count(), 0xFFFF);
    m.spend(65536 - 5);  // the latch then falls on the period's last clock
    EXPECT_EQ(latched_count(), 1);
}

TEST_F(TimerTest, ControlWordStopsTheChannelUntilTheCountIsComplete) {
    hook_timer();
    m.cli();
    m.out8(kPitControlPort, 0x34);
    m.out8(kPitChannel0Port, 0x10);  // low byte only
    m.spend(200000);
    m.sti();
    EXPECT_TRUE(times.empty());
    EXPECT_FALSE(m.pit().counting());
    m.cli();
    m.out8(kPitChannel0Port, 0x00);  // high byte: 16 clocks from here
    Ticks started = m.now() - 1;
    m.halt();
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times[0], started + 16);
}

TEST_F(TimerTest, CountWithoutControlWordTakesOverAtTheEndOfThePeriod) {
    hook_timer();
    m.cli();
    program_timer(1000);
    Ticks started = m.now() - 1;
    m.spend(100);
    m.out8(kPitChannel0Port, uint8_t(300));
    m.out8(kPitChannel0Port, uint8_t(300 >> 8));
    m.halt();
    m.halt();
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0], started + 1000);
    EXPECT_EQ(times[1], started + 1300);
}

TEST_F(TimerTest, MissedPeriodsRaiseOneRequest) {
    hook_timer();
    m.cli();
    program_timer(1000);
    m.spend(10500);
    EXPECT_TRUE(times.empty());
    m.sti();  // ten periods passed with interrupts off: one request latched
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times[0], m.now() - 1);  // delivered at the sti, before its EOI cycle
}

}  // namespace
}  // namespace vek::machine::testing
