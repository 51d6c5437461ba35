// Float to 16-bit: rounding to nearest (ties to even) and saturation, the
// same in the vector loops as sample by sample, wherever a value falls.
#include "audio/sample_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vek::audio {
namespace {

struct RoundingCase {
    float in;
    int16_t out;
};

const RoundingCase kRoundingCases[] = {
    {0.0f, 0},
    {0.49f / 32768, 0},
    {0.5f / 32768, 0},  // ties go to even
    {1.5f / 32768, 2},
    {2.5f / 32768, 2},
    {-0.5f / 32768, 0},
    {-1.5f / 32768, -2},
    {0.25f, 8192},
    {32767.0f / 32768, 32767},
    {32767.5f / 32768, 32767},  // would round up to 32768: saturates
    {1.0f, 32767},
    {-1.0f, -32768},
    {-32768.5f / 32768, -32768},
    {1.5f, 32767},
    {-1.5f, -32768},
    {1e30f, 32767},
    {-1e30f, -32768},
    {std::numeric_limits<float>::infinity(), 32767},
    {-std::numeric_limits<float>::infinity(), -32768},
    {std::numeric_limits<float>::quiet_NaN(), -32768},
};

TEST(SampleConvertTest, FloatToInt16RoundsAndSaturatesAtEveryPositionOfTheLoop) {
    const size_t count = std::size(kRoundingCases);
    // Each case at every position of an eight-sample vector, and in the tail.
    std::vector<float> in;
    std::vector<int16_t> expected;
    for (size_t shift = 0; shift < 9; ++shift) {
        for (size_t k = 0; k < count; ++k) {
            in.push_back(kRoundingCases[(k + shift) % count].in);
            expected.push_back(kRoundingCases[(k + shift) % count].out);
        }
    }
    for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(float_to_int16(in[i]), expected[i]) << "value " << in[i];
    // Every length, so that each case falls in every kind of step:
    // thirty-two (where the host has AVX-512), sixteen, eight or one sample
    // at a time.
    for (const bool avx512 : {true, false}) {
        allow_float_to_int16_avx512(avx512);
        for (size_t n = 1; n <= in.size(); ++n) {
            std::vector<int16_t> out(n);
            float_to_int16(in.data(), out.data(), n);
            for (size_t i = 0; i < n; ++i) {
                ASSERT_EQ(out[i], expected[i])
                    << "value " << in[i] << " at " << i << " of " << n << ", AVX-512 " << avx512;
            }
        }
    }
    allow_float_to_int16_avx512(true);
}

TEST(SampleConvertTest, EverySixteenBitValueComesBackExactly) {
    std::vector<int16_t> all(65536);
    for (size_t i = 0; i < all.size(); ++i) all[i] = int16_t(int32_t(i) - 32768);
    std::vector<float> floats(all.size());
    int16_to_float(all.data(), floats.data(), all.size());
    std::vector<int16_t> back(all.size());
    float_to_int16(floats.data(), back.data(), all.size());
    EXPECT_EQ(back, all);
    EXPECT_EQ(floats.front(), -1.0f);
    EXPECT_EQ(floats[32768 + 16384], 0.5f);
}

}  // namespace
}  // namespace vek::audio
