#include "audio/equiripple.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vek::audio {

namespace {

constexpr double kTau = 2.0 * std::numbers::pi;
// Grid points per degree of freedom.
constexpr size_t kDensity = 16;
constexpr int kMostIterations = 60;
// The exchange has converged when the extremal errors agree to this.
constexpr double kConverged = 1e-9;

struct GridPoint {
    double f, x;            // frequency and cos(2 pi f)
    double wanted, weight;  // with the fixed gain taken in
    size_t band;
};

// The response through the n + 1 points (x, value) with barycentric
// weights b, at x.
struct Interpolant {
    std::vector<double> x, value, b;

    double operator()(double at) const {
        double num = 0.0, den = 0.0;
        for (size_t k = 0; k < x.size(); ++k) {
            const double d = at - x[k];
            if (d == 0.0) return value[k];
            const double t = b[k] / d;
            num += t * value[k];
            den += t;
        }
        return num / den;
    }
};

// Barycentric weights 1 / prod (x_k - x_j), scaled by a common factor (their
// logarithms are summed, so that hundreds of points neither overflow nor
// vanish).
std::vector<double> barycentric_weights(const std::vector<double>& x) {
    const size_t n = x.size();
    std::vector<double> log_magnitude(n, 0.0), sign(n, 1.0);
    for (size_t k = 0; k < n; ++k) {
        for (size_t j = 0; j < n; ++j) {
            if (j == k) continue;
            const double d = x[k] - x[j];
            log_magnitude[k] -= std::log(std::fabs(d));
            if (d < 0.0) sign[k] = -sign[k];
        }
    }
    const double top = *std::max_element(log_magnitude.begin(), log_magnitude.end());
    std::vector<double> w(n);
    for (size_t k = 0; k < n; ++k) w[k] = sign[k] * std::exp(log_magnitude[k] - top);
    return w;
}

std::vector<GridPoint> make_grid(size_t half, const std::vector<EquirippleBand>& bands,
                                 const std::function<double(double)>& gain) {
    const double spacing = 0.5 / double(kDensity * (half + 1));
    std::vector<GridPoint> grid;
    for (size_t b = 0; b < bands.size(); ++b) {
        const EquirippleBand& band = bands[b];
        const size_t steps = std::max<size_t>(1, size_t(std::ceil((band.high - band.low) / spacing)));
        for (size_t i = 0; i <= steps; ++i) {
            const double f = band.low + (band.high - band.low) * double(i) / double(steps);
            const double g = gain ? gain(f) : 1.0;
            const double w = band.rise == 0.0 ? band.weight : band.weight * std::pow(f / band.low, band.rise);
            grid.push_back({f, std::cos(kTau * f), band.wanted / g, w * g, b});
        }
    }
    return grid;
}

// The indices of the grid's local extrema of |error| (a band's ends count
// as extrema, their neighbours in other bands not),
// alternating in sign, the greater kept of two in a row of one sign; then
// cut to `count`: the smaller end while one too many, else the least point
// with its lesser neighbour (which keeps the signs alternating).
std::vector<size_t> alternating_extrema(const std::vector<GridPoint>& grid, const std::vector<double>& error,
                                        size_t count) {
    std::vector<size_t> found;
    const size_t n = error.size();
    for (size_t i = 0; i < n; ++i) {
        const double e = std::fabs(error[i]);
        // A peak of its lobe: no greater neighbour of the same sign in its band.
        const auto below = [&](size_t j, bool or_equal) {
            if (grid[j].band != grid[i].band || (error[j] > 0) != (error[i] > 0)) return true;
            return or_equal ? std::fabs(error[j]) <= e : std::fabs(error[j]) < e;
        };
        const bool left = i == 0 || below(i - 1, true);
        const bool right = i + 1 == n || below(i + 1, false);
        if (left && right) found.push_back(i);
    }
    std::vector<size_t> points;
    for (const size_t i : found) {
        if (!points.empty() && (error[points.back()] > 0) == (error[i] > 0)) {
            if (std::fabs(error[i]) > std::fabs(error[points.back()])) points.back() = i;
        } else {
            points.push_back(i);
        }
    }
    const auto size = [&](size_t k) { return std::fabs(error[points[k]]); };
    while (points.size() > count) {
        if (points.size() == count + 1) {
            points.erase(size(0) < size(points.size() - 1) ? points.begin() : points.end() - 1);
            continue;
        }
        size_t least = 0;
        for (size_t k = 1; k < points.size(); ++k) least = size(k) < size(least) ? k : least;
        if (least == 0 || least + 1 == points.size()) {
            points.erase(points.begin() + ptrdiff_t(least));
            continue;
        }
        const size_t pair = size(least - 1) < size(least + 1) ? least - 1 : least;
        points.erase(points.begin() + ptrdiff_t(pair), points.begin() + ptrdiff_t(pair) + 2);
    }
    return points;
}

}  // namespace

