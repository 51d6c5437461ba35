#include "driver/song_file.h"

#include <algorithm>
#include <cstdint>

#include "format/song_file_reader.h"
#include "driver/tick_run.h"
#include "format/vek_check.h"

namespace vek::driver {

// The readers' limit for VEK files is the room behind the state block at its
// usual place in the machine's memory.
static_assert(format::kLargestVekFile ==
              uint64_t(machine::layout::kMaxMemory) - kDefaultStateAddress - engine::kStateBlockSize);

bool has_vek_magic(std::span<const uint8_t> image) { return format::has_vek_magic(image); }

std::string first_check_error(std::span<const uint8_t> image) {
    const format::CheckReport report = format::check_module(image);
    return report.ok() ? std::string() : report.errors.front();
}

}  // namespace vek::driver
