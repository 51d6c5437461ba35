/*
 * Plays a song on a whole virtual PC, with the card keeping the machine's time, and separately
 * works out what loading should make of a file's bytes. A play loads the song, arms the tick
 * bounds, halts until enough ticks or enough time have passed, then stops the engine and checks
 * the image. Whatever ends it early comes back as one line of text. The two public functions share
 * no state.
 */
#include "fuzz/song_run.h"

#include <cstddef>
#include <exception>
#include <string>

#include "driver/virtual_pc.h"
#include "engine/engine.h"
#include "engine/state_block.h"
#include "format/binary_io.h"
#include "fuzz/card_front.h"
#include "fuzz/image_check.h"
#include "fuzz/tick_bounds.h"
#include "machine/memory_layout.h"
#include "player/song_start.h"
#include "player/tick_hook.h"

namespace vek::fuzz {

namespace {

using engine::ModuleHeader;

std::string play(std::span<const uint8_t> image, uint32_t start_order, const SongRunLimits& limits) {
    driver::VirtualPcConfig config;
    config.environment = {};  // the card at 240h, as a configured machine has it
    config.memory_size = limits.memory_size;
    driver::VirtualPc pc(config);
    machine::Machine& m = pc.machine();
    engine::Engine& e = pc.engine();
    if (pc.card() == nullptr) return "the virtual PC has no card";

    // The buffer ends where memory ends: a read past the image faults.
    const uint64_t buffer = engine::kStateBlockSize + uint64_t(image.size());
    if (buffer > m.mem().size() - machine::layout::kLowestHeapAddress) return {};  // does not fit: not played
    player::StartOptions options;
    // The block lies directly in front of the image, so both move down together as the image
    // grows.
    options.state_address = uint32_t(m.mem().size() - buffer);

    // In front of the card, at the machine's time; armed once the song is loaded.
    CardFront watch(m.ports(), pc.card_port(), *pc.card(), {limits.port_accesses_per_tick, limits.clocks_per_tick},
                    m.now(), m.now());
    uint32_t module = 0;
    try {
        module = player::load_song(pc, image, options);
    } catch (const player::StartError& refused) {
        return refused.what();
    }
    // (The block need not be aligned: the image ends where memory ends.)
    watch.arm(m.mem().at(e.state_pointer() + uint32_t(offsetof(engine::StateBlock, in_tick)), sizeof(uint32_t)));
    e.player_start(start_order);

    uint64_t ticks = 0;
    // Counting the silence from the start gives the first tick the same ten seconds as later ones.
    machine::Ticks last_tick_at = m.now();
    {
        player::TickHook hook(e, [&](const player::TickEvent&) {
            ++ticks;
            last_tick_at = m.now();
            watch.tick_ended();
        });
        const machine::Ticks started = m.now();
        while (ticks < limits.ticks && m.now() - started < limits.clocks) {
            m.halt();
            if (m.now() - last_tick_at > kLongestSilence)
                return "the engine stopped ticking after " + std::to_string(ticks) + " ticks";
        }
    }
    e.player_stop();
    return image_difference(m.mem(), module, image);
}

}  // namespace

std::vector<uint8_t> loaded_image(std::span<const uint8_t> file) {
    std::vector<uint8_t> out(file.begin(), file.end());
    // Too short to hold a header, so there is no flag or offset to read.
    if (out.size() < sizeof(ModuleHeader)) return out;
    const size_t flags_at = offsetof(ModuleHeader, flags);
    if (!(out[flags_at] & engine::kFlagDelta)) return out;
    out[flags_at] = uint8_t(out[flags_at] & ~engine::kFlagDelta);

    const uint64_t block = format::read_u32le(file, offsetof(ModuleHeader, sample_data_offset));
    const uint64_t bytes8 = format::read_u32le(file, offsetof(ModuleHeader, sample_bytes_8bit));
    const uint64_t words16 = format::read_u32le(file, offsetof(ModuleHeader, sample_words_16bit));
    // The sums are made in 64 bits: three 32-bit header fields, one of them doubled, cannot wrap
    // round and pass as small. A file turned away here keeps its sample bytes but has already lost
    // the flag.
    if (block + bytes8 + 2 * words16 > out.size()) return out;  // the checker refuses such a file
    uint8_t sum8 = 0;
    // One running sum, modulo 256, goes through all the 8-bit data without a restart between
    // samples: 10, 250, 3 become 10, 4, 7.
    for (uint64_t i = 0; i < bytes8; ++i) out[block + i] = sum8 = uint8_t(sum8 + out[block + i]);
    uint16_t sum16 = 0;
    for (uint64_t i = 0; i < words16; ++i) {
        const size_t at = size_t(block + bytes8 + 2 * i);
        // The 16-bit words follow the 8-bit data and may start at an odd offset, so they are put
        // together from bytes, low byte first. The words 00FFh and 0001h become 00FFh and 0100h,
        // the second stored as 00 01.
        sum16 = uint16_t(sum16 + (out[at] | out[at + 1] << 8));
        out[at] = uint8_t(sum16);
        out[at + 1] = uint8_t(sum16 >> 8);
    }
    return out;
}

std::string play_checked_song(std::span<const uint8_t> image, uint32_t start_order, const SongRunLimits& limits) {
    return finding_of([&] { return play(image, start_order, limits); });
}

}  // namespace vek::fuzz
