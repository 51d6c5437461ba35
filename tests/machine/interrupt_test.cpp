// Interrupt delivery: at the time the interrupt fell due, blocked while in
// service until the EOI, masked, nested when a handler enables interrupts,
// and the frame that delivery and iret push and pop.
#include "machine_fixture.h"

namespace vek::machine::testing {
namespace {

using InterruptTest = MachineTest;

TEST_F(InterruptTest, SpendDeliversEachInterruptAtTheTimeItFellDue) {
    hook_timer();
    m.cli();
    program_timer(1000);
    Ticks started = m.now() - 1;
    m.sti();
    Ticks before = m.now();
    m.spend(5500);
    ASSERT_EQ(times.size(), 5u);
    for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], started + 1000 * (i + 1));
    // The foreground's own 5500 clocks, plus one EOI cycle per handler.
    EXPECT_EQ(m.now(), before + 5500 + 5);
}

TEST_F(InterruptTest, BusAccessesDeliverRightAfterTheCycleInWhichTheyFellDue) {
    hook_timer();
    m.cli();
    program_timer(50);
    Ticks started = m.now() - 1;
    m.sti();
    while (times.empty()) m.in8(0x300);  // a busy-wait on a port
    EXPECT_EQ(times[0], started + 50);
}

TEST_F(InterruptTest, InServiceBlocksFurtherRequestsUntilTheEndOfInterrupt) {
    hook_timer(/*send_eoi=*/false);
    m.cli();
    program_timer(1000);
    m.sti();
    m.spend(3500);
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(m.pic().in_service() & 1, 1);
    EXPECT_EQ(m.pic().request() & 1, 1);  // a later period is waiting
    Ticks eoi_at = m.now();
    m.out8(kPicCommandPort, kPicNonSpecificEoi);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[1], eoi_at + 1);  // delivered right after the EOI's cycle
}

TEST_F(InterruptTest, MaskedIrqIsNotDeliveredAndHaltWithoutASourceIsAFault) {
    hook_timer();
    m.out8(kPicDataPort, 0xFF);
    m.spend(200000);
    EXPECT_TRUE(times.empty());
    EXPECT_THROW(m.halt(), MachineFault);
    m.out8(kPicDataPort, 0xFE);  // the request latched meanwhile comes at once
    EXPECT_EQ(times.size(), 1u);
}

TEST_F(InterruptTest, HaltWithTheTimerStoppedIsAFault) {
    m.out8(kPitControlPort, 0x34);  // no count follows: the channel waits
    EXPECT_THROW(m.halt(), MachineFault);
}

TEST_F(InterruptTest, HandlerThatEnablesInterruptsIsInterruptedAgain) {
    // Like the engine's tick: EOI, then interrupts on for a long piece of work.
    int depth = 0, deepest = 0, runs = 0;
    bool enable = true;
    uint32_t code = m.register_code([&] {
        ++runs;
        deepest = std::max(deepest, ++depth);
        m.out8(kPicCommandPort, kPicNonSpecificEoi);
        if (depth == 1 && runs == 1) {
            if (enable) m.sti();
            m.spend(2500);
            m.cli();
        }
        --depth;
    });
    m.set_vector(8, FarPtr{m.flat_code_selector(), code});
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        enable = on;
        runs = deepest = 0;
        m.cli();
        program_timer(1000);
        m.halt();
        // Two periods end during the 2500 clocks: nested when enabled, else
        // one request waits and comes right after the iret.
        EXPECT_EQ(deepest, on ? 2 : 1);
        EXPECT_EQ(runs, on ? 3 : 2);
    }
}

TEST_F(InterruptTest, DeliveryPushesFlagsCodeSelectorAndReturnAddressAndIretPopsThem) {
    uint32_t esp_before = m.esp();
    uint32_t seen_esp = 0, seen_flags = 0, seen_cs = 0;
    bool if_inside = true;
    uint32_t code = m.register_code([&] {
        seen_esp = m.esp();
        seen_cs = m.mem().r32(m.esp() + 4);
        seen_flags = m.mem().r32(m.esp() + 8);
        if_inside = m.interrupts_enabled();
        m.out8(kPicCommandPort, kPicNonSpecificEoi);
    });
    m.set_vector(8, FarPtr{m.flat_code_selector(), code});
    m.halt();
    EXPECT_EQ(seen_esp, esp_before - 12);
    EXPECT_EQ(seen_cs, m.flat_code_selector());
    EXPECT_EQ(seen_flags & 0x200, 0x200u);
    EXPECT_FALSE(if_inside);
    EXPECT_EQ(m.esp(), esp_before);
    EXPECT_TRUE(m.interrupts_enabled());
}

TEST_F(InterruptTest, HandlerThatLeavesItsStackUnbalancedFaultsAtIret) {
    uint32_t code = m.register_code([&] {
        m.push32(0x1234);
        m.out8(kPicCommandPort, kPicNonSpecificEoi);
    });
    m.set_vector(8, FarPtr{m.flat_code_selector(), code});
    EXPECT_THROW(m.halt(), MachineFault);
}

TEST_F(InterruptTest, CallAsInterruptIsARealCallThroughTheTable) {
    // Chaining to the BIOS's handler the way a hooked handler does.
    FarPtr bios = m.vector(8);
    int chained = 0;
    uint32_t code = m.register_code([&] {
        ++chained;
        uint32_t esp = m.esp();
        m.call_as_interrupt(bios);  // counts the tick and sends the EOI
        EXPECT_EQ(m.esp(), esp);
        EXPECT_FALSE(m.interrupts_enabled());
    });
    m.set_vector(8, FarPtr{m.flat_code_selector(), code});
    for (int i = 0; i < 3; ++i) m.halt();
    EXPECT_EQ(chained, 3);
    EXPECT_EQ(m.mem().r32(0x46C), 3u);

    for (FarPtr nowhere : {FarPtr{m.flat_code_selector(), 0x12345}, FarPtr{m.flat_code_selector(), code + 4},
                           FarPtr{m.flat_data_selector(), code}, FarPtr{0, 0}}) {
        SCOPED_TRACE(nowhere.offset);
        EXPECT_THROW(m.call_as_interrupt(nowhere), MachineFault);
    }
}

TEST_F(InterruptTest, RestoreFlagsSetsTheInterruptFlagAndDeliversWhatWaits) {
    hook_timer();
    m.cli();
    uint32_t saved_off = m.save_flags();
    EXPECT_EQ(saved_off & 0x200, 0u);
    m.sti();
    uint32_t saved_on = m.save_flags();
    EXPECT_EQ(saved_on & 0x200, 0x200u);
    m.cli();
    m.spend(70000);  // the boot period has ended
    EXPECT_TRUE(times.empty());
    m.restore_flags(saved_off);
    EXPECT_TRUE(times.empty());
    m.restore_flags(saved_on);
    EXPECT_EQ(times.size(), 1u);
}

}  // namespace
}  // namespace vek::machine::testing
