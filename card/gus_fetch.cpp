#include "card/gus_fetch.h"

#include <algorithm>

#include "card/gus_fetch_avx512.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VEK_GUS_AVX2 1
#endif

namespace vek::card {

#ifdef VEK_GUS_AVX2

bool vector_path_available(VectorPath path) {
    static const bool has_avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return path == VectorPath::kAvx512 ? has_avx2 && avx512_fetch_available() : has_avx2;
}

namespace {

constexpr uint32_t kLanes = 8;

// How the points of eight frames are read.
enum class Fetch {
    Shuffle,    // from 16 bytes of card memory, by a byte shuffle
    Permute,    // from 32 bytes: 8-bit by two byte shuffles, 16-bit by lane permutes
    Permute64,  // from 64 bytes, by lane permutes of 32-byte windows
    Gather,     // one gather
};

// Steps short enough that the points of eight frames lie within 16 bytes
// of card memory: they come from one load and a byte shuffle instead of a
// gather. 8-bit: 15 bytes for at most 7 steps below 2 samples; 16-bit: 8
// words for at most 7 steps of at most 438/512 sample.
constexpr uint32_t kShuffleStep8 = 1024;
constexpr uint32_t kShuffleStep16 = 439;
// Within 32 bytes: 8-bit, 31 bytes for at most 7 steps of at most 2194/512
// sample; 16-bit, 16 words for at most 7 steps of at most 2 samples.
constexpr uint32_t kPermuteStep8 = 2195;
constexpr uint32_t kPermuteStep16 = 1025;
// Within 64 bytes: 8-bit, each pair read as a whole 32-bit value at an
// offset up to 60, for at most 7 steps of at most 4388/512 sample; 16-bit,
// 32 words for at most 7 steps of at most 2194/512 sample. (The 16-bit
// reads of a window one word on go 2 bytes further, into the guard bytes
// at the end of memory.)
constexpr uint32_t kPermute64Step8 = 4389;
constexpr uint32_t kPermute64Step16 = 2195;

constexpr Fetch fetch_for(bool wide, uint32_t step) {
    if (step < (wide ? kShuffleStep16 : kShuffleStep8)) return Fetch::Shuffle;
    if (step < (wide ? kPermuteStep16 : kPermuteStep8)) return Fetch::Permute;
    if (step < (wide ? kPermute64Step16 : kPermute64Step8)) return Fetch::Permute64;
    return Fetch::Gather;
}

// The 32-bit values of the 64 bytes of two windows that start at the byte
// offsets 'rel' (0..60) lane by lane: each dword from the window that holds
// it, two of them shifted together.
__attribute__((target("avx2"))) inline __m256i window64_values(__m256i first, __m256i second, __m256i rel) {
    const __m256i seven = _mm256_set1_epi32(7);
    const __m256i dword = _mm256_srli_epi32(rel, 2);
    const __m256i next = _mm256_add_epi32(dword, _mm256_set1_epi32(1));
    const __m256i bits = _mm256_slli_epi32(_mm256_and_si256(rel, _mm256_set1_epi32(3)), 3);
    // The permutes take the index's low three bits.
    const __m256i lo = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(first, dword),
                                          _mm256_permutevar8x32_epi32(second, dword), _mm256_cmpgt_epi32(dword, seven));
    const __m256i hi = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(first, next),
                                          _mm256_permutevar8x32_epi32(second, next), _mm256_cmpgt_epi32(next, seven));
    return _mm256_or_si256(_mm256_srlv_epi32(lo, bits),
                           _mm256_sllv_epi32(hi, _mm256_sub_epi32(_mm256_set1_epi32(32), bits)));
}

// The 16-bit pairs of words (r, r + 1) of the 34 bytes from 'from' lane by
// lane, for r = 2 * 'pair' + (1 where 'odd' has its top bit): dword 'pair'
// (its low three bits) of the 32 bytes from 'from', or of those one word
// on.
__attribute__((target("avx2"))) inline __m256i word_pairs(const uint8_t* from, __m256i pair, __m256 odd) {
    const __m256i even_window = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    const __m256i odd_window = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 2));
    return _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(even_window, pair)),
                         _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(odd_window, pair)), odd));
}

