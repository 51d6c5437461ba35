// Designs the rate converter's filter and prints the source file that keeps
// its taps in the program:
//   design_rate_filter > audio/rate_filter_taps.cpp
#include <cstdio>

#include "audio/rate_filter_prototype.h"

int main() {
    using vek::audio::RateFilterPrototype;
    const std::vector<double> taps = RateFilterPrototype::design();
    std::printf("// Written by bench/design_rate_filter: the taps of the rate converter's\n"
                "// equiripple filter from its centre tap on (see rate_filter_prototype.h).\n"
                "#include \"audio/rate_filter_prototype.h\"\n\n"
                "namespace vek::audio {\n\nnamespace {\n\n"
                "constexpr double kTaps[RateFilterPrototype::kHalf + 1] = {\n");
    for (const double t : taps) std::printf("    %.17g,\n", t);
    std::printf("};\n\n}  // namespace\n\n"
                "std::span<const double> RateFilterPrototype::kept_taps() { return kTaps; }\n\n"
                "}  // namespace vek::audio\n");
    return 0;
}
