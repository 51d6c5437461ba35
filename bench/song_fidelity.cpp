// How near a converted XM song plays to the tracker, for the measuring
// script (scripts/measure-songs.sh); a measurement, not a test.
//
//   song_fidelity SONG.xm [VEK.wav REFERENCE.wav]
//
// Prints one line of figures for the song over its first minute:
//  - pitch: the cents error of the frequency values the engine sends over the
//    sounding channel-ticks, as the song's pitches convert without any pitch
//    work ("as given": no fine-pitch bias, no raised rates) and as the
//    converter writes the song: the share of channel-ticks more than 10 cents
//    flat, the mean error and the worst flat error. Channel-ticks where the
//    tracker plays the sample at fewer than 100 points a second are left out
//    (and counted): its content is then below 50 Hz, where no pitch is heard
//    in either player, and the card's value is a handful of units, one step
//    of it hundreds of cents (slides run down to the period limit do this).
//    The exact value comes
//    from the working period of the as-given run (the tracker's pitch for the
//    tick), at the card's rate; a sample stored at another rate is compared
//    an octave apart (the error is taken to the nearest octave);
//  - balance: over sounding channel-ticks of panned channels (the song's pan
//    at least 16 from the centre), the mean difference in dB between the
//    left/right balance the card gives (its pan law at the channel's volume)
//    and the tracker's square-root pan law for the song's pan. The song's
//    pan is the working panning of the as-given run, whose pannings are the
//    song's raw values; only the volume column's Cx means another pan to the
//    player (17x) than to the tracker (16x), so for that run it becomes the
//    effect 8xx with the tracker's pan where the cell's effect column is
//    free (the rest are told on standard error);
//  - similarity (with two renders of the same song): the correlation of the
//    two renders' log band energies (32 bands from 40 Hz, 46 ms frames), the
//    card's slightly longer ticks taken out of the time axis.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "bench/fft.h"
#include "card/gus_volume.h"
#include "driver/virtual_pc.h"
#include "engine/engine.h"
#include "engine/state_block.h"
#include "format/xm_effects.h"
#include "format/xm_pitch_precision.h"
#include "format/xm_reader.h"
#include "format/xm_to_vek.h"
#include "player/tick_run.h"

