/*
 * Puts a song's image into memory behind room for the state block, then closes what the song has
 * no business with; guard_song takes its ranges from place_song's result, so it comes second.
 */
#include "fuzz/song_memory.h"

#include <cstring>

#include "engine/state_block.h"
#include "machine/memory_layout.h"

namespace vek::fuzz {

std::optional<SongMemory> place_song(machine::Memory& mem, std::span<const uint8_t> image) {
    const uint32_t state = machine::layout::kLowestHeapAddress;
    // An image of exactly this size still fits: its first byte then follows the block's last.
    if (image.size() > mem.size() - state - engine::kStateBlockSize) return std::nullopt;
    const uint32_t module = uint32_t(mem.size() - image.size());
    // An empty image gets the address just past the end of memory, where nothing can be copied.
    if (!image.empty()) std::memcpy(mem.at(module, uint32_t(image.size())), image.data(), image.size());
    return SongMemory{state, module};
}

void guard_song([[maybe_unused]] machine::Machine& m, [[maybe_unused]] const SongMemory& song) {
#if VEK_GUARDED_MEMORY
    constexpr uint32_t kBiosDataAreaSize = 0x100;
    const uint32_t stack_top = m.esp();
    // The block and the image first: the engine reaches them most.
    m.mem().set_guard({{song.state, song.state + engine::kStateBlockSize},
                       {song.module, m.mem().size()},
                       {stack_top - machine::layout::kStackSize, stack_top},
                       {machine::layout::kBiosDataArea, machine::layout::kBiosDataArea + kBiosDataAreaSize}});
#endif
}

}  // namespace vek::fuzz
