// Loading a module image with a good magic: the header copy with its offsets
// turned into addresses, the delta-coded sample data decoded in place, the
// upload of the sample data to the card and the engine's tables.
#include <cstddef>
#include <cstring>

#include "engine/engine.h"
#include "gf1/gf1.h"

namespace vek::engine {

namespace {

// instrument_offsets (128) and pattern_offsets (256) stand one after the other.
constexpr uint32_t kRelocatedEntries = 128 + 256;
static_assert(offsetof(ModuleHeader, pattern_offsets) ==
              offsetof(ModuleHeader, instrument_offsets) + 128 * sizeof(uint32_t));

// Each stored value is the difference to the previous decoded one; the
// running sum starts at 0 and wraps at the value's width.
void decode_delta8(uint8_t* data, uint32_t count) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        sum = uint8_t(sum + data[i]);
        data[i] = sum;
    }
}

void decode_delta16(uint8_t* data, uint32_t count) {
    uint16_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t word;
        std::memcpy(&word, data + 2 * size_t(i), 2);
        sum = uint16_t(sum + word);
        std::memcpy(data + 2 * size_t(i), &sum, 2);
    }
}

}  // namespace

void Engine::load_module(uint32_t module_image) {
    machine::Memory& mem = machine_.mem();
    StateBlock& s = state();
    ModuleHeader& h = s.header;

    std::memcpy(&h, mem.at(module_image, sizeof(ModuleHeader)), sizeof(ModuleHeader));
    uint8_t* entries = reinterpret_cast<uint8_t*>(&h) + offsetof(ModuleHeader, instrument_offsets);
    for (uint32_t i = 0; i < kRelocatedEntries; ++i) {
        uint32_t entry;
        std::memcpy(&entry, entries + 4 * i, 4);
        entry += module_image;
        std::memcpy(entries + 4 * i, &entry, 4);
    }

    const uint32_t block = module_image + h.sample_data_offset;
    const uint32_t bytes8 = h.sample_bytes_8bit;
    const uint32_t words16 = h.sample_words_16bit;

    const uint32_t flags_address = module_image + uint32_t(offsetof(ModuleHeader, flags));
    const uint8_t image_flags = mem.r8(flags_address);
    if (image_flags & kFlagDelta) {
        // Cleared first, so that loading the same image again decodes nothing.
        mem.w8(flags_address, uint8_t(image_flags & ~kFlagDelta));
        if (bytes8 != 0) decode_delta8(mem.at(block, bytes8), bytes8);
        if (words16 != 0) {
            const uint32_t part16 = block + bytes8;
            const uint64_t length16 = 2 * uint64_t(words16);  // may not fit 32 bits
            if (length16 > mem.size()) machine::throw_memory_fault(part16, words16);
            decode_delta16(mem.at(part16, uint32_t(length16)), words16);
        }
    }

    gf1::gf1_upload_samples(*this, block, bytes8 + 2 * words16);
    build_tables();
}

}  // namespace vek::engine