// Bytes 0 and 1 of each lane's value moved to bytes 1 and 3, with 0 below
// each: the two 8-bit points as 16-bit values 256 times their size.
__attribute__((target("avx2"))) inline __m256i bytes_to_high_halves(__m256i v) {
    return _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi32(v, 8), _mm256_set1_epi32(0x0000FF00)),
                           _mm256_and_si256(_mm256_slli_epi32(v, 16), _mm256_set1_epi32(int32_t(0xFF000000))));
}

// Byte shuffle indexes that take bytes r and r + 1 of a window (r, below
// 128, in each lane's low byte) into the high bytes of the lane's two
// halves and 0 below them (index 0x80).
__attribute__((target("avx2"))) inline __m256i byte_pair_index(__m256i rel) {
    const __m256i spread = _mm256_setr_epi8(-128, 0, -128, 0, -128, 4, -128, 4, -128, 8, -128, 8, -128, 12, -128, 12,  //
                                            -128, 0, -128, 0, -128, 4, -128, 4, -128, 8, -128, 8, -128, 12, -128, 12);
    return _mm256_add_epi32(_mm256_shuffle_epi8(rel, spread), _mm256_set1_epi32(0x01800080));
}

// The points of eight frames: 'a' holds their addresses (words for 16-bit
// data), each lane of 'lowest' the smallest of them. Gives each frame's
// first point in the low and its second point in the high 16 bits of its
// 32-bit lane (8-bit points in the high byte of their half, 256 times
// their value); false when they cannot be read this way.
template <bool kWide, Fetch kFetch>
__attribute__((target("avx2"))) inline bool point_pairs(const uint8_t* dram, __m256i a, __m256i lowest_lanes,
                                                        __m256i& pairs) {
    if constexpr (kFetch == Fetch::Permute || kFetch == Fetch::Permute64) {
        const uint32_t lowest = uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(lowest_lanes)));
        const __m256i rel = _mm256_sub_epi32(a, lowest_lanes);
        if constexpr (kWide) {
            // Sixteen (thirty-two) words from the lowest on, all in one bank.
            if ((lowest & 0x1FFFF) > (kFetch == Fetch::Permute ? 0x1FFF0u : 0x1FFE0u)) return false;
            const uint8_t* from = dram + wide_byte_address(lowest);
            const __m256i pair = _mm256_srli_epi32(rel, 1);
            const __m256 odd = _mm256_castsi256_ps(_mm256_slli_epi32(rel, 31));
            pairs = word_pairs(from, pair, odd);
            if constexpr (kFetch == Fetch::Permute64) {
                const __m256 second_half = _mm256_castsi256_ps(_mm256_slli_epi32(pair, 28));
                pairs = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(pairs),
                                                             _mm256_castsi256_ps(word_pairs(from + 32, pair, odd)),
                                                             second_half));
            }
        } else if constexpr (kFetch == Fetch::Permute) {
            // Bytes r and r + 1 into the high bytes of the two halves, each
            // from the 16-byte half of the window that holds it: indexes
            // 0..15 pick from the first half, 16..31 less 16 from the
            // second; an index with its top bit set (0x80 for the low
            // bytes, or pushed there by the saturating add and subtract)
            // gives 0.
            const __m256i index = byte_pair_index(rel);
            const __m256i first =
                _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dram + lowest)));
            const __m256i second =
                _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dram + lowest + 16)));
            pairs = _mm256_or_si256(_mm256_shuffle_epi8(first, _mm256_adds_epu8(index, _mm256_set1_epi8(0x70))),
                                    _mm256_shuffle_epi8(second, _mm256_subs_epi8(index, _mm256_set1_epi8(16))));
        } else {
            const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dram + lowest));
            const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dram + lowest + 32));
            pairs = bytes_to_high_halves(window64_values(first, second, rel));
        }
        return true;
    } else if constexpr (kFetch == Fetch::Shuffle) {
        const uint32_t lowest = uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(lowest_lanes)));
        const __m256i rel = _mm256_sub_epi32(a, lowest_lanes);
        if constexpr (kWide) {
            // Eight words from the lowest on, all in one bank.
            if ((lowest & 0x1FFFF) > 0x1FFF8) return false;
            const __m256i window = _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(dram + wide_byte_address(lowest))));
            // Bytes 2r .. 2r + 3: word r and the word after it (the low
            // byte of each lane's offset spread over the lane's bytes).
            const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12,  //
                                                    0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
            const __m256i index =
                _mm256_add_epi32(_mm256_shuffle_epi8(_mm256_slli_epi32(rel, 1), spread), _mm256_set1_epi32(0x03020100));
            pairs = _mm256_shuffle_epi8(window, index);
        } else {
            const __m256i window =
                _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dram + lowest)));
            pairs = _mm256_shuffle_epi8(window, byte_pair_index(rel));
        }
        return true;
    } else if constexpr (kWide) {
        const __m256i in_bank = _mm256_set1_epi32(0x1FFFF);
        const __m256i word = _mm256_and_si256(a, in_bank);
        // A pair across the end of a bank takes the scalar path.
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(word, in_bank)) != 0) return false;
        const __m256i byte =
            _mm256_or_si256(_mm256_and_si256(a, _mm256_set1_epi32(0xC0000)), _mm256_slli_epi32(word, 1));
        pairs = _mm256_i32gather_epi32(reinterpret_cast<const int*>(dram), byte, 1);
        return true;
    } else {
        const __m256i w = _mm256_i32gather_epi32(reinterpret_cast<const int*>(dram), a, 1);
        const __m256i index = _mm256_setr_epi32(0x01800080, 0x05800480, 0x09800880, 0x0D800C80,  //
                                                0x01800080, 0x05800480, 0x09800880, 0x0D800C80);
        pairs = _mm256_shuffle_epi8(w, index);
        return true;
    }
}

