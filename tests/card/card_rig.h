// Drives an emulated card through its ports as a program would, one bus
// cycle of virtual time per access, and captures what it outputs.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "machine/audio_out.h"
#include "card/gus_card.h"
#include "card/gus_frame_clock.h"

namespace vek::card::testing {
using namespace vek::machine;

// Collects the card's output frames.
class CaptureOut : public AudioOut {
  public:
    void write(const int16_t* interleaved, size_t frames, uint32_t active_voices) override {
        samples.insert(samples.end(), interleaved, interleaved + 2 * frames);
        rates.push_back(active_voices);
    }
    size_t frames() const { return samples.size() / 2; }
    int16_t left(size_t i) const { return samples[2 * i]; }
    int16_t right(size_t i) const { return samples[2 * i + 1]; }
    std::vector<int16_t> channel(int side, size_t from = 0) const {
        std::vector<int16_t> out;
        for (size_t i = from; i < frames(); ++i) out.push_back(samples[2 * i + side]);
        return out;
    }
    std::vector<int16_t> samples;
    std::vector<uint32_t> rates;
};

class CardRig {
  public:
    static constexpr uint16_t kBase = 0x240;
    // Where tests put their sample data: away from address 0, where idle
    // voices sit and would hold (and output) whatever lies there.
    static constexpr uint32_t kSampleAt = 0x1000;

    CardRig() { card.set_audio_out(&out); }

    // ---- port level -------------------------------------------------------------
    void out8(uint16_t offset, uint8_t v) { card.out8(uint16_t(kBase + offset), v, tick()); }
    void out16(uint16_t offset, uint16_t v) { card.out16(uint16_t(kBase + offset), v, tick()); }
    uint8_t in8(uint16_t offset) { return card.in8(uint16_t(kBase + offset), tick()); }
    uint16_t in16(uint16_t offset) { return card.in16(uint16_t(kBase + offset), tick()); }

    // ---- register level -----------------------------------------------------------
    void select(uint8_t voice) { out8(0x102, voice); }
    void write8(uint8_t reg, uint8_t v) { out8(0x103, reg); out8(0x105, v); }
    void write16(uint8_t reg, uint16_t v) { out8(0x103, reg); out16(0x104, v); }
    uint8_t read8(uint8_t reg) { out8(0x103, reg); return in8(0x105); }
    uint16_t read16(uint8_t reg) { out8(0x103, reg); return in16(0x104); }
    // A 20.9 address (integer part and 9 fraction bits) into a register pair.
    void write_address(uint8_t high_reg, uint32_t address, uint32_t fraction = 0) {
        write16(high_reg, uint16_t((address >> 7) & 0x1FFF));
        write16(uint8_t(high_reg + 1), uint16_t(((address & 0x7F) << 9) | (fraction & 0x1FF)));
    }
    uint32_t read_position() { return uint32_t(read16(0x8A) & 0x1FFF) << 16 | read16(0x8B); }

    void poke(uint32_t address, uint8_t v) {
        write16(0x43, uint16_t(address));
        write8(0x44, uint8_t(address >> 16));
        out8(0x107, v);
    }
    void poke8(uint32_t address, const std::vector<int8_t>& data) {
        for (size_t i = 0; i < data.size(); ++i) poke(uint32_t(address + i), uint8_t(data[i]));
    }
    void poke16(uint32_t byte_address, const std::vector<int16_t>& data) {
        for (size_t i = 0; i < data.size(); ++i) {
            poke(uint32_t(byte_address + 2 * i), uint8_t(data[i]));
            poke(uint32_t(byte_address + 2 * i + 1), uint8_t(uint16_t(data[i]) >> 8));
        }
    }

    void set_active_voices(uint32_t n) { write8(0x0E, uint8_t(0xC0 | (n - 1))); }

    // Starts the selected voice: loop start, end and position (whole
    // samples), frequency, volume and pan, then the voice control.
    void start_voice(uint32_t start, uint32_t end, uint32_t position, uint16_t frequency, uint16_t volume,
                     uint8_t pan, uint8_t mode) {
        write_address(0x02, start);
        write_address(0x04, end);
        write_address(0x0A, position);
        write16(0x01, frequency);
        write16(0x09, volume);
        write8(0x0C, pan);
        write8(0x0D, 0x03);  // no ramp
        write8(0x00, mode);
    }

    // Lets exactly n more frames fall due and hands them to the output.
    void run_frames(uint64_t n) {
        const uint64_t target = card.frames_produced() + n;
        while (card.frames_produced() < target) {
            const uint64_t remaining = target - card.frames_produced();
            const uint64_t spacing = uint64_t(card::kClocksPerVoice) * card.active_voices();
            now += 1 + (remaining - 1) * spacing * kTimerInputHz / card::kChipClockHz;
            card.advance_to(now);
        }
        card.flush();
    }
    // Drops what was captured so far (after setting up).
    void discard_output() {
        card.flush();
        out.samples.clear();
        out.rates.clear();
    }

    Ticks tick() { return ++now; }

    GusCard card{kBase};
    CaptureOut out;
    Ticks now = 0;
};

// Frequency of a periodic signal from its rising zero crossings, linearly
// interpolated, in cycles per frame.
inline double cycles_per_frame(const std::vector<int16_t>& x) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) / (last - first) : 0.0;
}

inline int max_step(const std::vector<int16_t>& x) {
    int m = 0;
    for (size_t i = 1; i < x.size(); ++i) m = std::max(m, std::abs(int(x[i]) - int(x[i - 1])));
    return m;
}

inline int peak(const std::vector<int16_t>& x) {
    int m = 0;
    for (int16_t v : x) m = std::max(m, std::abs(int(v)));
    return m;
}

}  // namespace vek::card::testing
