// The timer interrupt scheduler on the virtual PC's timer, interrupt
// controller and vector services: interval sequences, the previous handler's
// rate, the elapsed-time reading, hooking and unhooking.
#include "engine_fixture.h"
#include "machine/pit.h"

namespace vek::engine::testing {
namespace {

// Starts the engine on the virtual PC at several tempos and longest timer intervals, halts until
// its handler has run, and compares the state block with the timer chip, the interrupt vector and
// the BIOS tick count. start() loads and starts a song and takes the baselines for later
// differences, so it has to come before next_interrupt(), which returns one snapshot per engine
// interrupt. Loops over the case table or the hooking modes end each round with player_stop(), so
// that the next round finds the previous handler back in place.
constexpr uint32_t kBiosTickCount = 0x46C;
constexpr uint8_t kTimerVector = 8;

// One timer interrupt as the test sees it afterwards.
struct Interrupt {
    // The count programmed for the interval that begins with this interrupt, not for the one that
    // has just ended.
    uint32_t pit_count;
    bool tick;
    uint32_t time_counter;
    machine::Ticks at;
};

class TimerTest : public EngineTest {
  protected:
    void start(uint8_t tempo, uint32_t max_pit_count, uint8_t mode = kTimerDos) {
        format::ModuleSpec spec = marked_song(1, 4);
        spec.tempo = tempo;
        spec.speed = 255;  // tick then counts every tick run, 0, 1, 2, ...
        ASSERT_EQ(load(spec, mode, max_pit_count), 1u);
        engine.player_start(0);
        // Both baselines are read after player_start(), so later differences cover only the time
        // since the handler was installed.
        bios_base = machine.mem().r32(kBiosTickCount);
        install_time = s().time_counter;
    }
    // Waits for the next interrupt that reaches the engine's handler.
    Interrupt next_interrupt() {
        // A changed time_counter proves that the engine's handler ran; after any other wake-up the
        // loop halts again. With no engine handler hooked the value stays put and the loop would
        // not end, so tests of the unhooked timer call halt() themselves.
        const uint32_t before = s().time_counter;
        const uint8_t tick = s().tick;
        do machine.halt();
        while (s().time_counter == before);
        // Testing for inequality also catches the first tick, where the counter wraps from 254 to
        // 0.
        return {s().pit_count, s().tick != tick, s().time_counter, machine.now()};
    }
    uint32_t bios_ticks() { return machine.mem().r32(kBiosTickCount) - bios_base; }

