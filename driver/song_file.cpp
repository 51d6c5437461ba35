/*
 * Passes both questions on to the format code; of a failed check only the first error is kept,
 * though the report can hold more.
 */
#include "driver/song_file.h"

#include <algorithm>
#include <cstdint>

#include "format/song_file_reader.h"
#include "format/vek_check.h"

namespace vek::driver {

bool has_vek_magic(std::span<const uint8_t> image) { return format::has_vek_magic(image); }

std::string first_check_error(std::span<const uint8_t> image) {
    const format::CheckReport report = format::check_module(image);
    return report.ok() ? std::string() : report.errors.front();
}

}  // namespace vek::driver
