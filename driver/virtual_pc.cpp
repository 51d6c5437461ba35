/*
 * Builds a PC session in dependency order, environment, machine, card, then engine, and flushes
 * the card when the session ends.
 */
#include "driver/virtual_pc.h"

namespace vek::driver {

VirtualPc::VirtualPc(VirtualPcConfig config)
    : environment_(std::move(config.environment)), memory_size_(config.memory_size) {
    // Must come before the environment is copied into the machine's configuration, or the program
    // would not see the card setting.
    card_port_ = card::prepare_card_environment(environment_);
    machine::MachineConfig mc;
    mc.mode = config.mode;
    mc.memory_size = config.memory_size;
    mc.environment = environment_;
    mc.command_tail = std::move(config.command_tail);
    mc.console = config.console;
    mc.keyboard = config.keyboard;
    machine_ = std::make_unique<machine::Machine>(mc);
    card_ = card::install_card(*machine_, card_port_);
    if (card_) card_->card().set_audio_out(config.audio);
    engine_ = std::make_unique<engine::Engine>(*machine_);
}

// The audio output given in the configuration must outlive this object, since the flush can still
// write to it.
VirtualPc::~VirtualPc() {
    // The card's last partial block still belongs to the output.
    if (card_) card_->card().flush();
}

}  // namespace vek::driver
