// Quality and speed of the rate conversion from the card's rates, beside
// libsoxr at high quality, on float input and float output:
//
//   passband  the gain of sines swept up to 85% of the lower rate's Nyquist
//             frequency, least and greatest (dB)
//   spurs     the strongest component of the output other than the sine,
//             over sines swept up to the input's Nyquist frequency: images
//             going up, aliases going down (dB below the sine's level)
//   noise     white noise over the input's whole band: the strongest output
//             density above the input's Nyquist frequency, below the mean
//             density of the passband (dB; upward conversions only)
//   speed     converting 10 s of noise in blocks of 8192 frames, least CPU
//             time of 7: ns per output frame and times real time
//
// Spectra use a Kaiser window whose sidelobes are printed first (below
// -120 dB). Run: bench_rate_quality [--quick]
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "audio/kaiser_window.h"
#include "audio/polyphase_filter.h"
#include "audio/rate_converter.h"
#include "bench/fft.h"

namespace {

using vek::audio::RateConverter;
using Method = RateConverter::Method;
constexpr double kTau = 2.0 * std::numbers::pi;
constexpr double kWindowBeta = 20.0;

using vek::bench::fft;

std::vector<double> spectrum_window(size_t n) {
    const vek::audio::KaiserWindow kaiser(kWindowBeta);
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i) w[i] = kaiser(2.0 * double(i) / double(n - 1) - 1.0);
    return w;
}

// Half-width of the window's main lobe in bins, with margin.
constexpr size_t kLobeBins = 12;

// Power spectrum (bins 0..n/2) of the windowed signal.
std::vector<double> power_spectrum(const std::vector<double>& x, const std::vector<double>& window) {
    std::vector<std::complex<double>> a(x.size());
    for (size_t i = 0; i < x.size(); ++i) a[i] = x[i] * window[i];
    fft(a);
    std::vector<double> p(x.size() / 2 + 1);
    for (size_t i = 0; i < p.size(); ++i) p[i] = std::norm(a[i]);
    return p;
}

double db(double power_ratio) { return 10.0 * std::log10(std::max(power_ratio, 1e-30)); }

// The window's highest sidelobe, from its spectrum zero-padded 16 times.
double window_sidelobes_db() {
    const size_t n = 4096, pad = 16;
    const std::vector<double> w = spectrum_window(n);
    std::vector<double> x(n * pad, 0.0);
    std::copy(w.begin(), w.end(), x.begin());
    const std::vector<double> p = power_spectrum(x, std::vector<double>(n * pad, 1.0));
    size_t k = 1;
    while (k + 1 < p.size() && p[k + 1] < p[k]) ++k;  // down the main lobe to its first null
    return db(*std::max_element(p.begin() + ptrdiff_t(k), p.end()) / p[0]);
}

std::vector<float> convert(double in_rate, double out_rate, Method method, const std::vector<float>& in) {
    RateConverter converter(in_rate, out_rate, method);
    vek::audio::FloatBuffer out;
    constexpr size_t kBlock = 8192;
    for (size_t at = 0; at < in.size() / 2; at += kBlock) {
        converter.process(in.data() + 2 * at, std::min(kBlock, in.size() / 2 - at), out);
    }
    converter.flush(out);
    return {out.begin(), out.end()};
}

struct Quality {
    double pass_low = 1e9, pass_high = -1e9;
    double worst_spur = -1e9, worst_spur_hz = 0.0;
    double noise_images = -1e9;
};

constexpr size_t kFftSize = 65536;

// Sines placed on bins of the output's spectrum.
void sweep_sines(double in_rate, double out_rate, Method method, size_t count, Quality& q,
                 const std::vector<double>& window) {
    const double lower_nyquist = 0.5 * std::min(in_rate, out_rate);
    const double bin_hz = out_rate / double(kFftSize);
    const size_t skip = size_t(out_rate / 50);  // past the filter's start
    const size_t in_frames = size_t(std::ceil(double(kFftSize + 2 * skip) * in_rate / out_rate));
    for (size_t s = 0; s < count; ++s) {
        const double top = 0.999 * 0.5 * in_rate;
        const double hz = std::max(1.0, std::round((20.0 + (top - 20.0) * double(s) / double(count - 1)) / bin_hz)) * bin_hz;
        std::vector<float> in(2 * in_frames);
        for (size_t i = 0; i < in_frames; ++i) in[2 * i] = in[2 * i + 1] = float(0.5 * std::sin(kTau * hz * double(i) / in_rate));
        const std::vector<float> out = convert(in_rate, out_rate, method, in);
        std::vector<double> x(kFftSize), ideal(kFftSize);
        for (size_t k = 0; k < kFftSize; ++k) {
            x[k] = out[2 * (skip + k)];
            ideal[k] = 0.5 * std::sin(kTau * hz * double(skip + k) / out_rate);
        }
        const std::vector<double> p = power_spectrum(x, window);
        const std::vector<double> reference = power_spectrum(ideal, window);
        const size_t tone_bin = size_t(std::llround(hz / bin_hz));
        const bool representable = hz < 0.5 * out_rate;
        const double reference_peak = representable ? reference[tone_bin] : *std::max_element(reference.begin(), reference.end());
        if (representable && hz <= 0.85 * lower_nyquist) {
            double tone = 0.0, ideal_tone = 0.0;
            for (size_t b = tone_bin > kLobeBins ? tone_bin - kLobeBins : 0; b <= std::min(p.size() - 1, tone_bin + kLobeBins); ++b) {
                tone += p[b];
                ideal_tone += reference[b];
            }
            q.pass_low = std::min(q.pass_low, db(tone / ideal_tone));
            q.pass_high = std::max(q.pass_high, db(tone / ideal_tone));
        }
        for (size_t b = kLobeBins; b < p.size(); ++b) {
            if (representable && b + kLobeBins >= tone_bin && b <= tone_bin + kLobeBins) continue;
            const double spur = db(p[b] / reference_peak);
            if (spur > q.worst_spur) q.worst_spur = spur, q.worst_spur_hz = hz;
        }
    }
}