namespace {

using namespace vek;

constexpr double kSeconds = 60.0;
constexpr double kFlatCents = 10.0;
constexpr double kLowestPitchedRate = 100.0;  // points per second
constexpr int kCentredPan = 16;  // pans nearer the centre than this are not "panned"
constexpr double kBalanceLimitDb = 40.0;

struct ChannelTick {
    int32_t out_period = 0;
    uint16_t frequency = 0;
    uint16_t volume = 0;  // the card's logarithmic volume
    uint8_t pan = 0;      // the engine's working panning, 0..255
    uint8_t card_pan = 0;
    bool sounding = false;
};

struct Run {
    std::vector<std::vector<ChannelTick>> ticks;  // per tick, per channel
    uint32_t voices = 0;
    bool linear = true;
};

Run play(const std::vector<uint8_t>& vek) {
    Run run;
    driver::VirtualPcConfig config;
    config.environment = {"ULTRASND=240,3,3,5,5"};
    driver::VirtualPc pc(config);
    player::run_ticks(pc, vek, {}, [&](const player::TickEvent& e, const engine::StateBlock& s) {
        run.voices = s.active_voices;
        run.linear = s.header.flags & engine::kFlagLinear;
        std::vector<ChannelTick>& row = run.ticks.emplace_back(s.header.channel_count);
        for (uint32_t c = 0; c < s.header.channel_count; ++c) {
            const engine::ChannelRecord& ch = s.channels[c];
            row[c] = {ch.out_period, ch.gus_frequency, ch.gus_volume, ch.out_panning, ch.gus_pan,
                      ch.voice_on != 0 && ch.out_volume > 0 && ch.gus_frequency > 0};
        }
        return double(e.time) / engine::kCountsPerSecond < kSeconds;
    });
    return run;
}

// The tracker's pitch of a working period, as a linear pitch value.
double linear_pitch(const Run& run, int32_t out_period) {
    if (run.linear) return out_period;
    return 3072.0 * std::log2(double(uint32_t(out_period)) / engine::Engine::pitch_to_factor(0));
}

struct PitchFigures {
    uint64_t ticks = 0, flat = 0;
    double sum = 0, worst = 0;
    void add(double cents) {
        ++ticks;
        sum += cents;
        if (cents < -kFlatCents) ++flat;
        worst = std::min(worst, cents);
    }
    std::string text() const {
        char line[96];
        std::snprintf(line, sizeof line, "%5.1f%% flat, mean %+5.1f, worst %+6.1f", ticks ? 100.0 * flat / ticks : 0.0,
                      ticks ? sum / ticks : 0.0, worst);
        return line;
    }
};

double tracker_balance_db(int pan) {
    const double left = std::sqrt((256.0 - pan) / 256.0), right = std::sqrt(pan / 256.0);
    if (left == 0) return kBalanceLimitDb;
    if (right == 0) return -kBalanceLimitDb;
    return std::clamp(20 * std::log10(right / left), -kBalanceLimitDb, kBalanceLimitDb);
}

double card_balance_db(uint16_t volume, uint8_t pan) {
    const card::StereoGain g = card::stereo_gain(volume >> 4, pan);
    auto level = [](card::Gain s) { return double(s.mul) / std::exp2(s.shift); };
    const double left = level(g.left), right = level(g.right);
    const bool left_off = card::side_volume(volume >> 4, pan & 15u) == 0;
    const bool right_off = card::side_volume(volume >> 4, 15u - (pan & 15u)) == 0;
    if (left_off && !right_off) return kBalanceLimitDb;
    if (right_off && !left_off) return -kBalanceLimitDb;
    return std::clamp(20 * std::log10(right / left), -kBalanceLimitDb, kBalanceLimitDb);
}

// ---- similarity of two renders ----------------------------------------------

struct Audio {
    std::vector<float> mono;
    double rate = 0;
};

Audio read_audio(const std::string& path, double seconds) {
    Audio a;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return a;
    a.rate = info.samplerate;
    const sf_count_t frames = std::min<sf_count_t>(info.frames, sf_count_t(seconds * info.samplerate));
    std::vector<float> interleaved(size_t(frames) * info.channels);
    sf_readf_float(f, interleaved.data(), frames);
    sf_close(f);
    a.mono.resize(size_t(frames));
    for (sf_count_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (int c = 0; c < info.channels; ++c) sum += interleaved[size_t(i) * info.channels + c];
        a.mono[size_t(i)] = sum / info.channels;
    }
    return a;
}

using vek::bench::fft;

constexpr size_t kFrame = 2048;
constexpr int kBands = 32;

// Log energies of 32 bands spaced evenly in log frequency from 40 Hz to
// 16 kHz, for the frame that begins at `start` seconds.
std::vector<double> bands(const Audio& a, double start) {
    std::vector<double> out(kBands, 0);
    const size_t first = size_t(start * a.rate);
    std::vector<std::complex<double>> x(kFrame);
    for (size_t i = 0; i < kFrame; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / kFrame);
        x[i] = first + i < a.mono.size() ? a.mono[first + i] * hann : 0.0;
    }
    fft(x);
    for (size_t k = 1; k < kFrame / 2; ++k) {
        const double hz = double(k) * a.rate / kFrame;
        const int b = int(std::floor(kBands * std::log(hz / 40.0) / std::log(16000.0 / 40.0)));
        if (b >= 0 && b < kBands) out[size_t(b)] += std::norm(x[k]);
    }
    for (double& e : out) e = 10 * std::log10(e + 1e-9);
    return out;
}

double similarity(const std::string& vek_wav, const std::string& reference_wav) {
    const Audio a = read_audio(vek_wav, kSeconds + 1), b = read_audio(reference_wav, kSeconds + 1);
    if (a.mono.empty() || b.mono.empty()) return std::nan("");
    // A tick of the engine lasts 2983615 / tempo timer counts at 1193046 per
    // second, a little longer than the tracker's 2.5 / tempo seconds.
    const double stretch = 2983615.0 / 1193046.0 / 2.5;
    const double hop = double(kFrame) / 2 / b.rate;
    std::vector<double> xs, ys;
    for (double t = 0; t + double(kFrame) / b.rate < kSeconds; t += hop) {
        if ((t * stretch + double(kFrame) / a.rate) * a.rate > double(a.mono.size())) break;
        if (double(kFrame) / b.rate + t > double(b.mono.size()) / b.rate) break;
        const std::vector<double> x = bands(a, t * stretch), y = bands(b, t);
        xs.insert(xs.end(), x.begin(), x.end());
        ys.insert(ys.end(), y.begin(), y.end());
    }
    const double n = double(xs.size());
    if (n == 0) return std::nan("");
    double mx = 0, my = 0;
    for (size_t i = 0; i < xs.size(); ++i) mx += xs[i], my += ys[i];
    mx /= n, my /= n;
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
        sxy += (xs[i] - mx) * (ys[i] - my);
        sxx += (xs[i] - mx) * (xs[i] - mx);
        syy += (ys[i] - my) * (ys[i] - my);
    }
    return sxy / std::sqrt(sxx * syy);
}

