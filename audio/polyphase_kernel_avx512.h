// The AVX-512 form of the polyphase loop (see polyphase_kernel.h), in a
// file of its own so that only it is built for those instructions.
#pragma once

#include <cstddef>

#include "audio/polyphase_filter.h"
#include "audio/polyphase_kernel.h"

namespace vek::audio {

// Whether the processor has the AVX-512 instructions the form uses (false
// where the form is not built).
bool polyphase_avx512_available();
void polyphase_run_avx512(const PolyphaseFilter& filter, const float* input, PolyphasePosition& at, size_t frames,
                          float* out);

}  // namespace vek::audio