    uint32_t bios_base = 0;
    uint32_t install_time = 0;
};

struct IntervalCase {
    uint8_t tempo;
    uint32_t max_pit_count;
    // The counts add up to one tick period: 2983615 / 32 = 93237 = 65536 + 27701 for tempo 32.
    std::vector<uint32_t> cycle;  // pit_count after each interrupt, repeating
    uint32_t ticks_every;         // interrupts per tick
};

const IntervalCase kIntervalCases[] = {
    {125, 65536, {23868}, 1},
    {32, 65536, {65536, 27701}, 2},
    {125, 10000, {10000, 10000, 3868}, 3},
    {45, 65536, {65536, 766}, 2},  // 66302 counts: just over one interval
    {46, 65536, {64861}, 1},
    {125, 11934, {11934, 11934}, 2},  // the period is exactly two longest intervals
};

TEST_F(TimerTest, IntervalsReachEveryTickExactly) {
    for (const IntervalCase& c : kIntervalCases) {
        SCOPED_TRACE(::testing::Message() << "tempo " << int(c.tempo) << ", longest " << c.max_pit_count);
        start(c.tempo, c.max_pit_count);
        // The division drops the fraction: tempo 125 gives 23868, not 23868.92.
        EXPECT_EQ(value(s().tick_period), 2983615u / c.tempo);
        machine::Ticks previous_at = machine.now();
        uint32_t previous_count = 65536;  // install_timer's first interval
        for (uint32_t i = 0; i < 30; ++i) {
            const Interrupt irq = next_interrupt();
            EXPECT_EQ(irq.pit_count, c.cycle[i % c.cycle.size()]) << "interrupt " << i;
            // The tick runs on the first interrupt of each cycle, which also programs the first
            // part of the next period. With 10000 as the longest interval, interrupts 0, 3, 6 and
            // so on run ticks.
            EXPECT_EQ(irq.tick, i % c.ticks_every == 0) << "interrupt " << i;
            EXPECT_EQ(machine.pit().period(), irq.pit_count) << "interrupt " << i;
            // The interval just ended ran its programmed count, plus the
            // few bus cycles the handler takes to program the timer.
            EXPECT_GE(irq.at - previous_at, previous_count) << "interrupt " << i;
            EXPECT_LT(irq.at - previous_at, previous_count + 64) << "interrupt " << i;
            previous_at = irq.at;
            previous_count = irq.pit_count;
        }
        EXPECT_EQ(value(s().in_tick), 0u);
        engine.player_stop();
    }
}

TEST_F(TimerTest, PreviousHandlerRunsOncePer65536Counts) {
    for (const IntervalCase& c : kIntervalCases) {
        SCOPED_TRACE(::testing::Message() << "tempo " << int(c.tempo) << ", longest " << c.max_pit_count);
        start(c.tempo, c.max_pit_count);
        for (uint32_t i = 0; i < 80; ++i) {
            const Interrupt irq = next_interrupt();
            const uint32_t elapsed = irq.time_counter - install_time;
            // The previous handler must be called whenever the accumulated counts pass 65536. At
            // tempo 125 with the longest interval of 65536, the first four interrupts come at
            // 65536, 89404, 113272 and 137140 counts: one call at the first, none at the next two,
            // a second call at the fourth, which leaves 6068 in the accumulator. No interval
            // exceeds 65536, so one interrupt never owes two calls.
            ASSERT_EQ(bios_ticks(), elapsed / 65536) << "interrupt " << i;
            EXPECT_EQ(value(s().bios_accumulator), elapsed % 65536) << "interrupt " << i;
        }
        engine.player_stop();
    }
}

TEST_F(TimerTest, ShorterLongestIntervalKeepsTheSameTicksAndTime) {
    std::vector<std::vector<uint32_t>> tick_times;
    // A period of 23868 takes one interrupt, three, or 24 (23 of 1000 and one of 868). The times
    // compared are sums of programmed counts, so they can match exactly however the period is
    // split.
    for (uint32_t longest : {65536u, 10000u, 1000u}) {
        start(125, longest);
        std::vector<uint32_t> times;
        while (times.size() < 12) {
            const Interrupt irq = next_interrupt();
            if (irq.tick) times.push_back(irq.time_counter);
        }
        tick_times.push_back(times);
        engine.player_stop();
    }
    EXPECT_EQ(tick_times[1], tick_times[0]);
    EXPECT_EQ(tick_times[2], tick_times[0]);
    EXPECT_EQ(tick_times[0][1] - tick_times[0][0], 23868u);
}

TEST_F(TimerTest, ElapsedTimeIsNegativeUntilTheSecondTick) {
    for (const IntervalCase& c : kIntervalCases) {
        SCOPED_TRACE(::testing::Message() << "tempo " << int(c.tempo) << ", longest " << c.max_pit_count);
        start(c.tempo, c.max_pit_count);
        const int32_t period = int32_t(s().tick_period);
        const int32_t at_start = int32_t(engine.player_get_time());
        // The clock starts one first interval plus one period before zero: -(65536 + 23868) =
        // -89404 at tempo 125. The 64 counts of slack cover the time that passes before the
        // reading.
        EXPECT_GE(at_start, -(65536 + period));
        EXPECT_LT(at_start, -(65536 + period) + 64);

        Interrupt irq = next_interrupt();
        ASSERT_TRUE(irq.tick);
        EXPECT_EQ(int32_t(irq.time_counter), -period) << "the first tick";
        const int32_t after_first = int32_t(engine.player_get_time());
        EXPECT_GE(after_first, -period);
        EXPECT_LT(after_first, -period + 64);

        // Periods split over several intervals have interrupts without a tick in between. At tempo
        // 32 the counter goes from -93237 to -27701 without a tick, then to 0 with the second one.
        do irq = next_interrupt();
        while (!irq.tick);
        EXPECT_EQ(irq.time_counter, 0u) << "the second tick";
        const int32_t after_second = int32_t(engine.player_get_time());
        EXPECT_GE(after_second, 0);
        EXPECT_LT(after_second, 64);

        // Between interrupts the reading follows the running interval.
        machine.spend(1000);
        // 1000 counts are far less than the shortest interval that follows a tick here, 10000, so
        // no interrupt falls between the two readings.
        const int32_t later = int32_t(engine.player_get_time());
        EXPECT_GE(later, after_second + 1000);
        EXPECT_LT(later, after_second + 1064);
        engine.player_stop();
    }
}

TEST_F(TimerTest, ReadingsRestoreTheInterruptFlag) {
    start(125, 65536);
    // Both states are needed: a reading that simply enabled interrupts on its way out would pass
    // with the flag set and fail with it clear.
    for (bool enabled : {true, false}) {
        if (enabled) machine.sti(); else machine.cli();
        engine.player_get_time();
        EXPECT_EQ(machine.interrupts_enabled(), enabled);
        engine.player_get_position();
        EXPECT_EQ(machine.interrupts_enabled(), enabled);
    }
    // The last round left interrupts disabled.
    machine.sti();
    engine.player_stop();
}

TEST_F(TimerTest, EveryHookingMethodInstallsAndRestoresThePreviousHandler) {
    for (uint8_t mode : {kTimerDpmi, kTimerDos, kTimerInt61}) {
        SCOPED_TRACE(::testing::Message() << "timer mode " << int(mode));
        const machine::FarPtr previous = machine.vector(kTimerVector);
        start(125, 65536, mode);
        EXPECT_EQ(machine.vector(kTimerVector), (machine::FarPtr{machine.flat_code_selector(), engine.timer_handler_offset()}));
        EXPECT_EQ(value(s().old_timer_vector.selector), previous.selector);
        EXPECT_EQ(value(s().old_timer_vector.offset), previous.offset);
        EXPECT_EQ(value(s().data_selector), machine.current_ds());
        // At tempo 125 a whole period fits in one interval, so every interrupt runs a tick.
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(next_interrupt().tick);

        engine.player_stop();
        EXPECT_EQ(machine.vector(kTimerVector), previous);
        EXPECT_EQ(machine.pit().period(), 65536u);
        EXPECT_EQ(machine.pit().mode(), 2);
        // The timer runs at its standard rate again, for the previous handler.
        const uint32_t ticks = machine.mem().r32(kBiosTickCount);
        const uint32_t time = s().time_counter;
        // The first halt only lines the clock up with an interrupt; the second then measures one
        // full interval. Each adds one BIOS tick, hence ticks + 2 below.
        machine.halt();
        const machine::Ticks first = machine.now();
        machine.halt();
        EXPECT_EQ(machine.now() - first, 65536u);
        EXPECT_EQ(machine.mem().r32(kBiosTickCount), ticks + 2);
        EXPECT_EQ(value(s().time_counter), time) << "the engine's handler still ran";
    }
}

TEST_F(TimerTest, OtherModeHooksNothing) {
    const machine::FarPtr previous = machine.vector(kTimerVector);
    start(125, 65536, kTimerNone);
    EXPECT_EQ(machine.vector(kTimerVector), previous);
    const uint32_t time = s().time_counter;
    const uint32_t ticks = machine.mem().r32(kBiosTickCount);
    // One BIOS tick per halt shows the timer still at its standard rate.
    for (int i = 0; i < 4; ++i) machine.halt();
    EXPECT_EQ(value(s().time_counter), time);
    // 254 is the starting value, one below the speed of 255; the first tick would have made it 0.
    EXPECT_EQ(s().tick, 254) << "a tick ran";
    EXPECT_EQ(machine.mem().r32(kBiosTickCount), ticks + 4);
    engine.player_stop();
    EXPECT_EQ(machine.vector(kTimerVector), previous);
}

TEST_F(TimerTest, TicksRunOnThePrivateStack) {
    start(125, 10000);
    const uint32_t outer_esp = machine.esp();
    // Twelve interrupts in cycles of three run four ticks, so both kinds of interrupt have to give
    // the stack pointer back unchanged.
    for (int i = 0; i < 12; ++i) next_interrupt();
    EXPECT_EQ(machine.esp(), outer_esp);
    EXPECT_EQ(value(s().in_tick), 0u);
    // The lower bound shows that the switched stack was really used; without it, a tick run on the
    // interrupted program's stack could pass.
    EXPECT_GE(machine.max_switched_stack_depth(), 128u);
    EXPECT_LE(machine.max_switched_stack_depth(), 1024u);
    engine.player_stop();
}

}  // namespace
}  // namespace vek::engine::testing
