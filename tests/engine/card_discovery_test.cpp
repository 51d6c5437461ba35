// Card discovery: the environment block through the PSP and the DPMI host,
// and the acceptance rule of the ULTRASND string.
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "gf1/gf1.h"

namespace vek::engine::testing {
namespace {

machine::MachineConfig config_with(std::vector<std::string> environment) {
    machine::MachineConfig config = quiet_config();
    config.environment = std::move(environment);
    return config;
}

// Writes the strings as a DOS environment block: each ended by a zero
// byte, the block by one more.
uint32_t write_environment(machine::Machine& m, const std::vector<std::string>& strings) {
    // One byte closes the block and each string brings its own zero: "ULTRASND=240," has 13
    // characters and takes 15 bytes in all. With no strings the block is a single zero byte.
    uint32_t length = 1;
    for (const std::string& s : strings) length += uint32_t(s.size()) + 1;
    const uint32_t block = m.dos().malloc(length);
    uint32_t at = block;
    for (const std::string& s : strings) {
        for (char c : s) m.mem().w8(at++, uint8_t(c));
        m.mem().w8(at++, 0);
    }
    m.mem().w8(at, 0);
    return block;
}

TEST(CardDiscovery, AcceptanceRule) {
    struct Case { std::vector<std::string> environment; uint32_t port; };
    // Ports that are not plain digits show the rule for a digit: the result matches the low four
    // bits of the character, so 'A' (41h) reads as 1 and '?' (3Fh) as F. A refused string does not
    // end the search, and of several good ones the first wins.
    const Case cases[] = {
        {{"ULTRASND=240,1,1,11,7"}, 0x240},
        {{"ULTRASND=220,1,1,5,5"}, 0x220},
        {{"ULTRASND=240,"}, 0x240},
        {{"ULTRASND=240"}, 0},
        {{"ULTRASND=2"}, 0},
        {{"ULTRASND=2A0,1,1,11,7"}, 0x210},
        {{"ULTRASND=2?0,"}, 0x2F0},
        {{"ULTRASND=340,1,1,11,7"}, 0},
        {{"ULTRASND=2400,1,1,11,7"}, 0},
        {{"ultrasnd=240,1,1,11,7"}, 0},
        {{"ULTRASND =240,1,1,11,7"}, 0},
        {{"ULTRASND=240,@,1,11,7"}, 0},
        {{"ULTRASND=240,@", "ULTRASND=260,3,3,7,7"}, 0x260},
        {{"PROMPT=$P$G", "ULTRASND=260,3,3,7,7"}, 0x260},
        {{"ULTRASND=220,1,1,5,5", "ULTRASND=260,3,3,7,7"}, 0x220},
        {{"PATH=C:\\DOS", "XULTRASND=240,1,1", "BLASTER=A220"}, 0},
        {{}, 0},
    };
    machine::Machine m(quiet_config());
    for (const Case& c : cases) {
        const uint32_t block = write_environment(m, c.environment);
        std::string shown;
        for (const std::string& s : c.environment) shown += s + "|";
        EXPECT_EQ(gf1::find_card_port(m, block), c.port) << shown;
    }
    // Address 0 stands for no environment, which is also what environment_address gives for an
    // unknown selector, so its result can be passed straight on.
    EXPECT_EQ(gf1::find_card_port(m, 0), 0u);
}

TEST(CardDiscovery, EnvironmentOfTheProgram) {
    machine::Machine m(config_with({"COMSPEC=C:\\COMMAND.COM", "ULTRASND=260,3,3,7,7"}));
    const uint32_t environment = gf1::environment_address(m, m.psp_selector());
    ASSERT_NE(environment, 0u);
    // The address must be that of the block's first byte, the C of COMSPEC.
    EXPECT_EQ(m.mem().r8(environment), 'C');
    EXPECT_EQ(gf1::find_card_port(m, environment), 0x260u);
}

TEST(CardDiscovery, UnknownEnvironmentSelectorGivesNoAddress) {
    machine::Machine m(quiet_config());
    uint32_t psp = 0;
    // The word at offset 2Ch of the PSP holds the environment's selector; the PSP's linear address
    // is needed to overwrite it.
    ASSERT_TRUE(m.selector_base(m.psp_selector(), psp));
    m.mem().w16(psp + 0x2C, 0x7FF8);  // no such descriptor
    EXPECT_EQ(gf1::environment_address(m, m.psp_selector()), 0u);
}

}  // namespace
}  // namespace vek::engine::testing
