// Throughput of `vek render A B ... -o DIR/ --jobs N`: songs rendered per
// second of wall time with 1, 2, 4 and all cores, each job its own player.
// With no shared state the figure should grow nearly with N (at least 0.8
// x N x one core's) while there are idle cores.
#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_common.h"
#include "cli/render_command.h"
#include "format/demo_song.h"

namespace {

namespace fs = std::filesystem;
using namespace vek;

constexpr int kSongs = 16;
constexpr const char* kSeconds = "15";  // of each song

const std::vector<std::string>& song_paths() {
    static const std::vector<std::string> paths = [] {
        const fs::path dir = fs::temp_directory_path() / "vek_bench_jobs_songs";
        fs::create_directories(dir);
        const std::vector<uint8_t> image = format::demo_song();
        std::vector<std::string> p;
        for (int i = 0; i < kSongs; ++i) {
            const fs::path file = dir / ("song" + std::to_string(i) + ".vek");
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                        std::streamsize(image.size()));
            p.push_back(file.string());
        }
        return p;
    }();
    return paths;
}

void BM_RenderJobs(benchmark::State& state) {
    const std::string jobs = std::to_string(state.range(0));
    const fs::path out = fs::temp_directory_path() / "vek_bench_jobs_out";
    std::vector<std::string> args = {"vek", "render"};
    for (const std::string& s : song_paths()) args.push_back(s);
    for (const char* a : {"-o", "", "--seconds", kSeconds, "--force", "--jobs", "", "-q"}) args.push_back(a);
    args[args.size() - 7] = out.string() + "/";
    args[args.size() - 2] = jobs;
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    const std::array<cli::RegisterSubcommand, 1> subcommands = {cli::register_render_command};
    for (auto _ : state) {
        std::ostringstream sink_out, sink_err;
        const int status = cli::run_tool(subcommands, int(argv.size()), argv.data(), cli::Streams{sink_out, sink_err});
        if (status != 0) state.SkipWithError(sink_err.str().c_str());
    }
    state.counters["songs_per_s"] = benchmark::Counter(double(kSongs) * double(state.iterations()), benchmark::Counter::kIsRate);
    fs::remove_all(out);
}

void job_counts(benchmark::internal::Benchmark* b) {
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    for (int n : {1, 2, 4}) if (n < cores) b->Arg(n);
    b->Arg(cores);
}

BENCHMARK(BM_RenderJobs)->Apply(job_counts)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
