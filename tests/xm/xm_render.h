// Converted songs rendered by the engine and the card on the virtual PC,
// and figures measured from the output.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "card/gus_card.h"
#include "driver/tick_run.h"
#include "driver/virtual_pc.h"
#include "machine/audio_out.h"

namespace vek::test {

struct Rendered {
    std::vector<int16_t> left, right;
    double rate = 0;  // frames per second
};

class CollectOut : public machine::AudioOut {
  public:
    explicit CollectOut(Rendered& r) : r_(r) {}
    void write(const int16_t* interleaved, size_t frames, uint32_t active_voices) override {
        for (size_t i = 0; i < frames; ++i) {
            r_.left.push_back(interleaved[2 * i]);
            r_.right.push_back(interleaved[2 * i + 1]);
        }
        r_.rate = 617400.0 / active_voices;
    }

  private:
    Rendered& r_;
};

// The engine's state after each tick of a VEK song played without a card,
// until `after_tick` returns false.
inline void play_without_card(const std::vector<uint8_t>& vek, const driver::TickCallback& after_tick) {
    driver::VirtualPcConfig config;
    config.environment = {};
    driver::VirtualPc pc(config);
    driver::TickRunOptions options;
    options.no_card = true;
    driver::run_ticks(pc, vek, options, after_tick);
}

// The output of the first `ticks` ticks of a VEK song.
inline Rendered render_ticks(const std::vector<uint8_t>& vek, uint64_t ticks) {
    Rendered r;
    CollectOut out(r);
    driver::VirtualPcConfig config;
    config.environment = {};
    driver::VirtualPc pc(config);
    pc.card()->set_audio_out(&out);
    driver::run_ticks(pc, vek, {}, [&](const driver::TickEvent& e, const engine::StateBlock&) {
        return e.index + 1 < ticks;
    });
    pc.machine().sync_devices();
    pc.card()->flush();
    pc.card()->set_audio_out(nullptr);
    return r;
}

// The frequency of a steady tone between frames `from` and `to`, from its
// rising zero crossings (placed between frames by linear interpolation).
inline double tone_frequency(const std::vector<int16_t>& s, double rate, size_t from, size_t to) {
    double first = -1, last = -1;
    uint64_t cycles = 0;
    for (size_t i = from + 1; i < to && i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double t = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
            if (first < 0) first = t;
            else ++cycles;
            last = t;
        }
    }
    return cycles == 0 ? 0 : rate * double(cycles) / (last - first);
}

inline double cents(double f, double reference) { return 1200 * std::log2(f / reference); }

}  // namespace vek::test
