// The vector loops that mix a run of frames, each of the host's vector
// paths, against the plain per-frame fetch and gain: same sums, same peak,
// over the steps each way of reading the points covers, both directions,
// runs of any length, and positions at the ends of card memory, of a
// 16-bit bank and of the blocks the windows are read from; and the loops
// over volume ramps against the plain ramp, for ramps that update every
// frame or every 8, 64 or 512 frames. And the finishing of a block's sums
// into 16-bit frames, with vectors or without.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "card/gus_fetch.h"
#include "card/gus_mix_buffer.h"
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

// The host's vector paths.
std::vector<VectorPath> host_paths() {
    std::vector<VectorPath> paths;
    for (const VectorPath path : {VectorPath::kAvx2, VectorPath::kAvx512}) {
        if (vector_path_available(path)) paths.push_back(path);
    }
    return paths;
}

const char* name(VectorPath path) { return path == VectorPath::kAvx512 ? "512-bit" : "256-bit"; }

Mixed vector(VectorPath path, bool wide, const uint8_t* dram, uint32_t count, uint32_t position, int32_t delta,
             const StereoGain& g) {
    // Sums past the run hold a marker that must stay.
    Mixed m{std::vector<int32_t>(count + 16, kSumBefore), std::vector<int32_t>(count + 16, kSumBefore), 0, 0};
    std::fill(m.left.begin() + count, m.left.end(), -1);
    std::fill(m.right.begin() + count, m.right.end(), -1);
    m.made = mix_run_vector(path, wide, m.left.data(), m.right.data(), count, dram, position, delta, g, m.peak);
    for (uint32_t i = count; i < count + 16; ++i) EXPECT_TRUE(m.left[i] == -1 && m.right[i] == -1) << "frame " << i;
    m.left.resize(m.made);
    m.right.resize(m.made);
    return m;
}

