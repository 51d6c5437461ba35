#include "driver/virtual_pc.h"

namespace vek::driver {

// The emulated card and its place on the bus.
struct VirtualPc::Card {};

VirtualPc::VirtualPc(VirtualPcConfig config) : environment_(std::move(config.environment)) {
    machine::MachineConfig mc;
    mc.mode = config.mode;
    mc.memory_size = config.memory_size;
    mc.environment = environment_;
    mc.command_tail = std::move(config.command_tail);
    machine_ = std::make_unique<machine::Machine>(mc);
    engine_ = std::make_unique<engine::Engine>(*machine_);
}

VirtualPc::~VirtualPc() = default;

}  // namespace vek::driver