EquirippleDesign design_equiripple(size_t half, const std::vector<EquirippleBand>& bands,
                                   const std::function<double(double)>& gain) {
    const std::vector<GridPoint> grid = make_grid(half, bands, gain);
    const size_t count = half + 2;  // extremal points
    std::vector<size_t> extremal(count);
    for (size_t k = 0; k < count; ++k) extremal[k] = k * (grid.size() - 1) / (count - 1);

    EquirippleDesign design;
    Interpolant response;
    std::vector<double> error(grid.size());
    for (design.iterations = 1; design.iterations <= kMostIterations; ++design.iterations) {
        std::vector<double> x(count);
        for (size_t k = 0; k < count; ++k) x[k] = grid[extremal[k]].x;
        const std::vector<double> a = barycentric_weights(x);
        double num = 0.0, den = 0.0;
        for (size_t k = 0; k < count; ++k) {
            const GridPoint& p = grid[extremal[k]];
            num += a[k] * p.wanted;
            den += a[k] * (k % 2 == 0 ? 1.0 : -1.0) / p.weight;
        }
        const double delta = num / den;
        // The response of degree half through all but the last point.
        response.x.assign(x.begin(), x.end() - 1);
        response.value.resize(count - 1);
        response.b.resize(count - 1);
        for (size_t k = 0; k + 1 < count; ++k) {
            const GridPoint& p = grid[extremal[k]];
            response.value[k] = p.wanted - (k % 2 == 0 ? 1.0 : -1.0) * delta / p.weight;
            response.b[k] = a[k] * (x[k] - x[count - 1]);
        }
        for (size_t i = 0; i < grid.size(); ++i) {
            error[i] = grid[i].weight * (grid[i].wanted - response(grid[i].x));
        }
        design.ripple = std::fabs(delta);
        const std::vector<size_t> next = alternating_extrema(grid, error, count);
        if (next.size() < count) break;  // no better set: keep this one
        double least = 1e300, most = 0.0;
        for (const size_t i : next)
            least = std::min(least, std::fabs(error[i])), most = std::max(most, std::fabs(error[i]));
        design.ripple = most;
        const bool done = next == extremal || most - least <= kConverged * most;
        extremal = next;
        if (done) break;
    }

    // The taps from the response at 2 half + 1 equally spaced frequencies.
    const size_t length = 2 * half + 1;
    std::vector<double> samples(half + 1);
    for (size_t m = 0; m <= half; ++m) samples[m] = response(std::cos(kTau * double(m) / double(length)));
    design.taps.assign(length, 0.0);
    for (size_t k = 0; k <= half; ++k) {
        double sum = samples[0];
        for (size_t m = 1; m <= half; ++m)
            sum += 2.0 * samples[m] * std::cos(kTau * double(m * k % length) / double(length));
        design.taps[half + k] = design.taps[half - k] = sum / double(length);
    }
    return design;
}

}  // namespace vek::audio
