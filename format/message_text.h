// Number formats for the one-line messages of the file readers and the checker.
#pragma once

#include <cstdint>
#include <string>

namespace vek::format {

// 0x-prefixed upper-case hexadecimal without leading zeros, as offsets are named.
inline std::string hex(uint64_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    do {
        s.insert(s.begin(), digits[v & 15]);
        v >>= 4;
    } while (v != 0);
    return "0x" + s;
}

inline std::string num(uint64_t v) { return std::to_string(v); }

}  // namespace vek::format
