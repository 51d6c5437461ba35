// `vek render SONG -o FILE`: the song rendered once through (or a set
// length) into a WAV or FLAC file, offline, as fast as the host can, through
// the same engine, virtual PC and card as live play.
#pragma once

#include "cli/cli_common.h"

namespace vek::cli {

void register_render_command(Tool& tool);

}  // namespace vek::cli
