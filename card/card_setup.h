// Puts the emulated card into a virtual PC the way a configured DOS machine
// has it: the ULTRASND setting in the environment names the card's port.
//
//   MachineConfig config;
//   config.environment = host_environment();
//   const uint16_t port = prepare_card_environment(config.environment);
//   machine::Machine machine(config);
//   auto card = install_card(machine, port);   // nullptr when port is 0
//
// The host's environment is passed on unchanged; when it has no ULTRASND,
// "ULTRASND=240,3,3,5,5" is added and the card sits at 240h. When it has
// one, the card sits at the port the setting names by the acceptance rule
// the player applies to it, or nowhere when the setting is not accepted
// (ULTRASND=none plays silently).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "card/gus_card.h"
#include "machine/machine.h"

namespace vek::card {

inline constexpr uint16_t kDefaultCardPort = 0x240;
inline constexpr std::string_view kDefaultUltrasnd = "ULTRASND=240,3,3,5,5";

// The port an environment string names for the card, 0 when the string is
// not an accepted ULTRASND setting: "ULTRASND=2", any character whose low
// four bits give the middle digit, "0,", then anything but '@' (the end of
// the string also passes).
uint16_t ultrasnd_port(std::string_view entry);

// Adds the default setting when the environment has no ULTRASND string and
// returns the card's port: that of the first accepted setting, 0 for none.
uint16_t prepare_card_environment(std::vector<std::string>& environment);

// The card on a machine's bus and clock; unplugs itself when destroyed.
class InstalledCard {
  public:
    InstalledCard(machine::Machine& machine, uint16_t port);
    ~InstalledCard();
    InstalledCard(const InstalledCard&) = delete;
    InstalledCard& operator=(const InstalledCard&) = delete;

    GusCard& card() { return card_; }
    GusCard* operator->() { return &card_; }

  private:
    machine::Machine& machine_;
    GusCard card_;
    machine::PortBus::Handle low_ports_;
    machine::PortBus::Handle high_ports_;
};

// Installs a card at the port; nullptr when the port is 0.
std::unique_ptr<InstalledCard> install_card(machine::Machine& machine, uint16_t port);

}  // namespace vek::card
