#include "format/xm_sample_reduction.h"

#include <algorithm>
#include <vector>

#include "format/sample_points.h"

namespace vek::format {

namespace {

// Old position of each new point j: 2j, wrapped into a forward loop.
// Inside the sample, away from its ends and its loop's seam, the filter's
// three points are plain neighbours and are read directly; elsewhere through
// Continued, which knows what lies beyond.
template <typename T>
std::vector<T> halved(const std::vector<T>& data, const Sample& s, uint32_t new_points) {
    const Continued<T> in(data, s);
    const T* p = data.data();
    const int64_t n = int64_t(data.size());
    const int64_t seam = s.loop == LoopType::None ? -1 : std::min<int64_t>(s.loop_start, n - 1);
    std::vector<T> out(new_points);
    const auto through_ends = [&](uint32_t j) { out[j] = T(in.filtered(int64_t(j) * 2)); };
    const auto direct = [&](uint32_t from, uint32_t to) {
        for (uint32_t j = from; j < to; ++j) {
            const size_t i = size_t(j) * 2;
            out[j] = T((int32_t(p[i - 1]) + 2 * int32_t(p[i]) + int32_t(p[i + 1]) + 2) >> 2);
        }
    };
    // The new points read directly are j = 1 up to the last with 2j + 1 < n,
    // but for the seam's.
    const uint32_t first = std::min<uint32_t>(1, new_points);
    const uint32_t end = std::max<uint32_t>(first, uint32_t(std::min<int64_t>(new_points, n >= 2 ? n / 2 : 0)));
    const int64_t seam_point = seam >= 0 && seam % 2 == 0 ? seam / 2 : -1;
    for (uint32_t j = 0; j < first; ++j) through_ends(j);
    if (seam_point >= first && seam_point < end) {
        direct(first, uint32_t(seam_point));
        through_ends(uint32_t(seam_point));
        direct(uint32_t(seam_point) + 1, end);
    } else {
        direct(first, end);
    }
    for (uint32_t j = end; j < new_points; ++j) through_ends(j);
    return out;
}

}  // namespace

void reduce_to_8bit(Sample& s) {
    if (!s.sixteen_bit) return;
    const size_t n = s.data16.size();
    s.data8.resize(n);
    // Plain pointers, so that the loop is not held back by int8_t stores
    // that could alias the vectors (it vectorises).
    const int16_t* in = s.data16.data();
    int8_t* out = s.data8.data();
    for (size_t i = 0; i < n; ++i) out[i] = int8_t(std::clamp((int32_t(in[i]) + 128) >> 8, -128, 127));
    s.data16.clear();
    s.data16.shrink_to_fit();
    s.sixteen_bit = false;
}

uint32_t halved_point_count(const Sample& s) {
    const uint32_t n = points_of(s);
    if (s.loop == LoopType::Forward && n > 0) {
        const uint32_t first = std::min(s.loop_start, n - 1);
        const uint32_t length = n - first;
        return (first + 1) / 2 + (length % 2 == 0 ? length / 2 : length);
    }
    return (n + 1) / 2;
}

bool can_halve_rate(const Sample& s) {
    return halved_point_count(s) < points_of(s) &&
           int32_t(s.relative_pitch) + kHalfRatePitch >= kLowestRelativePitch;
}

void halve_rate(Sample& s) {
    const uint32_t new_points = halved_point_count(s);
    if (s.sixteen_bit) s.data16 = halved(s.data16, s, new_points);
    else s.data8 = halved(s.data8, s, new_points);
    if (s.loop != LoopType::None) {
        // Point j comes from old point 2j: the loop start rounds up so the
        // loop begins inside the old loop.
        s.loop_start = std::min((s.loop_start + 1) / 2, new_points - 1);
        s.loop_end = s.loop == LoopType::Forward ? new_points : new_points - 1;
    }
    s.relative_pitch = int16_t(s.relative_pitch + kHalfRatePitch);
}

}  // namespace vek::format
