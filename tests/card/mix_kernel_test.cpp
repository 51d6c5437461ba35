// The vector loop that mixes a run of frames against the plain per-frame
// fetch and gain: same sums, same peak, over the steps each way of reading
// the points covers, both directions, runs of any length, and positions at
// the ends of card memory and of a 16-bit bank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "card/gus_fetch.h"
#include "card/gus_registers.h"
#include "card/gus_volume.h"

namespace vek::card::testing {
namespace {

// Card memory of noise, its guard bytes repeating its first bytes as the
// card keeps them.
std::vector<uint8_t> noise_memory() {
    std::vector<uint8_t> dram(kDramSize + kDramGuardBytes);
    std::mt19937 rng(7);
    for (uint32_t a = 0; a < kDramSize; ++a) dram[a] = uint8_t(rng());
    std::copy_n(dram.begin(), kDramGuardBytes, dram.begin() + kDramSize);
    return dram;
}

struct Mixed {
    std::vector<int32_t> left, right;
    int32_t peak = 0;
    uint32_t made = 0;
};

constexpr int32_t kSumBefore = 12345;  // what the sums hold before the voice adds to them

// 'made' frames as the plain path makes them, or all of them.
template <bool kWide>
Mixed plain(const uint8_t* dram, uint32_t count, uint32_t position, int32_t delta, const StereoGain& g) {
    Mixed m{std::vector<int32_t>(count, kSumBefore), std::vector<int32_t>(count, kSumBefore), 0, count};
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t s = fetch_sample<kWide>(dram, uint32_t(int32_t(position) + int32_t(i) * delta));
        m.left[i] += apply_gain(s, g.left);
        m.right[i] += apply_gain(s, g.right);
        m.peak = std::max(m.peak, s < 0 ? -s : s);
    }
    return m;
}

Mixed vector(bool wide, const uint8_t* dram, uint32_t count, uint32_t position, int32_t delta, const StereoGain& g) {
    // Sums past the run hold a marker that must stay.
    Mixed m{std::vector<int32_t>(count + 16, kSumBefore), std::vector<int32_t>(count + 16, kSumBefore), 0, 0};
    std::fill(m.left.begin() + count, m.left.end(), -1);
    std::fill(m.right.begin() + count, m.right.end(), -1);
    m.made = mix_run_vector(wide, m.left.data(), m.right.data(), count, dram, position, delta, g, m.peak);
    for (uint32_t i = count; i < count + 16; ++i) EXPECT_TRUE(m.left[i] == -1 && m.right[i] == -1) << "frame " << i;
    m.left.resize(m.made);
    m.right.resize(m.made);
    return m;
}

// One run of 'count' frames over [lowest, lowest + span] (lowest held
// where the run fits the 29 bits of a position), going up from its first
// frame or down to it, through the vector loop and the plain path.
void check_run(const std::vector<uint8_t>& dram, bool wide, uint32_t step, uint32_t lowest, uint32_t count, bool down,
               std::mt19937& rng) {
    const uint32_t span = (count - 1) * step;
    lowest = std::min(lowest, kAddressMask29 - span);
    const uint32_t position = down ? lowest + span : lowest;
    const int32_t delta = down ? -int32_t(step) : int32_t(step);
    const StereoGain g = stereo_gain(int32_t(rng() % (kVolumeMax + 1)), uint8_t(rng() % 16));
    SCOPED_TRACE(::testing::Message() << (wide ? "16-bit" : "8-bit") << " step " << step << " from " << std::hex
                                      << position << std::dec << (down ? " down" : " up") << ", " << count
                                      << " frames");
    const Mixed v = vector(wide, dram.data(), count, position, delta, g);
    const Mixed p = wide ? plain<true>(dram.data(), v.made, position, delta, g)
                         : plain<false>(dram.data(), v.made, position, delta, g);
    EXPECT_EQ(v.left, p.left);
    EXPECT_EQ(v.right, p.right);
    EXPECT_EQ(v.peak, p.peak);
    // Only 16-bit points whose windows would reach the last word of a bank
    // (whose pair takes the bank's first word) or of its aliased upper half
    // leave frames to the plain path, and then whole groups.
    bool near_bank_end = false;
    for (uint32_t w = lowest >> kFractionBits; w <= ((lowest + span) >> kFractionBits) + 34; ++w) {
        near_bank_end = near_bank_end || (wide && (w & 0x1FFFF) == 0x1FFFF);
    }
    if (!near_bank_end) {
        EXPECT_EQ(v.made, count);
    }
    EXPECT_TRUE(v.made == count || v.made % 8 == 0) << v.made;
}

uint32_t at(uint32_t address, std::mt19937& rng) { return address << kFractionBits | (rng() & 0x1FF); }

constexpr uint32_t kCounts[] = {1, 7, 8, 9, 15, 16, 33, 100};

// Steps either side of where one way of reading the points hands over to
// the next, the fastest step there is, and runs whose windows read the
// guard bytes past the end of memory, end by a 16-bit bank's end or go
// down to address 0.
TEST(MixKernel, EqualsThePlainPathAtTheEdgesOfEachWayOfReading) {
    if (!vector_fetch_available()) GTEST_SKIP() << "no vector gathers on this host";
    const std::vector<uint8_t> dram = noise_memory();
    struct Case {
        bool wide;
        uint32_t step;
        uint32_t address;  // of the run's lowest frame (words for 16-bit data)
    };
    const Case cases[] = {
        {false, 1, 0x1234},    {false, 1023, 0x1234}, {false, 1024, 0x1234}, {false, 2194, 0x1234},
        {false, 2195, 0x1234}, {false, 4388, 0x1234}, {false, 4389, 0x1234}, {false, 32767, 0x12345},
        {false, 700, 0xFFFF0}, {false, 2000, 0xFFFE0}, {false, 4000, 0xFFFC0}, {false, 0, 0xFFFFF},
        {true, 1, 0x00100},    {true, 438, 0x00100},  {true, 439, 0xC0100},  {true, 1024, 0x00100},
        {true, 1025, 0xC0100}, {true, 2194, 0x00100}, {true, 2195, 0x00100}, {true, 9000, 0xC0100},
        {true, 300, 0x1FFF0},  {true, 1000, 0x1FFE0}, {true, 2000, 0x1FFC0}, {true, 1500, 0xDFFD0},
        {true, 2000, 0xFFFC0}, {true, 2000, 0x3FFD0},
        // Runs down to the first addresses: the lanes past such a run's
        // end would lie below address 0.
        {false, 1383, 0x0},    {false, 32767, 0x0},   {true, 700, 0x0},      {true, 2000, 0x0},
    };
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        for (const bool down : {false, true}) {
            for (const uint32_t count : kCounts) check_run(dram, c.wide, c.step, at(c.address, rng), count, down, rng);
        }
    }
}

// Every way of reading holds over the whole of its range of steps, and
// over every start by a bank's end.
TEST(MixKernel, EqualsThePlainPathOverAllStepsAndStartsByABanksEnd) {
    if (!vector_fetch_available()) GTEST_SKIP() << "no vector gathers on this host";
    const std::vector<uint8_t> dram = noise_memory();
    std::mt19937 rng(13);
    for (uint32_t step = 0; step < 12000; step += 29) {
        for (const bool wide : {false, true}) {
            for (const bool down : {false, true}) check_run(dram, wide, step, at(0x2345, rng), 33, down, rng);
        }
    }
    for (const uint32_t step : {300u, 438u, 800u, 1024u, 1500u, 2194u}) {
        for (uint32_t word = 0x1FF90; word <= 0x20000; ++word) {
            for (const bool down : {false, true}) check_run(dram, true, step, at(word, rng), 24, down, rng);
        }
    }
}

}  // namespace
}  // namespace vek::card::testing
