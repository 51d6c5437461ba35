#include "format/xm_resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "format/sample_points.h"

namespace vek::format {

namespace {

constexpr int kHalfWidth = 32;     // old points on either side of a new one
constexpr double kCutoff = 0.92;   // of the old rate's Nyquist frequency
constexpr double kKaiserBeta = 8.6;  // side lobes about 90 dB down

double bessel_i0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// taps[p][d + kHalfWidth - 1]: weight of old point i + d in new point
// i x factor + p, for d = -kHalfWidth + 1 .. kHalfWidth.
std::vector<std::vector<double>> kernel(uint32_t factor) {
    std::vector<std::vector<double>> taps(factor, std::vector<double>(2 * kHalfWidth));
    const double norm = bessel_i0(kKaiserBeta);
    for (uint32_t p = 0; p < factor; ++p) {
        double sum = 0;
        for (int d = -kHalfWidth + 1; d <= kHalfWidth; ++d) {
            const double t = double(p) / factor - d;  // distance in old points
            const double x = std::numbers::pi * kCutoff * t;
            const double sinc = t == 0 ? 1.0 : std::sin(x) / x;
            const double r = t / kHalfWidth;
            const double window = std::abs(r) >= 1 ? 0.0 : bessel_i0(kKaiserBeta * std::sqrt(1 - r * r)) / norm;
            const double w = kCutoff * sinc * window;
            taps[p][size_t(d + kHalfWidth - 1)] = w;
            sum += w;
        }
        for (double& w : taps[p]) w /= sum;
    }
    return taps;
}

// The first old point that is inside the loop, or the point count when
// there is no loop.
uint32_t loop_begin(const Sample& s) {
    const uint32_t n = points_of(s);
    return s.loop == LoopType::None || n == 0 ? n : std::min(s.loop_start, n - 1);
}

// The points new point j is interpolated from, read through `continued`
// at old points first - kHalfWidth + 1 .. last + kHalfWidth into one plain
// buffer, so the interpolation is a dot product.
template <typename Read>
std::vector<double> spread(int64_t first, int64_t last, Read continued) {
    std::vector<double> buffer;
    buffer.reserve(size_t(last - first) + 2 * kHalfWidth);
    for (int64_t i = first - kHalfWidth + 1; i < last + kHalfWidth; ++i) buffer.push_back(continued(i));
    return buffer;
}

template <typename T>
T stored(double v) {
    constexpr double lowest = sizeof(T) == 1 ? -128.0 : -32768.0;
    constexpr double highest = sizeof(T) == 1 ? 127.0 : 32767.0;
    return T(std::clamp(std::nearbyint(v), lowest, highest));
}

// Two doubles that the compiler keeps in one vector register: a product or
// sum of two is the two products or sums, each rounded as on its own.
typedef double Pair __attribute__((vector_size(16)));

// The new points of a fixed factor: the `factor` new points after old point
// i are dot products of the same old points with the phases' taps, taken two
// phases at a time. Each point's sum still runs over d in the same order as
// the plain loop (raised), so its value is the same.
template <typename T, uint32_t kFactor>
void interpolate(const std::vector<std::vector<double>>& taps, const std::vector<double>& first_pass,
                 const std::vector<double>& looped, int64_t loop_from, std::vector<T>& out) {
    constexpr uint32_t kPairs = kFactor / 2;
    std::array<Pair, 2 * kHalfWidth * kPairs> columns;  // columns[d * kPairs + q]: taps of phases 2q, 2q + 1
    for (uint32_t q = 0; q < kPairs; ++q)
        for (int d = 0; d < 2 * kHalfWidth; ++d)
            columns[size_t(d) * kPairs + q] = Pair{taps[2 * q][size_t(d)], taps[2 * q + 1][size_t(d)]};
    const size_t new_points = out.size();
    for (size_t j0 = 0, i = 0; j0 < new_points; j0 += kFactor, ++i) {
        const double* x = int64_t(i) >= loop_from ? looped.data() + (int64_t(i) - loop_from) : first_pass.data() + i;
        std::array<Pair, kPairs> v{};
        for (int d = 0; d < 2 * kHalfWidth; ++d) {
            const Pair xd = {x[d], x[d]};
            const Pair* w = columns.data() + size_t(d) * kPairs;
            for (uint32_t q = 0; q < kPairs; ++q) v[q] += w[q] * xd;
        }
        const size_t here = std::min<size_t>(kFactor, new_points - j0);
        for (size_t p = 0; p < here; ++p) out[j0 + p] = stored<T>(v[p / 2][p % 2]);
    }
}

template <typename T>
std::vector<T> raised(const std::vector<T>& data, const Sample& s, uint32_t factor, uint32_t new_points, bool plain) {
    const Continued<T> in(data, s);
    const auto taps = kernel(factor);
    const int64_t loop_from = loop_begin(s);  // old points from here on are read as the loop repeats
    const int64_t old_points = (int64_t(new_points) + factor - 1) / factor;
    const std::vector<double> first_pass = spread(0, loop_from, [&](int64_t i) { return in.at(i); });
    const std::vector<double> looped = spread(loop_from, old_points, [&](int64_t i) { return in.looped(i); });
    std::vector<T> out(new_points);
    switch (plain ? 0 : factor) {
        case 2: interpolate<T, 2>(taps, first_pass, looped, loop_from, out); break;
        case 4: interpolate<T, 4>(taps, first_pass, looped, loop_from, out); break;
        case 8: interpolate<T, 8>(taps, first_pass, looped, loop_from, out); break;
        default:
            for (uint32_t j = 0; j < new_points; ++j) {
                const int64_t i = j / factor;
                const double* x = i >= loop_from ? looped.data() + (i - loop_from) : first_pass.data() + i;
                const double* w = taps[j % factor].data();
                double v = 0;
                for (int d = 0; d < 2 * kHalfWidth; ++d) v += w[d] * x[d];
                out[j] = stored<T>(v);
            }
    }
    return out;
}

}  // namespace

uint32_t raised_point_count(const Sample& s, uint32_t factor) {
    const uint32_t n = points_of(s);
    if (n == 0) return 0;
    // A ping-pong loop ends on its last point, where the card turns: the
    // raised loop turns on the same point, factor x (n - 1).
    if (s.loop == LoopType::Bidirectional) return (n - 1) * factor + 1;
    return n * factor;
}

namespace {

// The loop points of a sample raised by `factor` to new_points, whose loop
// began at old point `begin`.
void scale_loop(Sample& raised, uint32_t begin, uint32_t factor, uint32_t new_points) {
    if (raised.loop == LoopType::None) return;
    raised.loop_start = begin * factor;
    raised.loop_end = raised.loop == LoopType::Forward ? new_points : new_points - 1;
}

}  // namespace

Sample raised_shape(const Sample& s, uint32_t factor) {
    Sample shape;
    shape.sixteen_bit = s.sixteen_bit;
    shape.loop = s.loop;
    shape.loop_start = s.loop_start;
    shape.loop_end = s.loop_end;
    const uint32_t new_points = raised_point_count(s, factor);
    if (new_points == 0) return shape;
    if (s.sixteen_bit) shape.data16.resize(new_points);
    else shape.data8.resize(new_points);
    scale_loop(shape, loop_begin(s), factor, new_points);
    return shape;
}

namespace {

void raise(Sample& s, uint32_t factor, bool plain) {
    const uint32_t new_points = raised_point_count(s, factor);
    if (new_points == 0) return;
    const uint32_t begin = loop_begin(s);
    if (s.sixteen_bit) s.data16 = raised(s.data16, s, factor, new_points, plain);
    else s.data8 = raised(s.data8, s, factor, new_points, plain);
    scale_loop(s, begin, factor, new_points);
}

}  // namespace

void raise_rate(Sample& s, uint32_t factor) { raise(s, factor, false); }

void raise_rate_plain(Sample& s, uint32_t factor) { raise(s, factor, true); }

}  // namespace vek::format