// The interpolated samples of the eight frames at positions p (lowest_lane
// picks the lane of the lowest of them); false when their points cannot be
// read this way. The points of each frame's pair are weighted by 512 - f
// and f in one multiply-add, which is the interpolation of gus_choices.h
// (s0 * 512 is exact, so the sum rounds down the same way; 8-bit points
// come 256 times their value, which the shift by 9 takes back with the
// halving of interpolate8).
template <bool kWide, Fetch kFetch>
__attribute__((target("avx2"))) inline bool interpolated_group(const uint8_t* dram, __m256i p, __m256i lowest_lane,
                                                               __m256i& s) {
    const __m256i a = _mm256_srli_epi32(p, kFractionBits);
    const __m256i f = _mm256_and_si256(p, _mm256_set1_epi32(0x1FF));
    __m256i pairs;
    if (!point_pairs<kWide, kFetch>(dram, a, _mm256_permutevar8x32_epi32(a, lowest_lane), pairs)) return false;
    const __m256i weights = _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(512), f), _mm256_slli_epi32(f, 16));
    s = _mm256_srai_epi32(_mm256_madd_epi16(pairs, weights), 9);
    return true;
}

// Eight frames at a time: the interpolated samples times each side's gain,
// added to the sums. Samples and gains fit 16 bits, so the products are
// 16-bit multiply-adds as well.
template <bool kWide, Fetch kFetch>
__attribute__((target("avx2"))) uint32_t mix_run_avx2(int32_t* left, int32_t* right, uint32_t count,
                                                       const uint8_t* dram, uint32_t position, int32_t delta,
                                                       const StereoGain& gain, int32_t& peak) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i p = _mm256_add_epi32(_mm256_set1_epi32(int32_t(position)),
                                 _mm256_mullo_epi32(lane, _mm256_set1_epi32(delta)));
    const __m256i advance = _mm256_set1_epi32(delta * int32_t(kLanes));
    const __m256i left_mul = _mm256_set1_epi32(gain.left.mul & 0xFFFF);
    const __m256i right_mul = _mm256_set1_epi32(gain.right.mul & 0xFFFF);
    const __m128i left_shift = _mm_cvtsi32_si128(gain.left.shift);
    const __m128i right_shift = _mm_cvtsi32_si128(gain.right.shift);
    __m256i largest = _mm256_setzero_si256();
    // The lane of the lowest position of a group: the first going up, the last going down.
    const __m256i lowest_lane = _mm256_set1_epi32(delta < 0 ? 7 : 0);
    const uint32_t groups = count / kLanes;
    uint32_t g = 0;
    for (; g < groups; ++g) {
        __m256i s;
        if (!interpolated_group<kWide, kFetch>(dram, p, lowest_lane, s)) break;
        largest = _mm256_max_epi32(largest, _mm256_abs_epi32(s));
        __m256i* l = reinterpret_cast<__m256i*>(left);
        __m256i* r = reinterpret_cast<__m256i*>(right);
        _mm256_storeu_si256(l, _mm256_add_epi32(_mm256_loadu_si256(l),
                                                _mm256_sra_epi32(_mm256_madd_epi16(s, left_mul), left_shift)));
        _mm256_storeu_si256(r, _mm256_add_epi32(_mm256_loadu_si256(r),
                                                _mm256_sra_epi32(_mm256_madd_epi16(s, right_mul), right_shift)));
        p = _mm256_add_epi32(p, advance);
        left += kLanes;
        right += kLanes;
    }
    uint32_t made = g * kLanes;
    if (g == groups && made < count) {
        // The last few frames as a group of their own: the lanes past the
        // run take the last frame's position again (so every read stays
        // where the run's do, and the peak is the run's); the sums past the
        // run are neither read nor written.
        const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(int32_t(count - made)), lane);
        // Positions have 29 bits: compared as signed, a lane that went
        // below 0 going down is below the last frame's too.
        const __m256i last = _mm256_set1_epi32(int32_t(position) + int32_t(count - 1) * delta);
        p = delta < 0 ? _mm256_max_epi32(p, last) : _mm256_min_epi32(p, last);
        __m256i s;
        if (interpolated_group<kWide, kFetch>(dram, p, lowest_lane, s)) {
            largest = _mm256_max_epi32(largest, _mm256_abs_epi32(s));
            const __m256i l = _mm256_maskload_epi32(left, live);
            const __m256i r = _mm256_maskload_epi32(right, live);
            _mm256_maskstore_epi32(left, live,
                                   _mm256_add_epi32(l, _mm256_sra_epi32(_mm256_madd_epi16(s, left_mul), left_shift)));
            _mm256_maskstore_epi32(
                right, live, _mm256_add_epi32(r, _mm256_sra_epi32(_mm256_madd_epi16(s, right_mul), right_shift)));
            made = count;
        }
    }
    const __m128i m4 = _mm_max_epi32(_mm256_castsi256_si128(largest), _mm256_extracti128_si256(largest, 1));
    const __m128i m2 = _mm_max_epi32(m4, _mm_shuffle_epi32(m4, 0x4E));
    const __m128i m1 = _mm_max_epi32(m2, _mm_shuffle_epi32(m2, 0xB1));
    peak = std::max(peak, _mm_cvtsi128_si32(m1));
    return made;
}

