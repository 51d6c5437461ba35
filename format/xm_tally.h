// A tally of the approximations made while reading and converting an XM
// song: what was changed or left out, and how often. Reported to the user so
// that nothing is lost silently.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vek::format {

struct Approximation {
    std::string what;  // e.g. "effect J dropped (no action in the player)"
    uint32_t count = 0;
};

class Tally {
  public:
    // Counts one more occurrence (or n more) of `what`. Items keep the order
    // in which they first occurred, so reports are deterministic.
    void add(std::string_view what, uint32_t n = 1) {
        if (n == 0) return;
        for (Approximation& a : items_) {
            if (a.what == what) {
                a.count += n;
                return;
            }
        }
        items_.push_back({std::string(what), n});
    }

    void merge(const Tally& other) {
        for (const Approximation& a : other.items_) add(a.what, a.count);
    }

    const std::vector<Approximation>& items() const { return items_; }
    bool empty() const { return items_.empty(); }

  private:
    std::vector<Approximation> items_;
};

}  // namespace vek::format
