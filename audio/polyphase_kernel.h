// The inner loop of a polyphase rate conversion: output frames as dot
// products of a filter phase with the input frames before them, for both
// channels. With AVX-512 or AVX2 where the processor has it, else in plain
// code that adds in exactly the same order (eight lanes, one accumulator,
// the same pairing at the end), so all give the same bits; the browser
// build runs the plain form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/polyphase_filter.h"

namespace vek::audio {

// Where the next output frame of a conversion stands: its row of the
// filter (its number modulo up) and its newest input frame.
struct PolyphasePosition {
    uint64_t row = 0;
    int64_t newest = 0;  // a frame index into the input
};

// Writes `frames` interleaved stereo output frames to out and moves the
// position on by as many. input holds interleaved stereo frames, from
// index newest - taps + 1 of the first output frame to the newest of the
// last one.
void polyphase_run(const PolyphaseFilter& filter, const float* input, PolyphasePosition& at, size_t frames,
                   float* out);

// The plain form on its own (for the tests that hold the forms equal).
void polyphase_run_plain(const PolyphaseFilter& filter, const float* input, PolyphasePosition& at, size_t frames,
                         float* out);

// Whether the AVX-512 and AVX2 forms are used where the processor has them
// (they are by default); the tests turn them off to check the others.
void allow_polyphase_avx512(bool allowed);
void allow_polyphase_avx2(bool allowed);

}  // namespace vek::audio