// Samples 's' scaled by volumes 'v' lane by lane through the volume law,
// for the side with the given attenuation: the side's volume (none below 0)
// gives multiplier 256 + mantissa and a shift by 24 - exponent.
__attribute__((target("avx2"))) inline __m256i scale_by_volume(__m256i s, __m256i v, __m256i side_attenuation) {
    const __m256i side = _mm256_min_epi32(_mm256_max_epi32(_mm256_sub_epi32(v, side_attenuation), _mm256_setzero_si256()),
                                          _mm256_set1_epi32(kVolumeMax));
    const __m256i mul = _mm256_add_epi32(_mm256_set1_epi32(256), _mm256_and_si256(side, _mm256_set1_epi32(0xFF)));
    const __m256i shift = _mm256_sub_epi32(_mm256_set1_epi32(24), _mm256_srli_epi32(side, 8));
    return _mm256_srav_epi32(_mm256_madd_epi16(s, mul), shift);
}

// A ramp's volumes of eight frames go through the pan law lane by lane;
// frame i has the volume 'volume' + 'increment' times the ramp's updates
// before it, (into_period + i) >> period_bits.
template <bool kWide, Fetch kFetch>
__attribute__((target("avx2"))) uint32_t ramp_run_avx2(int32_t* left, int32_t* right, uint32_t count,
                                                        const uint8_t* dram, uint32_t position, int32_t delta,
                                                        int32_t volume, int32_t increment, uint32_t period_bits,
                                                        uint32_t into_period, uint8_t pan, uint32_t& level) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i p = _mm256_add_epi32(_mm256_set1_epi32(int32_t(position)),
                                 _mm256_mullo_epi32(lane, _mm256_set1_epi32(delta)));
    const __m256i advance = _mm256_set1_epi32(delta * int32_t(kLanes));
    // Frames counted from the start of the ramp's period.
    __m256i phase = _mm256_add_epi32(_mm256_set1_epi32(int32_t(into_period)), lane);
    const __m256i phase_advance = _mm256_set1_epi32(int32_t(kLanes));
    const __m128i period_shift = _mm_cvtsi32_si128(int32_t(period_bits));
    const __m256i base = _mm256_set1_epi32(volume);
    const __m256i step = _mm256_set1_epi32(increment);
    const __m256i left_attenuation = _mm256_set1_epi32(pan_side_attenuation(pan & 15u));
    const __m256i right_attenuation = _mm256_set1_epi32(pan_side_attenuation(15u - (pan & 15u)));
    __m256i largest = _mm256_setzero_si256();
    const __m256i lowest_lane = _mm256_set1_epi32(delta < 0 ? 7 : 0);
    const uint32_t groups = count / kLanes;
    uint32_t g = 0;
    for (; g < groups; ++g) {
        __m256i s;
        if (!interpolated_group<kWide, kFetch>(dram, p, lowest_lane, s)) break;
        const __m256i v = _mm256_add_epi32(base, _mm256_mullo_epi32(_mm256_srl_epi32(phase, period_shift), step));
        const __m256i l_add = scale_by_volume(s, v, left_attenuation);
        const __m256i r_add = scale_by_volume(s, v, right_attenuation);
        largest = _mm256_max_epi32(largest, _mm256_max_epi32(_mm256_abs_epi32(l_add), _mm256_abs_epi32(r_add)));
        __m256i* l = reinterpret_cast<__m256i*>(left);
        __m256i* r = reinterpret_cast<__m256i*>(right);
        _mm256_storeu_si256(l, _mm256_add_epi32(_mm256_loadu_si256(l), l_add));
        _mm256_storeu_si256(r, _mm256_add_epi32(_mm256_loadu_si256(r), r_add));
        p = _mm256_add_epi32(p, advance);
        phase = _mm256_add_epi32(phase, phase_advance);
        left += kLanes;
        right += kLanes;
    }
    const __m128i m4 = _mm_max_epi32(_mm256_castsi256_si128(largest), _mm256_extracti128_si256(largest, 1));
    const __m128i m2 = _mm_max_epi32(m4, _mm_shuffle_epi32(m4, 0x4E));
    const __m128i m1 = _mm_max_epi32(m2, _mm_shuffle_epi32(m2, 0xB1));
    level = std::max(level, uint32_t(_mm_cvtsi128_si32(m1)));
    return g * kLanes;
}

