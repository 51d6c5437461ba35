// A description of an XM file for `vek info`, in the structure of
// vek_info.h: the file's own header, patterns, instruments, envelopes and
// samples in XM units, and the card memory map that converting it with the
// given options gives (with the conversion's notes).
#pragma once

#include <span>

#include "format/vek_info.h"
#include "format/xm_to_vek.h"

namespace vek::format {

InfoResult describe_xm(std::span<const uint8_t> file, const ConvertOptions& options = {});

}  // namespace vek::format
