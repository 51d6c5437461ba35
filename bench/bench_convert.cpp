// Converting a 1 MB XM song to VEK, on one core.
//
//   bench_convert
//
// The song is made here: 32 channels, 64 patterns of 64 rows with a note,
// a volume-column command or an effect in most cells (about 450 KB of
// packed patterns), and 48 instruments with envelopes and 8- and 16-bit
// samples (about 580 KB). ConvertXm/1M converts it for the default 1 MB
// card, where it fits as it is; ConvertXm/256K for a 256 KB card, which
// also runs the fitting (16-bit to 8-bit, then half rates). The target is
// under 50 ms for the first, plus the resampling of the samples it stores
// at raised rates for pitch precision (pitch_precision:0 leaves that work
// out). xm_bytes is the size of the song.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "format/xm_to_vek.h"
#include "xm/xm_writer.h"
// The test suite's XM writer, compiled into this program (benchmarks are one
// source file each).
#include "xm/xm_writer.cpp"

namespace {

using namespace vek;

std::vector<uint8_t> one_megabyte_song() {
    test::XmSongSpec song;
    song.channels = 32;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int p = 0; p < 64; ++p) {
        test::XmPatternSpec& pattern = song.add_pattern(64);
        for (uint32_t row = 0; row < 64; ++row) {
            for (uint32_t ch = 0; ch < 32; ++ch) {
                if (next() % 8 == 0) continue;
                test::XmCell& c = pattern.at(row, ch, 32);
                c.note = uint8_t(1 + next() % 96);
                c.instrument = uint8_t(1 + next() % 48);
                c.volume = uint8_t(0x10 + next() % 0x41);
                c.effect = uint8_t(next() % 16);
                c.param = uint8_t(next());
            }
        }
        song.orders.push_back(uint8_t(p));
    }
    song.orders.erase(song.orders.begin());  // the description starts with order 0 already
    for (int i = 0; i < 48; ++i) {
        test::XmInstrumentSpec& ins = song.add_instrument("instrument");
        ins.volume_envelope.points = {{0, 0}, {4, 64}, {20, 40}, {60, 40}, {120, 0}};
        ins.volume_envelope.type = 7;
        ins.volume_envelope.sustain = 2;
        ins.volume_envelope.loop_start = 2;
        ins.volume_envelope.loop_end = 3;
        ins.fadeout = 0x200;
        ins.vibrato_depth = 4;
        ins.vibrato_rate = 8;
        test::XmSampleSpec s;
        s.sixteen_bit = i % 3 == 0;
        const uint32_t points = s.sixteen_bit ? 6000 : 10000;
        for (uint32_t k = 0; k < points; ++k)
            s.points.push_back(int16_t((s.sixteen_bit ? 8000 : 60) * ((k / 50) % 2 ? 1 : -1) + int(next() % 16)));
        s.loop = uint8_t(1 + i % 2);
        s.loop_start = points / 4;
        s.loop_length = points / 2;
        ins.samples.push_back(std::move(s));
    }
    return test::write_xm(song);
}

void ConvertXm(benchmark::State& state) {
    static const std::vector<uint8_t> xm = one_megabyte_song();
    format::ConvertOptions options;
    options.card_memory = state.range(0) == 256 ? format::CardMemory::k256K : format::CardMemory::k1M;
    options.pitch_precision = state.range(1) != 0;
    size_t out = 0;
    for (auto _ : state) {
        const format::ConversionResult r = format::convert_xm(xm, options);
        if (!r.ok()) state.SkipWithError(r.error.c_str());
        out = r.vek.size();
        benchmark::DoNotOptimize(r.vek.data());
    }
    state.counters["xm_bytes"] = double(xm.size());
    state.counters["vek_bytes"] = double(out);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xm.size()));
}
BENCHMARK(ConvertXm)
    ->ArgNames({"card_K", "pitch_precision"})
    ->Args({1024, 1})
    ->Args({256, 1})
    ->Args({1024, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
