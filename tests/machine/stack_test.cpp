// The stack pointer and stack switches: the engine's private tick stack is
// checked for overflow this way.
#include "machine_fixture.h"

namespace vek::machine::testing {
namespace {

using StackTest = MachineTest;

TEST_F(StackTest, PushBelowTheFloorOfASwitchedStackIsAFault) {
    uint32_t block = m.dos().malloc(4096);
    uint32_t top = block + 2048, floor = block + 1024;
    uint16_t ss = m.ss();
    uint32_t esp = m.esp();
    m.switch_stack(m.flat_data_selector(), top, floor);
    for (int i = 0; i < 256; ++i) m.push32(uint32_t(i));
    EXPECT_EQ(m.esp(), floor);
    EXPECT_EQ(m.max_switched_stack_depth(), 1024u);
    try {
        m.push32(0);
        FAIL() << "no fault";
    } catch (const MachineFault& fault) {
        EXPECT_NE(std::string(fault.what()).find("stack overflow"), std::string::npos);
    }
    for (int i = 255; i >= 0; --i) EXPECT_EQ(m.pop32(), uint32_t(i));
    EXPECT_THROW(m.pop32(), MachineFault);  // above the top it was switched to
    m.restore_stack(ss, esp);
    EXPECT_EQ(m.esp(), esp);
    EXPECT_EQ(m.ss(), ss);
}

TEST_F(StackTest, InterruptFramesOnASwitchedStackCountTowardsItsDepth) {
    uint32_t block = m.dos().malloc(4096);
    hook_timer();
    m.switch_stack(m.flat_data_selector(), block + 4096, block + 3072);
    m.push32(1);
    m.halt();  // the timer's frame lands on this stack
    EXPECT_EQ(m.max_switched_stack_depth(), 16u);
    m.pop32();
    EXPECT_EQ(m.max_switched_stack_depth(), 16u);
}

TEST_F(StackTest, RestoreMustReturnToTheStackSwitchedAwayFrom) {
    uint32_t block = m.dos().malloc(4096);
    uint16_t ss = m.ss();
    uint32_t esp = m.esp();
    EXPECT_THROW(m.restore_stack(ss, esp), MachineFault);  // nothing switched
    m.switch_stack(m.flat_data_selector(), block + 4096, block);
    EXPECT_THROW(m.restore_stack(ss, esp - 4), MachineFault);
    EXPECT_THROW(m.switch_stack(0x7777, block + 4096, block), MachineFault);
}

TEST_F(StackTest, ForegroundStackOverflowsToo) {
    EXPECT_THROW(
        for (int i = 0; i < 65536 / 4 + 1; ++i) m.push32(0), MachineFault);
}

}  // namespace
}  // namespace vek::machine::testing
