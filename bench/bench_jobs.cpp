// Throughput of `vek render A B ... -o DIR/ --jobs N`: songs rendered per
// second of wall time with 1, 2, 4 and all cores, each job its own player
// on one thread (--threads off, so that N jobs keep N cores busy and no
// more). Every N renders the same number of songs per job, a multiple of N
// songs in all, so no round ends with cores left idle: the figure measures
// the scaling alone and should grow nearly with N (at least 0.8 x N x one
// core's) while there are idle cores.
#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/render_command.h"
#include "cli/render_threads.h"
#include "format/demo_song.h"

namespace {

namespace fs = std::filesystem;
using namespace vek;

constexpr int kSongsPerJob = 4;
constexpr const char* kSeconds = "15";  // of each song

// The first `count` songs (written once, the most any run needs).
std::vector<std::string> song_paths(int count) {
    static std::vector<std::string> paths;
    if (int(paths.size()) < count) {
        const fs::path dir = fs::temp_directory_path() / "vek_bench_jobs_songs";
        fs::create_directories(dir);
        const std::vector<uint8_t> image = format::demo_song();
        for (int i = int(paths.size()); i < count; ++i) {
            const fs::path file = dir / ("song" + std::to_string(i) + ".vek");
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                        std::streamsize(image.size()));
            paths.push_back(file.string());
        }
    }
    return {paths.begin(), paths.begin() + count};
}

void BM_RenderJobs(benchmark::State& state) {
    const int jobs = int(state.range(0));
    const int songs = kSongsPerJob * jobs;
    const fs::path out = fs::temp_directory_path() / "vek_bench_jobs_out";
    std::vector<std::string> args = {"vek", "render"};
    for (const std::string& s : song_paths(songs)) args.push_back(s);
    args.insert(args.end(), {"-o", out.string() + "/", "--seconds", kSeconds, "--force", "--jobs",
                             std::to_string(jobs), "--threads", "off", "-q"});
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    const std::array<cli::RegisterSubcommand, 1> subcommands = {cli::register_render_command};
    for (auto _ : state) {
        std::ostringstream sink_out, sink_err;
        const int status = cli::run_tool(subcommands, int(argv.size()), argv.data(), cli::Streams{sink_out, sink_err});
        if (status != 0) state.SkipWithError(sink_err.str().c_str());
    }
    state.counters["songs_per_s"] = benchmark::Counter(double(songs) * double(state.iterations()), benchmark::Counter::kIsRate);
    fs::remove_all(out);
}

void job_counts(benchmark::internal::Benchmark* b) {
    const int cores = int(cli::usable_cores());
    for (int n : {1, 2, 4}) if (n < cores) b->Arg(n);
    b->Arg(cores);
}

BENCHMARK(BM_RenderJobs)->Apply(job_counts)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
