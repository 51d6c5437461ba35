// vekplay SONG: the example player on the virtual PC, in real time, heard
// through the emulated card.
#include <exception>
#include <iostream>
#include <span>

#include "driver/command_tail.h"
#include "driver/vekplay.h"
#include "driver/virtual_pc.h"
#include "machine/host_terminal.h"

int main(int argc, char** argv) {
    int status = vek::driver::kVekplayFailure;
    try {
        vek::driver::VirtualPcConfig config;
        config.mode = vek::machine::RunMode::RealTime;
        config.command_tail = vek::driver::command_tail_from_arguments(
            std::span<const char* const>(argv + 1, size_t(argc > 0 ? argc - 1 : 0)));
        std::cerr << "vekplay: no sound device, playing silently\n";
        vek::driver::VirtualPc pc(config);
        status = vek::driver::run_vekplay(pc.machine(), pc.engine());
    } catch (const std::exception& e) {
        // A fault of the virtual machine: the terminal comes back first.
        vek::machine::host_terminal::restore();
        std::cout << std::flush;
        std::cerr << "\nvekplay: " << e.what() << '\n';
        return vek::driver::kVekplayFailure;
    }
    vek::machine::host_terminal::restore();
    return status;
}