// The song with the volume column's pans moved to the effect column as 8xx
// at the tracker's value, for the as-given run; returns how many stay. An
// effect in the way moves where that changes nothing: Cxx (set volume) to the
// volume column, Fxx (speed or tempo) to a free effect column of the row
// when no other channel sets one there.
uint32_t move_column_pans(format::XmModule& m) {
    constexpr uint8_t kColumnPan = 0xC0, kColumnVolume = 0x10, kLoudest = 0x40;
    uint32_t kept = 0;
    for (format::XmPattern& p : m.patterns) {
        for (uint32_t r = 0; r < p.rows; ++r) {
            for (uint32_t ch = 0; ch < m.channels; ++ch) {
                format::XmCell& c = p.cells[size_t(r) * m.channels + ch];
                if ((c.volume & 0xF0) != kColumnPan) continue;
                const uint8_t pan = uint8_t((c.volume & 0x0F) << 4);
                if (c.effect == format::kEffectSetVolume && c.param <= kLoudest) {
                    c.volume = uint8_t(kColumnVolume + c.param);
                } else if (c.effect == format::kEffectSetSpeedTempo) {
                    format::XmCell* free = nullptr;
                    bool another = false;
                    for (uint32_t o = 0; o < m.channels; ++o) {
                        format::XmCell& x = p.cells[size_t(r) * m.channels + o];
                        if (o == ch) continue;
                        if (x.effect == format::kEffectSetSpeedTempo) another = true;
                        if (!free && x.effect == 0 && x.param == 0) free = &x;
                    }
                    if (!free || another) {
                        ++kept;
                        continue;
                    }
                    *free = format::XmCell{free->note, free->instrument, free->volume, c.effect, c.param};
                    c.volume = 0;
                } else if (c.effect != 0 || c.param != 0) {
                    ++kept;
                    continue;
                } else {
                    c.volume = 0;
                }
                c.effect = format::kEffectSetPanning;
                c.param = pan;
            }
        }
    }
    return kept;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: song_fidelity SONG.xm [VEK.wav REFERENCE.wav]\n");
        return 2;
    }
    const std::vector<uint8_t> xm = read_file(argv[1]);
    // The song's own pitches and pans, as the tracker has them.
    format::ConvertOptions as_given;
    as_given.pitch_precision = false;
    as_given.card_pan = true;
    const format::ConversionResult written = format::convert_xm(xm);
    format::XmReadResult read = format::read_xm(xm);
    if (!written.ok() || !read.module) {
        std::fprintf(stderr, "%s: %s\n", argv[1], written.ok() ? read.error.c_str() : written.error.c_str());
        return 1;
    }
    if (const uint32_t kept = move_column_pans(*read.module))
        std::fprintf(stderr, "%s: %u volume-column pans beside an effect keep the player's reading\n", argv[1], kept);
    const format::ConversionResult given = format::convert_xm(*read.module, std::move(read.tally), as_given);
    if (!given.ok()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], given.error.c_str());
        return 1;
    }
    uint32_t raised = 0;
    for (const format::Approximation& a : written.approximations)
        if (a.what.find("for pitch precision") != std::string::npos) ++raised;

    const Run reference = play(given.vek), converted = play(written.vek);
    PitchFigures before, after;
    double balance_sum = 0;
    uint64_t balance_ticks = 0, unpitched = 0;
    const size_t ticks = std::min(reference.ticks.size(), converted.ticks.size());
    for (size_t t = 0; t < ticks; ++t) {
        for (size_t c = 0; c < reference.ticks[t].size(); ++c) {
            const ChannelTick& r = reference.ticks[t][c];
            const ChannelTick& w = converted.ticks[t][c];
            if (!r.sounding || !w.sounding) continue;
            const double pitch = linear_pitch(reference, r.out_period);
            const double exact = format::exact_frequency_value(pitch, reference.voices);
            auto folded = [](double cents) { return cents - 1200 * std::round(cents / 1200); };
            if (format::tracker_rate(pitch) < kLowestPitchedRate) {
                ++unpitched;
            } else {
                before.add(folded(format::cents_off(r.frequency, exact)));
                after.add(folded(format::cents_off(w.frequency, exact)));
            }
            if (std::abs(int(r.pan) - 128) >= kCentredPan) {
                balance_sum += std::abs(card_balance_db(w.volume, w.card_pan) - tracker_balance_db(r.pan));
                ++balance_ticks;
            }
        }
    }
    std::string name = argv[1];
    name = name.substr(name.find_last_of('/') + 1);
    std::printf("%-24s %7llu ticks (%4llu unpitched) | as given %s | written %s | %2u raised | balance %s | similarity %s\n",
                name.c_str(), (unsigned long long)before.ticks, (unsigned long long)unpitched, before.text().c_str(), after.text().c_str(), raised,
                balance_ticks ? (std::to_string(balance_sum / double(balance_ticks)).substr(0, 4) + " dB").c_str()
                              : "  -    ",
                argc == 4 ? std::to_string(similarity(argv[2], argv[3])).substr(0, 5).c_str() : "-");
    return 0;
}
