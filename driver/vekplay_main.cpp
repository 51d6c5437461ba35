// vekplay SONG: the example player on the virtual PC, in real time, heard
// through the emulated card.
#include <exception>
#include <iostream>
#include <string>

#include "driver/vekplay.h"
#include "driver/virtual_pc.h"
#include "machine/host_terminal.h"
#include "machine/memory_layout.h"

namespace {

// The command tail as DOS keeps it: the arguments joined with blanks, with
// the blank DOS keeps in front; at most 126 characters.
std::string command_tail(int argc, char** argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        tail += ' ';
        tail += argv[i];
    }
    if (tail.size() > vek::machine::layout::kMaxCommandTail) tail.resize(vek::machine::layout::kMaxCommandTail);
    return tail;
}

}  // namespace

int main(int argc, char** argv) {
    int status = vek::driver::kVekplayFailure;
    try {
        vek::driver::VirtualPcConfig config;
        config.mode = vek::machine::RunMode::RealTime;
        config.command_tail = command_tail(argc, argv);
        std::cerr << "vekplay: no sound device, playing silently\n";
        vek::driver::VirtualPc pc(config);
        status = vek::driver::run_vekplay(pc.machine(), pc.engine());
    } catch (const std::exception& e) {
        vek::machine::host_terminal::restore();
        std::cout << std::flush;
        std::cerr << "\nvekplay: " << e.what() << '\n';
        return vek::driver::kVekplayFailure;
    }
    vek::machine::host_terminal::restore();
    return status;
}
