/*
 * Checks the start options, places a module image in the virtual PC's memory and has the engine
 * load and start it. load_song runs the check before it touches memory, then derives the module
 * address from the state address, so the two blocks are always contiguous. start_song builds on it
 * and hands the same address back. A problem found on the way comes out as a StartError.
 */
#include "player/song_start.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "gf1/gf1.h"

namespace vek::player {

namespace {

std::string hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(v));
    return text;
}

}  // namespace

void check_start_options(uint64_t memory, const StartOptions& options, uint64_t image_size) {
    if (options.max_pit_count < 1 || options.max_pit_count > kLongestTimerInterval)
        throw StartError("the longest timer interval must lie in 1..65536, not " +
                         std::to_string(options.max_pit_count));
    // Summed in 64 bits, so a state address near 4 GB cannot wrap round to a small end and pass
    // the memory test below.
    const uint64_t end = uint64_t(options.state_address) + engine::kStateBlockSize + image_size;
    if (options.state_address < kLowestStateAddress)
        throw StartError("state address " + hex(options.state_address) + " lies in the machine's own areas below " +
                         hex(kLowestStateAddress));
    if (end > memory)
        throw StartError("state address " + hex(options.state_address) + ": the state block and the " +
                         std::to_string(image_size) + "-byte module image end at " + hex(end) +
                         ", beyond the machine's " + hex(memory) + " bytes of memory");
}

uint32_t load_song(driver::VirtualPc& pc, std::span<const uint8_t> image, const StartOptions& options) {
    check_start_options(pc.memory_size(), options, image.size());
    machine::Machine& m = pc.machine();
    const uint32_t state = options.state_address;
    const uint32_t module = state + engine::kStateBlockSize;
    // An empty image skips the copy, so no zero-length range is asked for.
    if (!image.empty()) std::memcpy(m.mem().at(module, uint32_t(image.size())), image.data(), image.size());

    const uint32_t port =
        options.no_card ? 0 : gf1::find_card_port(m, gf1::environment_address(m, m.psp_selector()));
    // A result of 0 from player_load means refusal; the image bytes are already in memory by then.
    if (pc.engine().player_load(port, engine::kTimerDos, state, options.max_pit_count, module) == 0)
        throw StartError("the engine refused the module image (wrong magic)");
    return module;
}

uint32_t start_song(driver::VirtualPc& pc, std::span<const uint8_t> image, const StartOptions& options) {
    const uint32_t module = load_song(pc, image, options);
    pc.engine().player_start(options.start_order);
    // Tests for presence, not for zero: a volume of 0 is set like any other.
    if (options.volume) pc.engine().player_set_volume(*options.volume);
    return module;
}

}  // namespace vek::player
