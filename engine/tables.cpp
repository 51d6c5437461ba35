// The engine's arithmetic: the tables built at load (waveforms, volume), the
// constant pitch tables, the exponential pitch conversion, the period clamp,
// the volume scaling and the conversion of a channel's working values into
// the card's frequency, volume and pan values. Integer only: all of it but
// build_tables runs inside the timer interrupt.
#include <array>
#include <bit>
#include <cstddef>

#include "engine/engine.h"
#include "engine/panning.h"

namespace vek::engine {

namespace {

// quarter_sine[i] = 64 * sin(2 * pi * i / 256), rounded to nearest, i = 0..63.
constexpr std::array<uint8_t, 64> quarter_sine = {
    0,  2,  3,  5,  6,  8,  9,  11, 12, 14, 16, 17, 19, 20, 22, 23,
    24, 26, 27, 29, 30, 32, 33, 34, 36, 37, 38, 39, 41, 42, 43, 44,
    45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 56, 57, 58, 59,
    59, 60, 60, 61, 61, 62, 62, 62, 63, 63, 63, 64, 64, 64, 64, 64,
};

// The pitch tables split a 16-bit pitch value into four 4-bit fields. Every
// entry is its expression rounded to nearest; ratios are in units of 1/32768.
// fine_ratio_table[k] = 32768 * 2^(-k / 3072): one 1/256-semitone step each.
constexpr std::array<uint16_t, 16> fine_ratio_table = {
    32768, 32761, 32753, 32746, 32738, 32731, 32724, 32716,
    32709, 32702, 32694, 32687, 32679, 32672, 32665, 32657,
};
// sixteenth_ratio_table[k] = 32768 * 2^(-16k / 3072): steps of 1/16 semitone.
constexpr std::array<uint16_t, 16> sixteenth_ratio_table = {
    32768, 32650, 32532, 32415, 32298, 32182, 32066, 31950,
    31835, 31720, 31606, 31492, 31379, 31266, 31153, 31041,
};
// base_period_table[k] = 6848 * 2^((32 - 4k) / 3): steps of 16 semitones,
// 6848 (note 49) at k = 8, where the pitch value 0 lands.
constexpr std::array<uint32_t, 16> base_period_table = {
    11131415, 4417505, 1753088, 695713, 276094, 109568, 43482, 17256,
    6848,     2718,    1078,    428,    170,    67,     27,    11,
};

uint32_t ratio_step(uint32_t r, uint16_t ratio) { return uint32_t((uint64_t(r) * ratio) >> 15); }

}  // namespace

// semitone_ratio_table[k] = 32768 * 2^(-k / 12); the arpeggio uses it too.
const std::array<uint16_t, 16> semitone_ratio_table = {
    32768, 30929, 29193, 27554, 26008, 24548, 23170, 21870,
    20643, 19484, 18390, 17358, 16384, 15464, 14596, 13777,
};

void Engine::build_tables() {
    StateBlock& s = state();

    // Sine: the quarter, mirrored for the second quarter, negated for the
    // second half.
    int8_t* sine = s.waveforms[0];
    for (uint32_t i = 0; i < 64; ++i) sine[i] = int8_t(quarter_sine[i]);
    sine[64] = 64;
    for (uint32_t i = 65; i < 128; ++i) sine[i] = int8_t(quarter_sine[128 - i]);
    for (uint32_t i = 128; i < 256; ++i) sine[i] = int8_t(-sine[i - 128]);

    for (uint32_t i = 0; i < 256; ++i) {
        const int8_t minus_i = int8_t(uint8_t(-int32_t(i)));
        const int8_t half = int8_t(minus_i >> 1);  // rounds toward minus infinity
        s.waveforms[1][i] = int8_t(-half);         // rising ramp
        s.waveforms[2][i] = (i >= 1 && i <= 128) ? int8_t(64) : int8_t(-64);
        s.waveforms[3][i] = half;                  // falling ramp
    }

    // Volume: the card's volume is logarithmic, its top 4 bits an exponent
    // and the 12 below a mantissa; each octave of the linear volume maps
    // linearly onto 4096 steps.
    s.volume_table[0] = 0;
    for (uint32_t i = 1; i < 256; ++i) {
        const uint32_t bits = uint32_t(std::bit_width(i));
        s.volume_table[i] = uint16_t((6 + bits) * 4096 + ((i << (13 - bits)) & 0xFFF));
    }
    s.volume_table[256] = 0xEFFF;  // the rule would give 0xF000, one past the card's top
}

uint32_t Engine::pitch_to_factor(int32_t x) {
    const uint32_t u = (uint32_t(x) + 0x8000) & 0xFFFF;
    uint32_t r = base_period_table[u >> 12];
    r = ratio_step(r, semitone_ratio_table[(u >> 8) & 15]);
    r = ratio_step(r, sixteenth_ratio_table[(u >> 4) & 15]);
    r = ratio_step(r, fine_ratio_table[u & 15]);
    return r;
}

int32_t Engine::clamp_period(int32_t x) {
    const ModuleHeader& h = state().header;
    if (x <= h.period_min) x = h.period_min;
    if (x >= h.period_max) x = h.period_max;
    return x;
}

void Engine::scale_volume(ChannelRecord& ch) {
    const StateBlock& s = state();
    const uint16_t a = uint16_t((uint16_t(ch.out_volume) * s.master_volume) >> 6);
    const uint16_t b = uint16_t(uint16_t(a & 0xFF) * s.global_volume);
    ch.out_volume = uint8_t((uint32_t(b) * ch.fadeout_volume) >> 20);
}

void Engine::channel_card_values(ChannelRecord& ch) {
    const StateBlock& s = state();
    // Read through memory like the table lookup it is: the index is twice
    // the working volume, which the commands keep within the table.
    const uint32_t table = state_pointer_ + uint32_t(offsetof(StateBlock, volume_table));
    ch.gus_volume = machine_.mem().r16(table + 2 * (2 * uint32_t(ch.out_volume)));
    ch.gus_pan = card_pan_position(ch.out_panning);

    ch.gus_frequency = frequency_value(ch.out_period, linear_mode(), s.active_voices);
}

uint16_t Engine::frequency_value(int32_t out_period, bool linear, uint32_t active_voices) {
    uint32_t f;
    if (linear) {
        f = uint32_t(uint64_t(pitch_to_factor(out_period)) * active_voices / kLinearDivisor);
    } else {
        const uint32_t period = uint32_t(out_period);
        f = period < kSmallestDividedPeriod ? period : uint32_t(kPeriodDividend * active_voices / period);
    }
    return uint16_t(f & 0xFFFE);
}

int32_t Engine::note_pitch(uint8_t note, int16_t relative_pitch) {
    const uint16_t semitones = uint16_t((uint16_t(note) - 1) * 256);
    return int16_t(uint16_t(0x3000 - uint16_t(semitones + uint16_t(relative_pitch))));
}

int32_t Engine::note_period(uint8_t note, int16_t relative_pitch) {
    const int32_t p = note_pitch(note, relative_pitch);
    if (linear_mode()) return p;
    return int32_t(pitch_to_factor(-p));
}

}  // namespace vek::engine
