/*
 * Reads the card's port out of the environment strings and ties a card to the machine's ports and
 * clock for as long as the returned object lives.
 */
#include "card/card_setup.h"

#include "card/gus_registers.h"

namespace vek::card {

namespace {

constexpr std::string_view kName = "ULTRASND=";

bool names_ultrasnd(std::string_view entry) { return entry.substr(0, kName.size()) == kName; }

}  // namespace

uint16_t ultrasnd_port(std::string_view entry) {
    // Positions 0-9 "ULTRASND=2", 10 the middle digit, 11-12 "0,", 13 not '@'.
    if (entry.size() < 13) return 0;
    if (entry.substr(0, 10) != "ULTRASND=2" || entry.substr(11, 2) != "0,") return 0;
    if (entry.size() > 13 && entry[13] == '@') return 0;
    // Only the character's low four bits count: '4' (0x34) gives 0x240, but 'A' (0x41) gives
    // 0x210, not 0x2A0.
    return uint16_t(0x200 + 0x10 * (uint8_t(entry[10]) & 0x0F));
}

uint16_t prepare_card_environment(std::vector<std::string>& environment) {
    bool has_setting = false;
    for (const std::string& entry : environment) has_setting = has_setting || names_ultrasnd(entry);
    if (!has_setting) environment.emplace_back(kDefaultUltrasnd);
    // A rejected entry does not end the search; 0 can stand for rejected because accepted ports
    // run from 0x200 to 0x2F0.
    for (const std::string& entry : environment) {
        if (const uint16_t port = ultrasnd_port(entry)) return port;
    }
    return 0;
}

InstalledCard::InstalledCard(machine::Machine& machine, uint16_t port)
    : machine_(machine),
      card_(port, machine.now()),
      low_ports_(machine.ports().map(uint16_t(port + kLowWindow), kWindowSize, &card_)),
      high_ports_(machine.ports().map(uint16_t(port + kHighWindow), kWindowSize, &card_)) {
    machine_.attach_timed_device(&card_);
}

// The body runs before the members are destroyed, so the card is detached while card_ still
// exists; the machine must outlive this object.
InstalledCard::~InstalledCard() { machine_.detach_timed_device(&card_); }

std::unique_ptr<InstalledCard> install_card(machine::Machine& machine, uint16_t port) {
    if (port == 0) return nullptr;
    return std::make_unique<InstalledCard>(machine, port);
}

}  // namespace vek::card
