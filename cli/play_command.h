// `vek play SONG`: the song live, paced by the sound device, with a compact
// display redrawn in place (time, position, speed and tempo, sync value, a
// level meter per channel); any key or Ctrl-C fades out over half a second.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "cli/cli_common.h"

namespace vek::cli {

void register_play_command(Tool& tool);

// What the display shows of the song at one moment.
struct PlayStatus {
    double seconds = 0;
    uint32_t order = 0, song_length = 0;
    uint32_t row = 0, pattern_rows = 0;
    uint32_t speed = 0, tempo = 0;
    uint8_t sync = 0;
};

// The first line of the display.
std::string status_text(const PlayStatus& status);

// One meter cell per channel from the card's voice levels (0..32767), on a
// scale of 48 dB; cells in groups of four. With utf8 the cells are block
// characters, else ASCII.
std::string meter_text(const std::array<uint16_t, 32>& levels, uint32_t channels, bool utf8);

}  // namespace vek::cli
