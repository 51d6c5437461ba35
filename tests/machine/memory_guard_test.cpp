// Guarded memory (the fuzzing and sanitizer builds): while a guard is set,
// only its open ranges can be reached.
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "machine/memory.h"

namespace vek::machine {
namespace {

#if VEK_GUARDED_MEMORY
TEST(MemoryGuard, OnlyWholeAccessesInsideAnOpenRangePass) {
    Memory mem(16u << 20);
    // 0x3000 lies in neither open range, so this value has to be written before the guard is set.
    // The read after clear_guard then shows that the guard left it intact.
    mem.w32(0x3000, 7);
    mem.set_guard({{0x1000, 0x2000}, {0x5000, 0x5010}});
    EXPECT_NO_THROW(mem.w32(0x1000, 1));
    EXPECT_NO_THROW(mem.w32(0x1FFC, 2));
    EXPECT_NO_THROW((void)mem.at(0x5000, 0x10));
    struct Case {
        uint32_t address, length;
    };
    // A range excludes its end, and an access must fit in it whole: four bytes at 0x1FFE would end
    // at 0x2002, past 0x2000, and 0x11 bytes at 0x5000 run one byte past 0x5010.
    for (const Case c : {Case{0x0FFF, 1}, Case{0x1FFE, 4}, Case{0x2000, 1}, Case{0x3000, 4}, Case{0x4FFF, 2},
                         Case{0x5000, 0x11}}) {
        SCOPED_TRACE(c.address);
        try {
            (void)mem.at(c.address, c.length);
            ADD_FAILURE() << "no fault";
        } catch (const MachineFault& fault) {
            EXPECT_NE(std::string(fault.what()).find("guarded range"), std::string::npos) << fault.what();
        }
    }
    mem.clear_guard();
    EXPECT_EQ(mem.r32(0x3000), 7u);
    EXPECT_EQ(mem.r32(0x1FFC), 2u);
}

TEST(MemoryGuard, AnAccessPastTheEndIsStillOutsideMemory) {
    Memory mem(16u << 20);
    // This guard opens all 16 MiB, so only the size of the memory can refuse the access below,
    // which ends two bytes past it.
    mem.set_guard({{0, 16u << 20}});
    EXPECT_NO_THROW((void)mem.at((16u << 20) - 4, 4));
    try {
        (void)mem.at((16u << 20) - 2, 4);
        ADD_FAILURE() << "no fault";
    } catch (const MachineFault& fault) {
        EXPECT_NE(std::string(fault.what()).find("outside memory"), std::string::npos) << fault.what();
    }
}
#else
TEST(MemoryGuard, OnlyInTheBuildsThatLookForFaults) { GTEST_SKIP() << "this build has no memory guards"; }
#endif

}  // namespace
}  // namespace vek::machine
