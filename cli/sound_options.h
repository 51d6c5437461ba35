// Options that `vek play` and `vek render` share beyond the song's start
// order and volume: where in the song to begin and end, and the listener's
// controls on the finished mix (gain, stereo width, mono).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "audio/output_stage.h"
#include "cli/cli_common.h"

namespace vek::cli {

// Seconds written as "75", "75.5", "1:15" or "1:15.5"; nullopt for anything else.
std::optional<double> read_time(std::string_view text);

struct SoundOptions {
    std::optional<std::string> start_time, end_time;
    double gain_db = 0.0;
    double separation_percent = 100.0;
    bool mono = false;

    audio::OutputStageOptions stage() const { return {gain_db, separation_percent, mono}; }
    // The times in seconds (0 and nullopt when not given); a UsageError
    // when the end does not lie after the start.
    double start_seconds() const;
    std::optional<double> end_seconds() const;
};

void add_sound_options(CLI::App* sub, SoundOptions& options);

}  // namespace vek::cli
