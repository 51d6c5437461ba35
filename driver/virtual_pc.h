// One virtual PC session: the machine, the emulated card at the port the
// environment names, and the engine, composed for the example player and
// for the `vek` subcommands.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "machine/audio_out.h"
#include "card/card_setup.h"
#include "machine/machine.h"
#include "machine/memory_layout.h"

namespace vek::driver {

struct VirtualPcConfig {
    machine::RunMode mode = machine::RunMode::Offline;
    // The DOS environment before the card setup: the host's by default.
    // Without an ULTRASND setting the card goes in at 240h and the setting
    // is added; with one the card sits where it names (nowhere when the
    // setting is not accepted).
    std::vector<std::string> environment = machine::host_environment();
    // The command tail as DOS keeps it, leading blank included.
    std::string command_tail;
    uint32_t memory_size = machine::layout::kMaxMemory;
    // Where the card's audio goes; nullptr lets it go nowhere.
    machine::AudioOut* audio = nullptr;
    machine::ConsoleOutput console = machine::ConsoleOutput::Default;
    machine::KeyboardInput keyboard = machine::KeyboardInput::Default;
};

class VirtualPc {
  public:
    explicit VirtualPc(VirtualPcConfig config);
    ~VirtualPc();
    VirtualPc(const VirtualPc&) = delete;
    VirtualPc& operator=(const VirtualPc&) = delete;

    machine::Machine& machine() { return *machine_; }
    engine::Engine& engine() { return *engine_; }
    uint32_t memory_size() const { return memory_size_; }
    // The environment the program sees, with the card setup applied.
    const std::vector<std::string>& environment() const { return environment_; }
    // The port the emulated card answers at, or 0 when there is none.
    uint16_t card_port() const { return card_port_; }
    // The emulated card, nullptr when there is none.
    card::GusCard* card() { return card_ ? &card_->card() : nullptr; }

  private:
    std::vector<std::string> environment_;
    uint16_t card_port_ = 0;
    uint32_t memory_size_ = 0;
    std::unique_ptr<machine::Machine> machine_;
    std::unique_ptr<card::InstalledCard> card_;
    std::unique_ptr<engine::Engine> engine_;
};

}  // namespace vek::driver
