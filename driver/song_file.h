// What the example player asks of a song image before the engine sees it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vek::driver {

// The checker's verdict on an image with the VEK magic: the first error as
// one line, or an empty string when the image is safe to play.
std::string first_check_error(std::span<const uint8_t> image);

// True when the image begins with the VEK magic.
bool has_vek_magic(std::span<const uint8_t> image);

}  // namespace vek::driver