// One run of 'count' frames over [lowest, lowest + span] (lowest held
// where the run fits the 29 bits of a position), going up from its first
// frame or down to it, through the vector loop and the plain path.
void check_run(VectorPath path, const std::vector<uint8_t>& dram, bool wide, uint32_t step, uint32_t lowest,
               uint32_t count, bool down, std::mt19937& rng) {
    const uint32_t span = (count - 1) * step;
    lowest = std::min(lowest, kAddressMask29 - span);
    const uint32_t position = down ? lowest + span : lowest;
    const int32_t delta = down ? -int32_t(step) : int32_t(step);
    const StereoGain g = stereo_gain(int32_t(rng() % (kVolumeMax + 1)), uint8_t(rng() % 16));
    SCOPED_TRACE(::testing::Message() << name(path) << ", " << (wide ? "16-bit" : "8-bit") << " step " << step
                                      << " from " << std::hex
                                      << position << std::dec << (down ? " down" : " up") << ", " << count
                                      << " frames");
    const Mixed v = vector(path, wide, dram.data(), count, position, delta, g);
    const Mixed p = wide ? plain<true>(dram.data(), v.made, position, delta, g)
                         : plain<false>(dram.data(), v.made, position, delta, g);
    EXPECT_EQ(v.left, p.left);
    EXPECT_EQ(v.right, p.right);
    EXPECT_EQ(v.peak, p.peak);
    // Only 16-bit points whose windows (up to 64 words) would reach the last
    // word of a bank (whose pair takes the bank's first word) or of its
    // aliased upper half leave frames to the plain path, and then whole
    // groups.
    const uint32_t window_words = path == VectorPath::kAvx512 ? 66 : 34;
    bool near_bank_end = false;
    for (uint32_t w = lowest >> kFractionBits; w <= ((lowest + span) >> kFractionBits) + window_words; ++w) {
        near_bank_end = near_bank_end || (wide && (w & 0x1FFFF) == 0x1FFFF);
    }
    if (!near_bank_end) {
        EXPECT_EQ(v.made, count);
    }
    const uint32_t lanes = path == VectorPath::kAvx512 ? 16 : 8;
    EXPECT_TRUE(v.made == count || v.made % lanes == 0) << v.made;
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
        // 256-bit loops: 16, 32 and 64 bytes, then gathers.
        {false, 1, 0x1234},    {false, 1023, 0x1234}, {false, 1024, 0x1234}, {false, 2194, 0x1234},
        {false, 2195, 0x1234}, {false, 4388, 0x1234}, {false, 4389, 0x1234}, {false, 32767, 0x12345},
        {false, 700, 0xFFFF0}, {false, 2000, 0xFFFE0}, {false, 4000, 0xFFFC0}, {false, 0, 0xFFFFF},
        {true, 1, 0x00100},    {true, 438, 0x00100},  {true, 439, 0xC0100},  {true, 1024, 0x00100},
        {true, 1025, 0xC0100}, {true, 2194, 0x00100}, {true, 2195, 0x00100}, {true, 9000, 0xC0100},
        {true, 300, 0x1FFF0},  {true, 1000, 0x1FFE0}, {true, 2000, 0x1FFC0}, {true, 1500, 0xDFFD0},
        {true, 2000, 0xFFFC0}, {true, 2000, 0x3FFD0},
        // 512-bit loops: aligned blocks up to 2150 (8-bit) and 1058
        // (16-bit), windows of 128 bytes up to 4300 and 2116, then gathers;
        // lowest points at either end of a 64- and a 128-byte block, and
        // windows that reach the guard bytes or a bank's end.
        {false, 2150, 0x1234}, {false, 2151, 0x1234}, {false, 4300, 0x1234}, {false, 4301, 0x1234},
        {false, 2150, 0x1033F}, {false, 2151, 0x1033F}, {false, 2150, 0x10340}, {false, 2150, 0x1037F},
        {false, 2150, 0x103C0}, {false, 2150, 0xFFFC1}, {false, 4300, 0xFFF81}, {false, 4300, 0xFFFFF},
        {false, 500, 0x7F},     {true, 1058, 0x0013F},  {true, 1059, 0x0013F},  {true, 1059, 0x00120},
        {true, 2116, 0xC0101},  {true, 2117, 0x00101},  {true, 1058, 0x1FFDF},  {true, 1058, 0x1FFE0},
        {true, 1024, 0x1FFC1},  {true, 2116, 0x1FFC0},  {true, 2116, 0x3FF80},  {true, 1058, 0xFFFDF},
        {true, 2116, 0xFFFC0},  {true, 800, 0x0001F},   {true, 800, 0x00020},
        // Runs down to the first addresses: the lanes past such a run's
        // end would lie below address 0.
        {false, 1383, 0x0},    {false, 32767, 0x0},   {true, 700, 0x0},      {true, 2000, 0x0},
        {false, 3000, 0x0},    {true, 1800, 0x0},
    };
    std::mt19937 rng(11);
    for (const VectorPath path : host_paths()) {
        for (const Case& c : cases) {
            for (const bool down : {false, true}) {
                for (const uint32_t count : kCounts) {
                    check_run(path, dram, c.wide, c.step, at(c.address, rng), count, down, rng);
                    // The widest spread a step gives: from the end of a sample.
                    check_run(path, dram, c.wide, c.step, c.address << kFractionBits | 0x1FF, count, down, rng);
                }
            }
        }
    }
}

// Every way of reading holds over the whole of its range of steps, and
// over every start by a bank's end.
TEST(MixKernel, EqualsThePlainPathOverAllStepsAndStartsByABanksEnd) {
    if (!vector_fetch_available()) GTEST_SKIP() << "no vector gathers on this host";
    const std::vector<uint8_t> dram = noise_memory();
    std::mt19937 rng(13);
    for (const VectorPath path : host_paths()) {
        for (uint32_t step = 0; step < 12000; step += 29) {
            for (const bool wide : {false, true}) {
                for (const bool down : {false, true}) check_run(path, dram, wide, step, at(0x2345, rng), 33, down, rng);
            }
        }
        for (const uint32_t step : {300u, 438u, 800u, 1024u, 1058u, 1500u, 2116u, 2194u}) {
            for (uint32_t word = 0x1FF90; word <= 0x20000; ++word) {
                for (const bool down : {false, true}) check_run(path, dram, true, step, at(word, rng), 24, down, rng);
            }
        }
    }
}

// A ramp's frames as the plain path mixes them: frame i at the volume
// after the updates before it, through the pan law, the level the largest
// contribution.
template <bool kWide>
Mixed plain_ramp(const uint8_t* dram, uint32_t count, uint32_t position, int32_t delta, const VectorRamp& ramp) {
    Mixed m{std::vector<int32_t>(count, kSumBefore), std::vector<int32_t>(count, kSumBefore), 0, count};
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t s = fetch_sample<kWide>(dram, uint32_t(int32_t(position) + int32_t(i) * delta));
        const int32_t volume = ramp.volume + ramp.increment * int32_t((ramp.into_period + i) >> ramp.period_bits);
        const StereoGain g = stereo_gain(volume, ramp.pan);
        const int32_t left = apply_gain(s, g.left);
        const int32_t right = apply_gain(s, g.right);
        m.left[i] += left;
        m.right[i] += right;
        m.peak = std::max({m.peak, std::abs(left), std::abs(right)});
    }
    return m;
}

