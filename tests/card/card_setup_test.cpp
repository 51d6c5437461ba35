// The card in a virtual PC: its port from the environment, with the same
// acceptance rule as the player's own scan, and its place on the bus.
#include <gtest/gtest.h>

#include "gf1/gf1.h"
#include "card/card_setup.h"
#include "machine/machine.h"

namespace vek::card {
using namespace vek::machine;
namespace {

MachineConfig config_with(std::vector<std::string> environment) {
    MachineConfig config;
    config.mode = RunMode::Scripted;
    config.environment = std::move(environment);
    return config;
}

struct EnvironmentCase {
    std::vector<std::string> host;
    std::vector<std::string> passed_on;
    uint16_t port;
};

class CardEnvironmentTest : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(CardEnvironmentTest, HostSettingIsKeptOrTheDefaultAdded) {
    const EnvironmentCase& c = GetParam();
    std::vector<std::string> environment = c.host;
    EXPECT_EQ(prepare_card_environment(environment), c.port);
    EXPECT_EQ(environment, c.passed_on);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, CardEnvironmentTest,
    ::testing::Values(
        EnvironmentCase{{"PATH=C:\\"}, {"PATH=C:\\", "ULTRASND=240,3,3,5,5"}, 0x240},
        EnvironmentCase{{}, {"ULTRASND=240,3,3,5,5"}, 0x240},
        EnvironmentCase{{"ULTRASND=260,1,1,11,7", "X=1"}, {"ULTRASND=260,1,1,11,7", "X=1"}, 0x260},
        EnvironmentCase{{"ULTRASND=none"}, {"ULTRASND=none"}, 0},
        EnvironmentCase{{"ULTRASND=240"}, {"ULTRASND=240"}, 0},
        // A lower-case name is another variable on the host: the default is added.
        EnvironmentCase{{"ultrasnd=260,1,1,11,7"}, {"ultrasnd=260,1,1,11,7", "ULTRASND=240,3,3,5,5"}, 0x240}));

// The setup's rule and the player's scan of the DOS environment agree.
TEST(CardEnvironment, AcceptanceRuleIsThePlayersOwn) {
    const std::vector<std::vector<std::string>> environments = {
        {"ULTRASND=240,1,1,11,7"}, {"ULTRASND=220,1,1,5,5"}, {"ULTRASND=240,"},
        {"ULTRASND=240"},          {"ULTRASND=2A0,1,1,11,7"}, {"ULTRASND=340,1,1,11,7"},
        {"ULTRASND=2400,1,1,11,7"}, {"ultrasnd=240,1,1,11,7"}, {"ULTRASND=240@1", "ULTRASND=250,1"},
        {"PROMPT=$P$G", "ULTRASND=260,3,3,7,7"}, {"ULTRASND=none"}, {"ULTRASND=2F0,"},
    };
    for (const auto& strings : environments) {
        std::vector<std::string> environment = strings;
        const uint16_t from_setup = prepare_card_environment(environment);
        Machine m(config_with(environment));
        const uint32_t block = gf1::environment_address(m, m.psp_selector());
        EXPECT_EQ(from_setup, gf1::find_card_port(m, block)) << strings.front();
    }
    EXPECT_EQ(ultrasnd_port("ULTRASND=2A0,1,1,11,7"), 0x210);
    EXPECT_EQ(ultrasnd_port("ULTRASND=240,"), 0x240);
}

TEST(CardInstall, CardAnswersAtItsPortUntilRemoved) {
    Machine m(config_with({}));
    EXPECT_EQ(install_card(m, 0), nullptr);
    m.spend(kTimerInputHz);  // the card's output begins when it is put in
    {
        auto card = install_card(m, 0x260);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->card().base_port(), 0x260);
        m.out8(0x363, 0x5A);
        EXPECT_EQ(m.in8(0x363), 0x5A);
        m.out8(0x360, 0x09);  // mix control, in the low window
        EXPECT_EQ(m.ports().device_at(0x260), &card->card());
        // Time moves for the card with the machine's.
        m.spend(kTimerInputHz / 10);
        m.sync_devices();
        EXPECT_NEAR(double(card->card().frames_produced()), 4410.0, 2.0);
    }
    EXPECT_EQ(m.in8(0x363), 0xFF) << "unplugged";
    EXPECT_EQ(m.ports().device_at(0x260), nullptr);
}

}  // namespace
}  // namespace vek::card
