// A sample's points as the card plays them, read at any index: continued past
// the end as the loop continues them, and held at the first point before the
// start. Resampling reads through it so that loops stay seamless.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "format/module_builder.h"

namespace vek::format {

inline uint32_t points_of(const Sample& s) { return uint32_t(s.sixteen_bit ? s.data16.size() : s.data8.size()); }

template <typename T>
class Continued {
  public:
    Continued(const std::vector<T>& data, const Sample& s) : data_(data), s_(s) {}

    // The point the card plays i points after the start: the first pass.
    int32_t at(int64_t i) const {
        const int64_t n = int64_t(data_.size());
        if (i < 0) i = 0;
        if (i >= n) {
            if (s_.loop == LoopType::None) return 0;
            i = in_loop(i);
        }
        return data_[size_t(i)];
    }

    // The point at i of the loop repeated for ever in both directions: what
    // a point inside the loop is surrounded by on every pass after the first.
    int32_t looped(int64_t i) const { return data_[size_t(in_loop(i))]; }

    // A [1 2 1] / 4 low-pass around point i, which halves the rate's alias.
    // On a loop's first point the point before it is the one the loop
    // comes from when it repeats, so the loop stays seamless.
    int32_t filtered(int64_t i) const { return (before(i) + 2 * at(i) + at(i + 1) + 2) >> 2; }

  private:
    const std::vector<T>& data_;
    const Sample& s_;

    int64_t first() const { return std::min<int64_t>(s_.loop_start, int64_t(data_.size()) - 1); }

    // Index of the loop's point that position i plays (forward: the loop
    // repeated; ping-pong: the loop and its mirror, turning on the end points).
    int64_t in_loop(int64_t i) const {
        const int64_t n = int64_t(data_.size());
        const int64_t start = first();
        const int64_t length = n - start;
        auto mod = [](int64_t a, int64_t m) { return ((a % m) + m) % m; };
        if (s_.loop != LoopType::Bidirectional) return start + mod(i - start, length);
        if (length == 1) return start;
        const int64_t k = mod(i - start, 2 * (length - 1));
        return k <= length - 1 ? start + k : start + 2 * (length - 1) - k;
    }

    int32_t before(int64_t i) const {
        if (s_.loop == LoopType::None || i != first()) return at(i - 1);
        if (s_.loop == LoopType::Forward) return at(int64_t(data_.size()) - 1);
        return at(i + 1);  // a ping-pong loop turns round on its first point
    }
};

}  // namespace vek::format
