/*
 * Turns the --threads text into a number of threads, and that number into the stages that leave
 * the engine's thread. The validator must have passed the text first, as render_threads() reads
 * the number without a test.
 */
#include "cli/render_threads.h"

#include <sched.h>

#include <algorithm>
#include <optional>
#include <thread>

namespace vek::cli {

namespace {

constexpr uint64_t kMostThreads = 64;

}  // namespace

uint32_t usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // This can fail where the kernel's CPU mask is larger than cpu_set_t. The fallback may report
    // 0, so it is raised to 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return uint32_t(std::max(CPU_COUNT(&set), 1));
    return std::max(std::thread::hardware_concurrency(), 1u);
}

void add_threads_option(CLI::App* sub, std::string& choice) {
    sub->add_option("--threads", choice,
                    "Threads for the render, or 'off' for one (default: " + std::to_string(kRenderStages) +
                        ", at most the cores, when there is a second core)")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                if (text == "off") return {};
                const std::optional<uint64_t> n = read_number(text);
                if (n && *n >= 1 && *n <= kMostThreads) return {};
                return "'" + text + "' is neither 1.." + std::to_string(kMostThreads) + " nor 'off'";
            },
            ""))
        ->type_name("N|off");
}

uint32_t render_threads(const std::string& choice, uint32_t jobs) {
    if (choice == "off") return 1;
    // Up to 64 is accepted but capped at the stages: 8 gives 3.
    if (!choice.empty()) return uint32_t(std::min<uint64_t>(*read_number(choice), kRenderStages));
    const uint32_t cores = usable_cores();
    // Two cores give 2 threads, so the chain stays with the engine.
    return jobs <= 1 && cores >= 2 ? std::min(kRenderStages, cores) : 1;
}

// Two threads: the mixing apart from the engine, the chain with it.
RenderStages render_stages(uint32_t threads) {
    return RenderStages{.mixing = threads >= 2, .chain = threads >= 3};
}

}  // namespace vek::cli
