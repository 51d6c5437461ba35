// What the program finds at start: the PSP with its environment selector
// and command tail, the environment block, the BIOS tick count, the bus.
#include <cstring>

#include "machine_fixture.h"
#include "machine/memory_layout.h"

namespace vek::machine::testing {
namespace {

// Copies up to the first zero byte and leaves that byte out. It takes a linear address, so a
// selector has to go through selector_base first.
std::string read_string(Memory& mem, uint32_t address) {
    std::string s;
    while (char c = char(mem.r8(address++))) s += c;
    return s;
}

TEST(BootTest, PspHoldsTheEnvironmentSelectorAndTheCommandTail) {
    MachineConfig config = scripted_config();
    config.environment = {"PROMPT=$P$G", "", "ULTRASND=260,3,3,7,7"};
    config.command_tail = "  song.vek extra";
    Machine m(config);
    uint32_t psp = 0, environment = 0;
    ASSERT_TRUE(m.selector_base(m.psp_selector(), psp));
    // The word at offset 2Ch of the PSP is a selector, not an address, so a second lookup turns it
    // into the base of the environment block.
    ASSERT_TRUE(m.selector_base(m.mem().r16(psp + 0x2C), environment));

    // The strings, each with its zero byte, then the empty string.
    EXPECT_EQ(read_string(m.mem(), environment), "PROMPT=$P$G");
    // "PROMPT=$P$G" is 11 characters plus its zero byte, so the next string starts at 12. The
    // empty entry between the two in the configuration left no byte behind; it would have read as
    // the end of the block.
    EXPECT_EQ(read_string(m.mem(), environment + 12), "ULTRASND=260,3,3,7,7");
    // The second string is 20 characters plus its zero byte, which puts the closing empty string
    // at 12 + 21 = 33.
    EXPECT_EQ(m.mem().r8(environment + 12 + 21), 0);

    // The count at 80h leaves out the closing carriage return. This tail has 16 characters,
    // leading spaces included, so the text starts at 81h and the return stands at 91h.
    EXPECT_EQ(m.mem().r8(psp + 0x80), config.command_tail.size());
    EXPECT_EQ(std::memcmp(m.mem().at(psp + 0x81), config.command_tail.data(), config.command_tail.size()), 0);
    EXPECT_EQ(m.mem().r8(psp + 0x81 + uint32_t(config.command_tail.size())), '\r');
}

TEST(BootTest, EmptyEnvironmentIsOneZeroByte) {
    Machine m(scripted_config());
    uint32_t psp = 0, environment = 0;
    ASSERT_TRUE(m.selector_base(m.psp_selector(), psp));
    ASSERT_TRUE(m.selector_base(m.mem().r16(psp + 0x2C), environment));
    EXPECT_EQ(m.mem().r8(environment), 0);
    EXPECT_EQ(m.mem().r8(psp + 0x80), 0);
    EXPECT_EQ(m.mem().r8(psp + 0x81), '\r');
}

TEST(BootTest, UnacceptableConfigurationsAreRefused) {
    // One size just too small and one just too large: exactly 1 MiB, and one byte over 64 MiB.
    for (uint32_t size : {1u << 20, (64u << 20) + 1}) {
        MachineConfig config = scripted_config();
        config.memory_size = size;
        EXPECT_THROW(Machine{config}, std::invalid_argument);
    }
    MachineConfig config = scripted_config();
    // The tail area of the PSP runs from 80h to FFh, 128 bytes. The count and the carriage return
    // leave 126 for text, so 127 is the first length that cannot fit.
    config.command_tail = std::string(127, 'x');
    EXPECT_THROW(Machine{config}, std::invalid_argument);
}

TEST(BootTest, HostEnvironmentIsPassedOnAsNameValueStrings) {
    ::setenv("VEK_MACHINE_TEST", "a=b", 1);
    auto strings = host_environment();
    // The value has an equals sign of its own, which must come through unchanged.
    EXPECT_NE(std::find(strings.begin(), strings.end(), "VEK_MACHINE_TEST=a=b"), strings.end());
    ::unsetenv("VEK_MACHINE_TEST");
}

using BiosTest = MachineTest;

TEST_F(BiosTest, TickCountAdvancesOncePerStandardPeriodAndWrapsAtMidnight) {
    m.spend(3 * 65536 + 100);
    EXPECT_EQ(m.mem().r32(layout::kBiosTickCount), 3u);
    // One tick before midnight, so the next tick must both set the count back to zero and raise
    // the midnight flag.
    m.mem().w32(layout::kBiosTickCount, layout::kBiosTicksPerDay - 1);
    m.halt();
    EXPECT_EQ(m.mem().r32(layout::kBiosTickCount), 0u);
    EXPECT_EQ(m.mem().r8(layout::kBiosMidnightFlag), 1);
    m.halt();  // its EOI lets the next one in
    EXPECT_EQ(m.mem().r32(layout::kBiosTickCount), 1u);
    EXPECT_EQ(m.pic().in_service(), 0);
}

TEST_F(BiosTest, UserTickHookIsCalledFromTheTimerTick) {
    int hook = 0;
    // The hook sends no end-of-interrupt. The second halt can only end because the BIOS handler,
    // still on vector 8, sends it.
    m.set_vector(0x1C, FarPtr{m.flat_code_selector(), m.register_code([&] { ++hook; })});
    m.halt();
    m.halt();
    EXPECT_EQ(hook, 2);
}

TEST_F(BiosTest, CursorShapeHidesOnlyFor2000h) {
    struct Case {
        uint32_t cx;
        bool visible;
    };
    // The shapes alternate so that each call has to change the state. Bit 5 of CH hides the
    // cursor, and 2000h has it set.
    for (Case c : {Case{0x2000, false}, Case{0x0D0E, true}, Case{0x2000, false}, Case{0x0607, true}}) {
        Regs r;
        r.eax = 0x0103;
        r.ecx = c.cx;
        m.int86(0x10, r);
        EXPECT_EQ(m.console().cursor_visible(), c.visible) << std::hex << c.cx;
    }
}

using BusTest = MachineTest;

TEST_F(BusTest, UnmappedPortsReadAllOnesAndEveryAccessIsOneClock) {
    Ticks start = m.now();
    EXPECT_EQ(m.in8(0x300), 0xFF);
    EXPECT_EQ(m.in16(0x302), 0xFFFF);
    m.out8(0x300, 1);
    m.out16(0x302, 2);
    EXPECT_EQ(m.now() - start, 4u);
}

TEST_F(BusTest, DevicesSeeTheTimeOfTheirAccess) {
    struct Recorder : PortDevice {
        std::vector<Ticks> seen;
        uint8_t in8(uint16_t, Ticks now) override { seen.push_back(now); return 0x42; }
        void out8(uint16_t, uint8_t, Ticks now) override { seen.push_back(now); }
    } device;
    // The mapping covers ports 240h to 24Fh and lasts as long as the returned handle; resetting
    // that makes the ports read all ones again.
    auto mapping = m.ports().map(0x240, 16, &device);
    Ticks start = m.now();
    EXPECT_EQ(m.in8(0x245), 0x42);
    m.out16(0x244, 0x1234);  // an 8-bit device: two byte accesses in one cycle
    // A device is given the time at which the cycle starts: the read sees start, and both halves
    // of the 16-bit write see start + 1.
    EXPECT_EQ(device.seen, (std::vector<Ticks>{start, start + 1, start + 1}));
    mapping.reset();
    EXPECT_EQ(m.in8(0x245), 0xFF);
}

}  // namespace
}  // namespace vek::machine::testing
