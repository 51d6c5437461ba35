// vekplay SONG: the example player on the virtual PC, in real time, heard
// through the emulated card on the sound device.
#include <cctype>
#include <exception>
#include <fstream>
#include <iostream>
#include <span>
#include <string>

#include "audio/live_playback.h"
#include "driver/command_tail.h"
#include "driver/vekplay.h"
#include "driver/virtual_pc.h"
#include "machine/dos_path.h"
#include "machine/host_terminal.h"

namespace {

// The file the program will open for this command tail, as a host path
// (its first word with the extension replaced by ".vek"), or "" for none.
// Only to know beforehand whether there is anything to play.
std::string module_to_open(const std::string& tail) {
    size_t begin = 0;
    while (begin < tail.size() && std::isspace(uint8_t(tail[begin]))) ++begin;
    size_t end = begin;
    while (end < tail.size() && !std::isspace(uint8_t(tail[end]))) ++end;
    if (begin == end) return {};
    const vek::machine::PathParts parts = vek::machine::split_path(std::string_view(tail).substr(begin, end - begin));
    return vek::machine::host_path(vek::machine::make_path(parts.drive, parts.directory, parts.base, ".vek"));
}

bool names_an_xm_file(const char* argument) {
    const vek::machine::PathParts parts = vek::machine::split_path(argument);
    std::string extension = parts.extension;
    for (char& c : extension) c = char(std::tolower(uint8_t(c)));
    return extension == ".xm";
}

int play(int argc, char** argv) {
    vek::driver::VirtualPcConfig config;
    config.mode = vek::machine::RunMode::RealTime;
    config.command_tail =
        vek::driver::command_tail_from_arguments(std::span<const char* const>(argv + (argc > 0), size_t(argc > 0 ? argc - 1 : 0)));

    // The program always plays the name with ".vek": an XM song given to it
    // is not what is played, whatever happens next.
    if (argc > 1 && names_an_xm_file(argv[1]))
        std::cerr << "vekplay: " << argv[1] << " is an XM song; vekplay plays its .vek file, `vek play " << argv[1]
                  << "` plays the XM song itself\n";

    // The sound device only when there is a file to play: the program's own
    // messages for a missing argument or file come without a note on sound.
    // Opened before the virtual PC and closed after it: the card writes into
    // it to the end.
    vek::audio::LivePlaybackOpening live;
    const std::string module = module_to_open(config.command_tail);
    if (!module.empty() && std::ifstream(module, std::ios::binary)) {
        live = vek::audio::LivePlayback::open();
        if (!live.playback) std::cerr << "vekplay: " << vek::audio::no_sound_message(live.error) << '\n';
    }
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
