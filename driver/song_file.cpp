#include "driver/song_file.h"

#include <algorithm>
#include <cstdint>

#include "format/vek_check.h"

namespace vek::driver {

bool has_vek_magic(std::span<const uint8_t> image) {
    static constexpr uint8_t kMagic[4] = {'V', 'E', 'K', 0};
    return image.size() >= 4 && std::equal(kMagic, kMagic + 4, image.begin());
}

std::string first_check_error(std::span<const uint8_t> image) {
    const format::CheckReport report = format::check_module(image);
    return report.ok() ? std::string() : report.errors.front();
}

}  // namespace vek::driver
