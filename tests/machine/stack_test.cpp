// The stack pointer and stack switches: the engine's private tick stack is
// checked for overflow this way.
#include <algorithm>
#include <string>
#include <vector>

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

// push_zeros32 / drop32 leave what that many single pushes and pops leave:
// the stack's bytes, its pointer, the deepest use and, where one of them
// faults, the same fault after the same words.
TEST(StackBulk, PushesAndDropsInOneStepAreThoseOfSingleOnes) {
    struct Case {
        const char* name;
        uint32_t room;   // words between the stack pointer and the floor
        uint32_t push;   // words pushed
        uint32_t drop;   // words dropped afterwards (2 were on the stack before)
    };
    const Case cases[] = {
        {"room to spare", 40, 32, 34}, {"down to the floor", 32, 32, 34},
        {"one word past the floor", 31, 32, 0}, {"none", 8, 0, 2},
        {"one word above the top", 40, 8, 11},
    };
    struct Seen {
        std::string fault;
        uint32_t esp, depth;
        std::vector<uint8_t> bytes;
    };
    const auto run = [](const Case& c, bool bulk) {
        Machine m(scripted_config());
        const uint32_t block = m.dos().malloc(4096);
        std::fill_n(m.mem().at(block, 4096), 4096, uint8_t(0xAB));
        const uint32_t top = block + 2048;
        m.switch_stack(m.flat_data_selector(), top, top - 8 - 4 * c.room);
        m.push32(7);
        m.push32(9);
        Seen seen;
        try {
            if (bulk) m.push_zeros32(c.push);
            else for (uint32_t i = 0; i < c.push; ++i) m.push32(0);
            if (bulk) m.drop32(c.drop);
            else for (uint32_t i = 0; i < c.drop; ++i) m.pop32();
        } catch (const MachineFault& fault) {
            seen.fault = fault.what();
        }
        seen.esp = m.esp();
        seen.depth = m.max_switched_stack_depth();
        seen.bytes.assign(m.mem().at(block, 4096), m.mem().at(block, 4096) + 4096);
        return seen;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Seen single = run(c, false);
        const Seen bulk = run(c, true);
        EXPECT_EQ(bulk.fault, single.fault);
        EXPECT_EQ(bulk.esp, single.esp);
        EXPECT_EQ(bulk.depth, single.depth);
        EXPECT_TRUE(bulk.bytes == single.bytes);
    }
    EXPECT_NE(run(cases[2], true).fault.find("stack overflow"), std::string::npos);
    EXPECT_NE(run(cases[4], true).fault.find("stack underflow"), std::string::npos);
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
