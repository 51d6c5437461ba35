// vekplay SONG: the example player on the virtual PC, in real time, heard
// through the emulated card on the sound device.
#include <exception>
#include <iostream>
#include <span>

#include "audio/live_playback.h"
#include "driver/command_tail.h"
#include "driver/vekplay.h"
#include "driver/virtual_pc.h"
#include "machine/host_terminal.h"

namespace {

int play(int argc, char** argv) {
    // Opened before the virtual PC and closed after it: the card writes
    // into it to the end.
    vek::audio::LivePlaybackOpening live = vek::audio::LivePlayback::open();
    if (!live.playback) std::cerr << "vekplay: " << vek::audio::no_sound_message(live.error) << '\n';

    vek::driver::VirtualPcConfig config;
    config.mode = vek::machine::RunMode::RealTime;
    config.command_tail =
        vek::driver::command_tail_from_arguments(std::span<const char* const>(argv + (argc > 0), size_t(argc > 0 ? argc - 1 : 0)));
    config.audio = live.playback.get();
    vek::driver::VirtualPc pc(config);
    // Paced by the device; without one the machine keeps to the wall clock.
    if (live.playback) pc.machine().set_pacer(live.playback->pacer());

    const int status = vek::driver::run_vekplay(pc.machine(), pc.engine());

    // The fade's last frames are played before the program ends.
    if (pc.card()) pc.card()->flush();
    if (live.playback) {
        live.playback->finish();
        const std::string underruns = vek::audio::underrun_message(live.playback->sink().underruns());
        if (!underruns.empty()) std::cerr << "vekplay: " << underruns << '\n';
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    int status = vek::driver::kVekplayFailure;
    try {
        status = play(argc, argv);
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