// The loops by data width and way of reading the points, picked through
// tables of plain function pointers: a dispatch through a lambda over the
// arguments would have its captures set up on every render of every voice
// once the call is inlined into the render.
constexpr MixRunLoop kMixRuns[2][4] = {
    {mix_run_avx2<false, Fetch::Shuffle>, mix_run_avx2<false, Fetch::Permute>, mix_run_avx2<false, Fetch::Permute64>,
     mix_run_avx2<false, Fetch::Gather>},
    {mix_run_avx2<true, Fetch::Shuffle>, mix_run_avx2<true, Fetch::Permute>, mix_run_avx2<true, Fetch::Permute64>,
     mix_run_avx2<true, Fetch::Gather>},
};

constexpr RampRunLoop kRampRuns[2][4] = {
    {ramp_run_avx2<false, Fetch::Shuffle>, ramp_run_avx2<false, Fetch::Permute>, ramp_run_avx2<false, Fetch::Permute64>,
     ramp_run_avx2<false, Fetch::Gather>},
    {ramp_run_avx2<true, Fetch::Shuffle>, ramp_run_avx2<true, Fetch::Permute>, ramp_run_avx2<true, Fetch::Permute64>,
     ramp_run_avx2<true, Fetch::Gather>},
};
static_assert(uint32_t(Fetch::Gather) == 3, "the tables have one entry per way of reading");

