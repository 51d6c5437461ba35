// `vek play FILE|DIR...`: songs played live one after the other, paced by
// the sound device (or the wall clock without one), with keys that pause,
// seek, change order, song, volume and channel mutes, and a screen redrawn
// in place that tells where the song is. Not on a terminal, one plain line
// per song.
#pragma once

#include "cli/cli_common.h"

namespace vek::cli {

void register_play_command(Tool& tool);

}  // namespace vek::cli
