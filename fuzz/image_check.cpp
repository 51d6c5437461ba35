/*
 * Builds the image that loading should leave of the file, compares it with the module in the
 * virtual PC's memory, and reports the first differing byte with both values.
 */
#include "fuzz/image_check.h"

#include <cstring>
#include <vector>

#include "format/message_text.h"
#include "fuzz/song_run.h"

namespace vek::fuzz {

std::string image_difference(machine::Memory& mem, uint32_t module, std::span<const uint8_t> file) {
    const std::vector<uint8_t> expected = loaded_image(file);
    // Sized by the expected image, so bytes after it are not compared.
    const uint8_t* actual = mem.at(module, uint32_t(expected.size()));
    // One memcmp for the usual case; the byte walk only names the offset.
    if (std::memcmp(actual, expected.data(), expected.size()) == 0) return {};
    for (size_t i = 0; i < expected.size(); ++i) {
        if (actual[i] != expected[i])
            return "the engine changed the image at offset " + format::hex(i) + " (" + format::hex(expected[i]) + " became " +
                   format::hex(actual[i]) + ")";
    }
    return {};
}

}  // namespace vek::fuzz
