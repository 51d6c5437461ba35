#include <exception>
#include <optional>

#include "engine/engine.h"
#include "format/vek_check.h"
#include "fuzz/image_check.h"
#include "fuzz/inputs.h"
#include "fuzz/song_memory.h"
#include "machine/machine.h"
#include "machine/memory_layout.h"

namespace vek::fuzz {

namespace {


// One virtual PC for every input: loading without a card touches nothing
// of the machine but the state block, which it clears first, and the
// image, which each input brings anew (what an earlier, longer image left
// before it is guarded memory). A machine per input would cost more than
// most inputs.
struct Loader {
    Loader() : m(config()), e(m) {}
    static machine::MachineConfig config() {
        machine::MachineConfig c;
        c.memory_size = machine::layout::kMinMemory;
        c.console = machine::ConsoleOutput::Capture;
        c.keyboard = machine::KeyboardInput::Script;
        return c;
    }
    machine::Machine m;
    engine::Engine e;
};

// The engine loads the image without a card (the upload is left to the
// song targets): relocation, delta decoding and the tables.
std::string load(std::span<const uint8_t> file) {
    static Loader loader;
    machine::Machine& m = loader.m;
    engine::Engine& e = loader.e;
#if VEK_GUARDED_MEMORY
    m.mem().clear_guard();
#endif
    const std::optional<SongMemory> song = place_song(m.mem(), file);
    if (!song) return {};
    guard_song(m, *song);
    if (e.player_load(0, engine::kTimerDos, song->state, engine::kLongestTimerInterval, song->module) != 1)
        return "the engine refused the image (wrong magic)";
    return image_difference(m.mem(), song->module, file);
}

}  // namespace

std::string check_input(std::span<const uint8_t> file) {
    if (!format::module_is_good(file)) return {};
    try {
        const std::string finding = load(file);
        return finding.empty() ? finding : "accepted VEK file, loading: " + finding;
    } catch (const machine::MachineFault& fault) {
        return std::string("accepted VEK file, loading: machine fault: ") + fault.what();
    } catch (const std::exception& error) {
        return std::string("accepted VEK file, loading: exception: ") + error.what();
    }
}

}  // namespace vek::fuzz
