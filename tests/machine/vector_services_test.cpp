// The three vector services (DOS, DPMI, INT 61h) on the one protected-mode
// vector table, and DPMI's segment base function.
#include "machine_fixture.h"

#include "machine/memory_layout.h"

namespace vek::machine::testing {
namespace {

using VectorServicesTest = MachineTest;

// One way to set and read a vector. The members are plain function pointers, so the lambdas in the
// table cannot capture anything and get the machine as an argument.
struct VectorService {
    const char* name;
    void (*set)(Machine&, uint8_t vector, FarPtr);
    FarPtr (*get)(Machine&, uint8_t vector);
};

// INT 61h addresses IRQs: vector 8 is IRQ 0, 70h is IRQ 8.
uint16_t irq_of(uint8_t vector) { return vector >= 0x70 ? uint16_t(vector - 0x70 + 8) : uint16_t(vector - 8); }

// The order matters to HookedTimerVectorIsWhereIrq0IsDelivered, which takes the DOS entry by its
// index 0.
const VectorService kServices[] = {
    {"DOS 25h/35h",
     [](Machine& m, uint8_t v, FarPtr p) {
         Regs r;
         // The function number goes in AH and the vector in AL: for vector 8 EAX is 0x2508.
         r.eax = 0x2500u | v;
         r.ds = p.selector;
         r.edx = p.offset;
         m.int86(0x21, r);
         EXPECT_FALSE(r.carry);
     },
     [](Machine& m, uint8_t v) {
         Regs r;
         r.eax = 0x3500u | v;
         m.int86(0x21, r);
         EXPECT_FALSE(r.carry);
         // DOS answers in ES:EBX, while the two services below answer in CX:EDX.
         return FarPtr{r.es, r.ebx};
     }},
    {"DPMI 0205h/0204h",
     [](Machine& m, uint8_t v, FarPtr p) {
         Regs r;
         r.eax = 0x0205;
         r.ebx = v;
         r.ecx = p.selector;
         r.edx = p.offset;
         m.int86(0x31, r);
         EXPECT_FALSE(r.carry);
     },
     [](Machine& m, uint8_t v) {
         Regs r;
         r.eax = 0x0204;
         r.ebx = v;
         m.int86(0x31, r);
         EXPECT_FALSE(r.carry);
         return FarPtr{uint16_t(r.ecx), r.edx};
     }},
    {"INT 61h 4Bh/4Ah",
     [](Machine& m, uint8_t v, FarPtr p) {
         Regs r;
         r.eax = 0x4B00;
         // This service takes an IRQ number instead of a vector, so vector 0x0D is passed as 5 and
         // 0x70 as 8.
         r.ebx = irq_of(v);
         r.ecx = p.selector;
         r.edx = p.offset;
         m.int86(0x61, r);
         EXPECT_FALSE(r.carry);
     },
     [](Machine& m, uint8_t v) {
         Regs r;
         r.eax = 0x4A00;
         r.ebx = irq_of(v);
         m.int86(0x61, r);
         EXPECT_FALSE(r.carry);
         return FarPtr{uint16_t(r.ecx), r.edx};
     }},
};

// Pairs each setter with each getter, its own included, on two vectors of the first interrupt
// controller and one of the second. A service that kept a table of its own would fail as soon as
// another one reads.
TEST_F(VectorServicesTest, EveryServiceSeesWhatAnyOtherSet) {
    uint32_t handler = m.register_code([this] { m.out8(kPicCommandPort, kPicNonSpecificEoi); });
    FarPtr mine{m.flat_code_selector(), handler};
    for (const VectorService& setter : kServices) {
        for (uint8_t vector : {uint8_t(0x08), uint8_t(0x0D), uint8_t(0x70)}) {
            FarPtr before = m.vector(vector);
            setter.set(m, vector, mine);
            for (const VectorService& getter : kServices) {
                SCOPED_TRACE(std::string(setter.name) + " then " + getter.name + " vector " + std::to_string(vector));
                EXPECT_EQ(getter.get(m, vector), mine);
            }
            // Putting the old pointer back through the same service lets the next setter start
            // from the original table, so a setter that does nothing cannot pass on what the one
            // before it left.
            setter.set(m, vector, before);
            EXPECT_EQ(m.vector(vector), before);
        }
    }
}

TEST_F(VectorServicesTest, HookedTimerVectorIsWhereIrq0IsDelivered) {
    int runs = 0;
    uint32_t handler = m.register_code([&] {
        ++runs;
        m.out8(kPicCommandPort, kPicNonSpecificEoi);
    });
    kServices[0].set(m, 8, FarPtr{m.flat_code_selector(), handler});
    // The halt lasts until an interrupt comes. The timer runs from boot, so that is IRQ 0, and the
    // handler must have run once when halt returns.
    m.halt();
    EXPECT_EQ(runs, 1);
}

TEST_F(VectorServicesTest, RefusedRequestsSetCarry) {
    struct Case {
        const char* what;
        uint8_t interrupt;
        uint32_t eax, ebx, ecx;
    };
    const Case cases[] = {
        {"DPMI 0205h with an unknown selector", 0x31, 0x0205, 8, 0x7777},
        {"DPMI 0006h of an unknown selector", 0x31, 0x0006, 0x7777, 0},
        {"an unknown DPMI function", 0x31, 0x0999, 0, 0},
        {"INT 61h for IRQ 16", 0x61, 0x4A00, 16, 0},
        {"an unknown INT 61h function", 0x61, 0x4C00, 0, 0},
        {"an unknown DOS function", 0x21, 0x7700, 0, 0},
    };
    // The first case below asks for vector 8 with a selector that does not exist. Comparing the
    // vector afterwards shows that a refused request changes nothing besides setting carry.
    FarPtr timer = m.vector(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Regs r;
        r.eax = c.eax;
        r.ebx = c.ebx;
        r.ecx = c.ecx;
        m.int86(c.interrupt, r);
        EXPECT_TRUE(r.carry);
    }
    EXPECT_EQ(m.vector(8), timer);
}

TEST_F(VectorServicesTest, SegmentBaseOfTheKnownSelectors) {
    uint32_t psp_base = 0, environment_base = 0;
    ASSERT_TRUE(m.selector_base(m.psp_selector(), psp_base));
    // The word at offset 2Ch of the PSP holds the selector of the environment block, which gives
    // the test a second selector with a base of its own.
    uint16_t environment = m.mem().r16(psp_base + 0x2C);
    ASSERT_TRUE(m.selector_base(environment, environment_base));
    struct Case {
        uint16_t selector;
        uint32_t base;
    };
    for (Case c : {Case{m.flat_data_selector(), 0}, Case{m.flat_code_selector(), 0}, Case{m.psp_selector(), psp_base},
                   Case{environment, environment_base}}) {
        SCOPED_TRACE(c.selector);
        Regs r;
        r.eax = 0x0006;
        r.ebx = c.selector;
        // The base comes back split over CX and DX. A base of 0x00123450 would give ECX 0xABCD0012
        // and EDX 0x12343450.
        r.ecx = 0xABCD0000;  // the upper halves are left alone
        r.edx = 0x12340000;
        m.int86(0x31, r);
        EXPECT_FALSE(r.carry);
        EXPECT_EQ(r.ecx, 0xABCD0000 | (c.base >> 16));
        EXPECT_EQ(r.edx, 0x12340000 | (c.base & 0xFFFF));
    }
    // The flat selectors have base 0, so a service that answered 0 to every request would pass for
    // them. Bases other than 0 make the other two cases count.
    EXPECT_NE(psp_base, 0u);
    EXPECT_NE(environment_base, 0u);
}

}  // namespace
}  // namespace vek::machine::testing
