// How many threads one render runs on: --threads N|off, by default as many
// as its stages when this process may run on a second core.
#pragma once

#include <cstdint>
#include <string>

#include "cli/cli_common.h"

namespace vek::cli {

// The work of one render splits into three stages (engine, bus and the
// card's registers; the card's mixing; DC filter, rate conversion and
// file): more threads than that do not help.
inline constexpr uint32_t kRenderStages = 3;

// Which stages get a thread of their own beside the engine's.
struct RenderStages {
    bool mixing = false;  // the card's mixing (card::MixThread)
    bool chain = false;   // the audio chain (audio::ThreadedOutput)
};
RenderStages render_stages(uint32_t threads);

// Cores this process may run on (its affinity, as taskset sets it).
uint32_t usable_cores();

// Adds --threads to the subcommand; the choice is "" (the default), "off"
// or a number of threads.
void add_threads_option(CLI::App* sub, std::string& choice);

// Threads for one render: the choice, or by default kRenderStages (at most
// the cores) when there is a second core and 1 otherwise; `jobs` renders running side by
// side already keep the cores busy, so more than one turns the default off.
uint32_t render_threads(const std::string& choice, uint32_t jobs = 1);

}  // namespace vek::cli
