// The rows of a VEK pattern as text, for the pattern view of `vek play`:
// a row number, then per channel the note, instrument, volume byte and
// effect ("C-4 01 40 A05"), with dots where a field is empty.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vek::cli {

// One line per row of pattern `pattern` of a checked image, channels
// `first` .. first + count - 1 (those the song has).
std::vector<std::string> pattern_rows_text(std::span<const uint8_t> image, uint8_t pattern, uint32_t first,
                                           uint32_t count);

// The effect column of a cell: the tracker's letter (0-9, A-Z) and the
// parameter, an extended command as E, its number and the parameter's low
// digit; "..." for none.
std::string effect_text(uint8_t code, uint8_t parameter);

}  // namespace vek::cli
