#include "card/gus_fetch_avx512.h"

#include <algorithm>

#include "card/gus_fetch.h"

#if defined(__x86_64__) && defined(__GNUC__)
// The compiler's own 512-bit intrinsics start from deliberately undefined
// vectors, which its uninitialised-use warning takes for a fault.
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#define VEK_GUS_AVX512 1
#endif

namespace vek::card {

#ifdef VEK_GUS_AVX512

#define VEK_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")))

namespace {

constexpr uint32_t kLanes = 16;

// How the points of sixteen frames are read.
enum class Fetch {
    Aligned,  // from the 128 bytes of the two aligned 64-byte blocks from the lowest point's on
    Window,   // from the 128 bytes from the lowest point on
    Gather,   // one gather
};

// The first step at which the points of sixteen frames no longer fit in
// 'points' samples from the lowest frame's first point on: the last frame
// lies less than 1 + 15 steps on (in 512ths of a sample), and its second
// point after that.
constexpr uint32_t first_step_beyond(uint32_t points) { return 512 * (points - 2) / (kLanes - 1) + 1; }
// The aligned blocks hold the bytes from the lowest point's on to at least
// 64 bytes after it, the point lying at most 63 bytes into its block (8-bit:
// 65 points; 16-bit, a word's first byte at most 62 bytes in: 33 words); a
// window holds 128 bytes (128 points; 64 words).
constexpr uint32_t kAlignedPoints8 = 65;
constexpr uint32_t kAlignedWords16 = 33;
constexpr uint32_t kAlignedStep8 = first_step_beyond(kAlignedPoints8);
constexpr uint32_t kAlignedStep16 = first_step_beyond(kAlignedWords16);
constexpr uint32_t kWindowStep8 = first_step_beyond(128);
constexpr uint32_t kWindowStep16 = first_step_beyond(64);
static_assert(kAlignedStep8 == 2151 && kAlignedStep16 == 1059 && kWindowStep8 == 4301 && kWindowStep16 == 2117);
// An 8-bit window reads up to 127 bytes past a point, into the guard bytes.
static_assert(kDramGuardBytes >= 128);

constexpr Fetch fetch_for(bool wide, uint32_t step) {
    if (step < (wide ? kAlignedStep16 : kAlignedStep8)) return Fetch::Aligned;
    if (step < (wide ? kWindowStep16 : kWindowStep8)) return Fetch::Window;
    return Fetch::Gather;
}

// Byte 0 of each 32-bit lane copied to all four of its bytes.
VEK_AVX512 inline __m512i spread_low_byte(__m512i v) {
    const __m512i spread = _mm512_set4_epi32(0x0C0C0C0C, 0x08080808, 0x04040404, 0x00000000);
    return _mm512_shuffle_epi8(v, spread);
}

// The permute indexes that take bytes r and r + 1 of a 128-byte table (r
// in each lane's low byte, of which the permutes read 7 bits) into bytes 1
// and 3 of the lane; the mask kOddBytes leaves 0 in bytes 0 and 2.
VEK_AVX512 inline __m512i byte_pair_index(__m512i r) {
    return _mm512_add_epi8(spread_low_byte(r), _mm512_set1_epi32(0x01000000));
}
constexpr __mmask64 kOddBytes = 0xAAAAAAAAAAAAAAAAull;
// Bytes b .. b + 3 (b even, in each lane's low byte) into the lane's four
// bytes: the words r and r + 1 of a table, b being 2r. Bytewise sums, so a
// carry does not cross into the next byte's index.
VEK_AVX512 inline __m512i word_pair_index(__m512i b) {
    return _mm512_add_epi8(spread_low_byte(b), _mm512_set1_epi32(0x03020100));
}

// The points of sixteen frames: 'a' holds their addresses (words for
// 16-bit data), 'lowest' the smallest of them. Gives each frame's first
// point in the low and its second point in the high 16 bits of its 32-bit
// lane (8-bit points in the high byte of their half, 256 times their
// value); false when they cannot be read this way.
template <bool kWide, Fetch kFetch>
VEK_AVX512 inline bool point_pairs(const uint8_t* dram, __m512i a, uint32_t lowest, __m512i& pairs) {
    if constexpr (kFetch == Fetch::Aligned) {
        // The 64-byte block that holds the lowest point and the one after
        // it, as two tables told apart by bit 6 of a byte's address: the
        // table of the addresses whose bit 6 is clear starts at the next
        // multiple of 128 bytes at or after the lowest point's block, the
        // other one 64 bytes after the last multiple of 128 before it. A
        // point's address then indexes the pair of tables directly.
        if constexpr (kWide) {
            // The words from the lowest on, all in one bank.
            if ((lowest & 0x1FFFF) > 0x20000 - kAlignedWords16) return false;
            const uint32_t byte = wide_byte_address(lowest);
            const __m512i low_half = _mm512_loadu_si512(dram + ((byte + 64) & ~127u));
            const __m512i high_half = _mm512_loadu_si512(dram + ((byte & ~127u) + 64));
            pairs = _mm512_permutex2var_epi8(low_half, word_pair_index(_mm512_slli_epi32(a, 1)), high_half);
        } else {
            const __m512i low_half = _mm512_loadu_si512(dram + ((lowest + 64) & ~127u));
            const __m512i high_half = _mm512_loadu_si512(dram + ((lowest & ~127u) + 64));
            pairs = _mm512_maskz_permutex2var_epi8(kOddBytes, low_half, byte_pair_index(a), high_half);
        }
        return true;
    } else if constexpr (kFetch == Fetch::Window) {
        const __m512i rel = _mm512_sub_epi32(a, _mm512_set1_epi32(int32_t(lowest)));
        if constexpr (kWide) {
            // Sixty-four words from the lowest on, all in one bank.
            if ((lowest & 0x1FFFF) > 0x20000 - 64) return false;
            const uint8_t* from = dram + wide_byte_address(lowest);
            pairs = _mm512_permutex2var_epi8(_mm512_loadu_si512(from), word_pair_index(_mm512_slli_epi32(rel, 1)),
                                             _mm512_loadu_si512(from + 64));
        } else {
            pairs = _mm512_maskz_permutex2var_epi8(kOddBytes, _mm512_loadu_si512(dram + lowest), byte_pair_index(rel),
                                                   _mm512_loadu_si512(dram + lowest + 64));
        }
        return true;
    } else if constexpr (kWide) {
        const __m512i in_bank = _mm512_set1_epi32(0x1FFFF);
        const __m512i word = _mm512_and_si512(a, in_bank);
        // A pair across the end of a bank takes the scalar path.
        if (_mm512_cmpeq_epi32_mask(word, in_bank) != 0) return false;
        const __m512i byte =
            _mm512_or_si512(_mm512_and_si512(a, _mm512_set1_epi32(0xC0000)), _mm512_slli_epi32(word, 1));
        pairs = _mm512_i32gather_epi32(byte, dram, 1);
        return true;
    } else {
        const __m512i w = _mm512_i32gather_epi32(a, dram, 1);
        pairs = _mm512_shuffle_epi8(w, _mm512_set4_epi32(0x0D800C80, 0x09800880, 0x05800480, 0x01800080));
        return true;
    }
}

// The interpolated samples of the sixteen frames at positions p, the
// lowest of them 'lowest'; false when their points cannot be read this way.
// As in the 256-bit loops: one multiply-add weights each pair by 512 - f
// and f.
template <bool kWide, Fetch kFetch>
VEK_AVX512 inline bool interpolated_group(const uint8_t* dram, __m512i p, uint32_t lowest, __m512i& s) {
    const __m512i a = _mm512_srli_epi32(p, kFractionBits);
    __m512i pairs;
    if (!point_pairs<kWide, kFetch>(dram, a, lowest >> kFractionBits, pairs)) return false;
    const __m512i f = _mm512_and_si512(p, _mm512_set1_epi32(0x1FF));
    const __m512i weights = _mm512_or_si512(_mm512_sub_epi32(_mm512_set1_epi32(512), f), _mm512_slli_epi32(f, 16));
    s = _mm512_srai_epi32(_mm512_madd_epi16(pairs, weights), 9);
    return true;
}

// The largest of the sixteen lanes.
VEK_AVX512 inline int32_t largest_lane(__m512i v) {
    v = _mm512_max_epi32(v, _mm512_shuffle_i32x4(v, v, 0x4E));
    v = _mm512_max_epi32(v, _mm512_shuffle_i32x4(v, v, 0xB1));
    v = _mm512_max_epi32(v, _mm512_shuffle_epi32(v, _MM_PERM_BADC));
    v = _mm512_max_epi32(v, _mm512_shuffle_epi32(v, _MM_PERM_CDAB));
    return _mm_cvtsi128_si32(_mm512_castsi512_si128(v));
}

VEK_AVX512 inline __m512i lane_numbers() {
    return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// The positions of a run's groups of sixteen frames from 'position' by
// 'delta', and the lowest of each group's: the first going up, the last
// going down.
struct GroupWalk {
    __m512i p;
    __m512i advance;
    uint32_t lowest;
    uint32_t lowest_advance;

    VEK_AVX512 GroupWalk(uint32_t position, int32_t delta)
        : p(_mm512_add_epi32(_mm512_set1_epi32(int32_t(position)),
                             _mm512_mullo_epi32(lane_numbers(), _mm512_set1_epi32(delta)))),
          advance(_mm512_set1_epi32(delta * int32_t(kLanes))),
          lowest(delta < 0 ? uint32_t(int32_t(position) + 15 * delta) : position),
          lowest_advance(uint32_t(delta * int32_t(kLanes))) {}
    VEK_AVX512 void next() {
        p = _mm512_add_epi32(p, advance);
        lowest += lowest_advance;
    }
};

// The frames past the end of a run of 'count' frames, 'made' of them done,
// take the last frame's position (their reads stay where the run's do and
// their samples repeat the last one): the positions, and the lowest of
// them, 'lowest' being the lowest of the group before.
VEK_AVX512 inline __m512i clamp_to_last(__m512i p, uint32_t position, uint32_t count, int32_t delta,
                                        uint32_t& lowest) {
    const int32_t last = int32_t(position) + int32_t(count - 1) * delta;
    // Positions have 29 bits: compared as signed, a lane that went below 0
    // going down is below the last frame's too.
    if (delta < 0) {
        lowest = uint32_t(last);
        return _mm512_max_epi32(p, _mm512_set1_epi32(last));
    }
    return _mm512_min_epi32(p, _mm512_set1_epi32(last));
}

// Sixteen frames at a time: the interpolated samples times each side's
// gain, added to the sums; the last few frames as a group of their own
// whose sums past the run are neither read nor written.
template <bool kWide, Fetch kFetch>
VEK_AVX512 uint32_t mix_run(int32_t* left, int32_t* right, uint32_t count, const uint8_t* dram, uint32_t position,
                            int32_t delta, const StereoGain& gain, int32_t& peak) {
    GroupWalk walk(position, delta);
    const __m512i left_mul = _mm512_set1_epi32(gain.left.mul & 0xFFFF);
    const __m512i right_mul = _mm512_set1_epi32(gain.right.mul & 0xFFFF);
    const __m128i left_shift = _mm_cvtsi32_si128(gain.left.shift);
    const __m128i right_shift = _mm_cvtsi32_si128(gain.right.shift);
    __m512i largest = _mm512_setzero_si512();
    const uint32_t groups = count / kLanes;
    uint32_t g = 0;
    for (; g < groups; ++g) {
        __m512i s;
        if (!interpolated_group<kWide, kFetch>(dram, walk.p, walk.lowest, s)) break;
        largest = _mm512_max_epi32(largest, _mm512_abs_epi32(s));
        _mm512_storeu_si512(left, _mm512_add_epi32(_mm512_loadu_si512(left),
                                                   _mm512_sra_epi32(_mm512_madd_epi16(s, left_mul), left_shift)));
        _mm512_storeu_si512(right, _mm512_add_epi32(_mm512_loadu_si512(right),
                                                    _mm512_sra_epi32(_mm512_madd_epi16(s, right_mul), right_shift)));
        walk.next();
        left += kLanes;
        right += kLanes;
    }
    uint32_t made = g * kLanes;
    if (g == groups && made < count) {
        const __mmask16 live = __mmask16((1u << (count - made)) - 1);
        const __m512i p = clamp_to_last(walk.p, position, count, delta, walk.lowest);
        __m512i s;
        if (interpolated_group<kWide, kFetch>(dram, p, walk.lowest, s)) {
            largest = _mm512_max_epi32(largest, _mm512_abs_epi32(s));
            _mm512_mask_storeu_epi32(left, live,
                                     _mm512_add_epi32(_mm512_maskz_loadu_epi32(live, left),
                                                      _mm512_sra_epi32(_mm512_madd_epi16(s, left_mul), left_shift)));
            _mm512_mask_storeu_epi32(right, live,
                                     _mm512_add_epi32(_mm512_maskz_loadu_epi32(live, right),
                                                      _mm512_sra_epi32(_mm512_madd_epi16(s, right_mul), right_shift)));
            made = count;
        }
    }
    peak = std::max(peak, largest_lane(largest));
    return made;
}

// Samples 's' scaled by volumes 'v' lane by lane through the volume law,
// for the side with the given attenuation (as the 256-bit loop does).
VEK_AVX512 inline __m512i scale_by_volume(__m512i s, __m512i v, __m512i side_attenuation) {
    const __m512i side = _mm512_min_epi32(_mm512_max_epi32(_mm512_sub_epi32(v, side_attenuation), _mm512_setzero_si512()),
                                          _mm512_set1_epi32(kVolumeMax));
    const __m512i mul = _mm512_add_epi32(_mm512_set1_epi32(256), _mm512_and_si512(side, _mm512_set1_epi32(0xFF)));
    const __m512i shift = _mm512_sub_epi32(_mm512_set1_epi32(24), _mm512_srli_epi32(side, 8));
    return _mm512_srav_epi32(_mm512_madd_epi16(s, mul), shift);
}

// A ramp's volumes of sixteen frames go through the pan law lane by lane;
// frame i has the volume 'volume' + 'increment' times the ramp's updates
// before it, (into_period + i) >> period_bits. Whole groups only.
template <bool kWide, Fetch kFetch>
VEK_AVX512 uint32_t ramp_run(int32_t* left, int32_t* right, uint32_t count, const uint8_t* dram, uint32_t position,
                             int32_t delta, int32_t volume, int32_t increment, uint32_t period_bits,
                             uint32_t into_period, uint8_t pan, uint32_t& level) {
    GroupWalk walk(position, delta);
    // Frames counted from the start of the ramp's period.
    __m512i phase = _mm512_add_epi32(_mm512_set1_epi32(int32_t(into_period)), lane_numbers());
    const __m512i phase_advance = _mm512_set1_epi32(int32_t(kLanes));
    const __m128i period_shift = _mm_cvtsi32_si128(int32_t(period_bits));
    const __m512i base = _mm512_set1_epi32(volume);
    const __m512i step = _mm512_set1_epi32(increment);
    const __m512i left_attenuation = _mm512_set1_epi32(pan_side_attenuation(pan & 15u));
    const __m512i right_attenuation = _mm512_set1_epi32(pan_side_attenuation(15u - (pan & 15u)));
    __m512i largest = _mm512_setzero_si512();
    const uint32_t groups = count / kLanes;
    uint32_t g = 0;
    for (; g < groups; ++g) {
        __m512i s;
        if (!interpolated_group<kWide, kFetch>(dram, walk.p, walk.lowest, s)) break;
        const __m512i v = _mm512_add_epi32(base, _mm512_mullo_epi32(_mm512_srl_epi32(phase, period_shift), step));
        const __m512i l_add = scale_by_volume(s, v, left_attenuation);
        const __m512i r_add = scale_by_volume(s, v, right_attenuation);
        largest = _mm512_max_epi32(largest, _mm512_max_epi32(_mm512_abs_epi32(l_add), _mm512_abs_epi32(r_add)));
        _mm512_storeu_si512(left, _mm512_add_epi32(_mm512_loadu_si512(left), l_add));
        _mm512_storeu_si512(right, _mm512_add_epi32(_mm512_loadu_si512(right), r_add));
        walk.next();
        phase = _mm512_add_epi32(phase, phase_advance);
        left += kLanes;
        right += kLanes;
    }
    level = std::max(level, uint32_t(largest_lane(largest)));
    return g * kLanes;
}

constexpr MixRunLoop kMixRuns[2][3] = {
    {mix_run<false, Fetch::Aligned>, mix_run<false, Fetch::Window>, mix_run<false, Fetch::Gather>},
    {mix_run<true, Fetch::Aligned>, mix_run<true, Fetch::Window>, mix_run<true, Fetch::Gather>},
};
constexpr RampRunLoop kRampRuns[2][3] = {
    {ramp_run<false, Fetch::Aligned>, ramp_run<false, Fetch::Window>, ramp_run<false, Fetch::Gather>},
    {ramp_run<true, Fetch::Aligned>, ramp_run<true, Fetch::Window>, ramp_run<true, Fetch::Gather>},
};
static_assert(uint32_t(Fetch::Gather) == 2, "the tables have one entry per way of reading");

}  // namespace

bool avx512_fetch_available() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
               __builtin_cpu_supports("avx512vbmi");
    }();
    return has;
}

MixRunLoop mix_run_avx512(bool wide, uint32_t step) { return kMixRuns[wide][uint32_t(fetch_for(wide, step))]; }

RampRunLoop ramp_run_avx512(bool wide, uint32_t step) { return kRampRuns[wide][uint32_t(fetch_for(wide, step))]; }

#else

bool avx512_fetch_available() { return false; }

MixRunLoop mix_run_avx512(bool, uint32_t) { return nullptr; }

RampRunLoop ramp_run_avx512(bool, uint32_t) { return nullptr; }

#endif

}  // namespace vek::card