TEST(MixKernel, RampsEqualThePlainRampForEveryPeriod) {
    if (!vector_fetch_available()) GTEST_SKIP() << "no vector gathers on this host";
    const std::vector<uint8_t> dram = noise_memory();
    std::mt19937 rng(17);
    for (const VectorPath path : host_paths()) {
        for (const bool wide : {false, true}) {
            for (const uint32_t step : {0u, 300u, 1500u, 3000u, 9000u}) {
                for (const uint32_t period_bits : {0u, 3u, 6u, 9u}) {
                    for (const uint32_t count : {8u, 16u, 40u, 100u}) {
                        const bool down = rng() % 2 != 0;
                        const int32_t increment = int32_t(rng() % 64) * (rng() % 2 ? -1 : 1);
                        // Volumes that stay within 0 .. 0xFFF over the run.
                        const int32_t volume = 0x800 + int32_t(rng() % 0x200) - 0x100;
                        const uint32_t into_period = uint32_t(rng()) & ((1u << period_bits) - 1);
                        const VectorRamp ramp{volume, increment, period_bits, into_period, uint8_t(rng() % 16)};
                        const uint32_t position = at(0x4000 + rng() % 0x1000, rng);
                        const int32_t delta = down ? -int32_t(step) : int32_t(step);
                        SCOPED_TRACE(::testing::Message() << name(path) << ", " << (wide ? "16-bit" : "8-bit")
                                                          << " step " << delta << ", period 2^" << period_bits
                                                          << " from " << into_period << ", increment " << increment
                                                          << ", " << count << " frames");
                        Mixed v{std::vector<int32_t>(count, kSumBefore), std::vector<int32_t>(count, kSumBefore), 0,
                                0};
                        uint32_t level = 0;
                        v.made = mix_ramp_run_vector(path, wide, v.left.data(), v.right.data(), count, dram.data(),
                                                     position, delta, ramp, level);
                        const uint32_t lanes = path == VectorPath::kAvx512 ? 16 : 8;
                        EXPECT_EQ(v.made, count / lanes * lanes);
                        const Mixed p = wide ? plain_ramp<true>(dram.data(), v.made, position, delta, ramp)
                                             : plain_ramp<false>(dram.data(), v.made, position, delta, ramp);
                        v.left.resize(v.made);
                        v.right.resize(v.made);
                        EXPECT_EQ(v.left, p.left);
                        EXPECT_EQ(v.right, p.right);
                        EXPECT_EQ(level, uint32_t(p.peak));
                    }
                }
            }
        }
    }
}

// Sums around and beyond the 16-bit range, spans of any length and start
// (the vector loops' tails), both signs of held offsets: the output, the
// cleared sums and the frames outside the span are the same either way.
TEST(MixKernel, FinishIsTheSameWithVectorsOrWithout) {
    std::mt19937 rng(11);
    const struct {
        uint32_t from, to;
        int32_t held_left, held_right;
    } cases[] = {{0, kBlockFrames, 0, 0},   {0, kBlockFrames, 40000, -40000}, {1, kBlockFrames, -5, 7},
                 {0, 15, 100, 100},        {3, 36, -30000, 30000},         {17, 50, 0, 1},
                 {100, 101, 32767, -32768}, {200, 200, 9, 9},               {496, kBlockFrames, -1, 1}};
    for (const auto& c : cases) {
        MixBuffer with, without;
        for (uint32_t i = 0; i < kBlockFrames; ++i) {
            with.left[i] = int32_t(rng() % 140001) - 70000;
            with.right[i] = int32_t(rng() % 140001) - 70000;
        }
        without = with;
        std::vector<int16_t> out_with(2 * kBlockFrames, 77), out_without(2 * kBlockFrames, 77);
        with.finish(c.from, c.to, c.held_left, c.held_right, out_with.data(), true);
        without.finish(c.from, c.to, c.held_left, c.held_right, out_without.data(), false);
        SCOPED_TRACE(::testing::Message() << "frames " << c.from << ".." << c.to);
        EXPECT_EQ(out_with, out_without);
        EXPECT_EQ(with.left, without.left);
        EXPECT_EQ(with.right, without.right);
    }
}

}  // namespace
}  // namespace vek::card::testing
