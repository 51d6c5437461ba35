// The bundled demo song, made entirely by our own code: synthesized drums,
// bass, lead, pad and pluck samples (8-bit and 16-bit), eight channels, six
// patterns in seven orders, in A minor (Am - F - C - G), about 54 seconds
// before it loops back to the groove. It exercises instruments with envelopes, fade-out and
// auto-vibrato, speed and tempo changes, the three sync commands and most
// of the effect and volume-column set, so it serves both as music and as a
// whole-chain check. Sync values: 1..6 name the section that is playing.
#pragma once

#include <cstdint>
#include <vector>

#include "format/module_builder.h"

namespace vek::format {

ModuleSpec demo_song_spec();

// build_module(demo_song_spec()).
std::vector<uint8_t> demo_song();

}  // namespace vek::format