// Welch's average of windowed spectra of white noise.
void measure_noise(double in_rate, double out_rate, Method method, Quality& q, const std::vector<double>& window) {
    if (out_rate <= in_rate) return;
    constexpr size_t kSegment = 8192;
    std::mt19937 random(3);
    std::normal_distribution<float> gauss(0.0f, 0.1f);
    const size_t in_frames = size_t(in_rate * 20.0);
    std::vector<float> in(2 * in_frames);
    for (size_t i = 0; i < in_frames; ++i) in[2 * i] = in[2 * i + 1] = gauss(random);
    const std::vector<float> out = convert(in_rate, out_rate, method, in);
    std::vector<double> sum(kSegment / 2 + 1, 0.0);
    const size_t skip = size_t(out_rate / 50);
    for (size_t at = skip; at + kSegment + skip < out.size() / 2; at += kSegment / 2) {
        std::vector<double> x(kSegment);
        for (size_t k = 0; k < kSegment; ++k) x[k] = out[2 * (at + k)];
        const std::vector<double> p = power_spectrum(x, window);
        for (size_t b = 0; b < p.size(); ++b) sum[b] += p[b];
    }
    const double bin_hz = out_rate / double(kSegment);
    const double lower_nyquist = 0.5 * in_rate;
    double pass = 0.0;
    size_t pass_bins = 0;
    for (size_t b = kLobeBins; double(b) * bin_hz <= 0.85 * lower_nyquist; ++b) pass += sum[b], ++pass_bins;
    pass /= double(pass_bins);
    for (size_t b = size_t(lower_nyquist / bin_hz) + kLobeBins; b < sum.size(); ++b) {
        q.noise_images = std::max(q.noise_images, db(sum[b] / pass));
    }
}

// CPU time of this thread: on a busy machine, what waiting for a core
// would add to the wall time is left out.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double ns_per_frame(double in_rate, double out_rate, Method method) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    const size_t in_frames = size_t(in_rate * 10.0);
    std::vector<float> in(2 * in_frames);
    for (float& v : in) v = sample(random);
    double best = 1e9;
    size_t frames = 0;
    for (int run = 0; run < 7; ++run) {
        const double start = thread_seconds();
        frames = convert(in_rate, out_rate, method, in).size() / 2;
        best = std::min(best, thread_seconds() - start);
    }
    return best * 1e9 / double(frames);
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const size_t sines = quick ? 12 : 48;
    std::printf("spectrum window: Kaiser beta %.0f, highest sidelobe %.1f dB\n\n", kWindowBeta, window_sidelobes_db());
    const std::vector<double> window = spectrum_window(kFftSize), segment_window = spectrum_window(8192);

    struct Case {
        uint32_t voices;
        double out_rate;
    };
    const Case cases[] = {{15, 44100}, {16, 44100}, {18, 44100}, {20, 44100}, {22, 44100}, {24, 44100},
                          {28, 44100}, {32, 44100}, {14, 48000}, {20, 48000}, {32, 48000}, {14, 22050},
                          {32, 8000}};
    std::printf("%-16s %-8s %5s %7s | %-19s %8s %7s | %7s %6s\n", "card -> output", "method", "taps", "phases",
                "passband dB", "spurs dB", "noise", "ns/frm", "x RT");
    for (const Case& c : cases) {
        const double in_rate = 617400.0 / c.voices;
        for (const Method method : {Method::Best, Method::General}) {
            Quality q;
            sweep_sines(in_rate, c.out_rate, method, sines, q, window);
            measure_noise(in_rate, c.out_rate, method, q, segment_window);
            const double ns = ns_per_frame(in_rate, c.out_rate, method);
            const RateConverter probe(in_rate, c.out_rate, method);
            std::string taps = "-", phases = "-";
            if (probe.is_polyphase()) {
                const vek::audio::ExactRatio r = *vek::audio::exact_ratio(in_rate, c.out_rate);
                taps = std::to_string(vek::audio::PolyphaseFilter::taps_for(r));
                phases = std::to_string(r.up);
            }
            char name[32], noise[16] = "-";
            std::snprintf(name, sizeof name, "%u v -> %.0f", c.voices, c.out_rate);
            if (q.noise_images > -1e8) std::snprintf(noise, sizeof noise, "%7.1f", q.noise_images);
            std::printf("%-16s %-8s %5s %7s | %+8.4f .. %+7.4f %8.1f %7s | %7.1f %6.0f\n", name,
                        probe.is_polyphase() ? "poly" : "soxr HQ", taps.c_str(), phases.c_str(), q.pass_low,
                        q.pass_high, q.worst_spur, noise, ns, 1e9 / ns / c.out_rate);
            std::fflush(stdout);
        }
    }
    return 0;
}