// Asked once at start-up, so that a run's dispatch reads a value and no
// more (one read before then takes the 256-bit loops, which give the same).
const VectorPath kBestPath = vector_path_available(VectorPath::kAvx512) ? VectorPath::kAvx512 : VectorPath::kAvx2;

}  // namespace

VectorPath best_vector_path() { return kBestPath; }

MixRunLoop mix_run_loop(VectorPath path, bool wide, uint32_t step) {
    return path == VectorPath::kAvx512 ? mix_run_avx512(wide, step) : kMixRuns[wide][uint32_t(fetch_for(wide, step))];
}

MixRunLoop mix_run_loop(bool wide, uint32_t step) { return mix_run_loop(kBestPath, wide, step); }

RampRunLoop ramp_run_loop(VectorPath path, bool wide, uint32_t step) {
    return path == VectorPath::kAvx512 ? ramp_run_avx512(wide, step) : kRampRuns[wide][uint32_t(fetch_for(wide, step))];
}

RampRunLoop ramp_run_loop(bool wide, uint32_t step) { return ramp_run_loop(kBestPath, wide, step); }

uint32_t mix_run_vector(VectorPath path, bool wide, int32_t* left, int32_t* right, uint32_t count, const uint8_t* dram,
                        uint32_t position, int32_t delta, const StereoGain& gain, int32_t& peak) {
    const uint32_t step = uint32_t(delta < 0 ? -delta : delta);
    return mix_run_loop(path, wide, step)(left, right, count, dram, position, delta, gain, peak);
}

uint32_t mix_ramp_run_vector(VectorPath path, bool wide, int32_t* left, int32_t* right, uint32_t count,
                             const uint8_t* dram, uint32_t position, int32_t delta, const VectorRamp& ramp,
                             uint32_t& level) {
    const uint32_t step = uint32_t(delta < 0 ? -delta : delta);
    return ramp_run_loop(path, wide, step)(left, right, count, dram, position, delta, ramp.volume, ramp.increment,
                                           ramp.period_bits, ramp.into_period, ramp.pan, level);
}

#else

bool vector_path_available(VectorPath) { return false; }

VectorPath best_vector_path() { return VectorPath::kAvx2; }

MixRunLoop mix_run_loop(VectorPath, bool, uint32_t) { return nullptr; }
MixRunLoop mix_run_loop(bool, uint32_t) { return nullptr; }
RampRunLoop ramp_run_loop(VectorPath, bool, uint32_t) { return nullptr; }
RampRunLoop ramp_run_loop(bool, uint32_t) { return nullptr; }

uint32_t mix_run_vector(VectorPath, bool, int32_t*, int32_t*, uint32_t, const uint8_t*, uint32_t, int32_t,
                        const StereoGain&, int32_t&) {
    return 0;
}

uint32_t mix_ramp_run_vector(VectorPath, bool, int32_t*, int32_t*, uint32_t, const uint8_t*, uint32_t, int32_t,
                             const VectorRamp&, uint32_t&) {
    return 0;
}

#endif

}  // namespace vek::card
