// The demo song: samples synthesized here, instruments, and six patterns
// written row by row.
//
// Form (orders): 0 intro, 1 groove, 2 theme, 3 variation (cut short by a
// pattern break), 4 breakdown (slower, with a pattern loop and a pattern
// delay), 5 theme again, 6 finale (faster), which jumps back to the groove.
#include "format/demo_song.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/vek_vocabulary.h"

namespace vek::format {
namespace {

// ---------------------------------------------------------------------------
// Effect codes and volume-column commands used below.

// Short names for the song's description below.
enum Fx : uint8_t {
    kArpeggio = engine::kEffectArpeggio, kPortaUp = engine::kEffectPortaUp, kPortaDown = engine::kEffectPortaDown,
    kTonePorta = engine::kEffectTonePortamento, kVibrato = engine::kEffectVibrato, kTremolo = engine::kEffectTremolo,
    kSetPanning = engine::kEffectSetPanning, kSampleOffset = engine::kEffectSampleOffset,
    kVolumeSlide = engine::kEffectVolumeSlide, kPositionJump = engine::kEffectPositionJump,
    kSetVolume = engine::kEffectSetVolume, kPatternBreak = engine::kEffectPatternBreak,
    kSpeedTempo = engine::kEffectSetSpeedTempo, kGlobalVolume = engine::kEffectSetGlobalVolume,
    kGlobalSlide = engine::kEffectGlobalVolumeSlide, kKeyOff = engine::kEffectKeyOff,
    kPanningSlide = engine::kEffectPanningSlide, kMultiRetrigger = engine::kEffectMultiRetrigger,
    kSyncS = engine::kEffectSyncS, kSyncW = engine::kEffectSyncW, kExtraFinePorta = engine::kEffectExtraFinePorta,
    kFinePortaUp = engine::kEffectFinePortaUp, kFinePortaDown = engine::kEffectFinePortaDown,
    kVibratoWave = engine::kEffectVibratoWaveform, kPatternLoop = engine::kEffectPatternLoop,
    kRetrigger = engine::kEffectRetrigger, kNoteCut = engine::kEffectNoteCut, kNoteDelay = engine::kEffectNoteDelay,
    kPatternDelay = engine::kEffectPatternDelay, kSyncEF = engine::kEffectSyncEF,
};

constexpr uint8_t vol(uint8_t v) { return uint8_t(0x10 + v); }  // set volume 0..64
constexpr uint8_t vol_slide_down(uint8_t v) { return uint8_t(0x60 | v); }
constexpr uint8_t vol_slide_up(uint8_t v) { return uint8_t(0x70 | v); }
constexpr uint8_t fine_vol_down(uint8_t v) { return uint8_t(0x80 | v); }
constexpr uint8_t fine_vol_up(uint8_t v) { return uint8_t(0x90 | v); }
constexpr uint8_t vibrato_depth(uint8_t v) { return uint8_t(0xB0 | v); }
constexpr uint8_t pan(uint8_t v) { return uint8_t(0xC0 | v); }  // 0 left .. 15 right
constexpr uint8_t pan_slide_left(uint8_t v) { return uint8_t(0xD0 | v); }
constexpr uint8_t pan_slide_right(uint8_t v) { return uint8_t(0xE0 | v); }
constexpr uint8_t tone_porta(uint8_t v) { return uint8_t(0xF0 | v); }

using engine::kKeyOffNote;

// Channels and instruments.
enum Channel : uint32_t { kKick, kSnare, kHat, kBass, kLead, kPadLow, kPadMid, kPadHigh, kChannels };
constexpr uint32_t kArp = kPadHigh;  // the third pad voice turns into the arpeggio in the theme
enum InstrumentNumber : uint8_t { kKickIns = 1, kSnareIns, kHatIns, kBassIns, kLeadIns, kPadIns, kPluckIns };

// Note names "C-4", "F#3" to note numbers (C-0 is 1, C-4 is 49).
uint8_t note(const char* name) {
    static const int semitone[] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    if (std::strlen(name) != 3 || name[0] < 'A' || name[0] > 'G') throw std::invalid_argument(name);
    const int n = 1 + 12 * (name[2] - '0') + semitone[name[0] - 'A'] + (name[1] == '#' ? 1 : 0);
    return uint8_t(n);
}

// ---------------------------------------------------------------------------
// Sample synthesis. Drums are rendered at twice the base rate; tonal samples
// have a cycle of 128 points, so that even bass notes play fast enough for
// the card's frequency value (whose lowest bit is dropped) to stay close in
// tune. Relative pitches make note C-4 sound at C4.

constexpr double kPi = 3.14159265358979323846;
constexpr double kBaseRate = 8363.0;  // points per second at pitch value 0
constexpr double kDrumRate = 2 * kBaseRate;
constexpr double kC4 = 261.6255653;
constexpr int kCycle = 128;

int16_t relative_pitch_for_rate(double rate) {
    return int16_t(std::lround(3072.0 * std::log2(rate / kBaseRate)));
}

// A small deterministic noise source (linear congruential), -1..1.
struct Noise {
    uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        return double((state >> 8) & 0xFFFF) / 32768.0 - 1.0;
    }
};

void fade_tail(std::vector<double>& v, size_t points) {
    points = std::min(points, v.size());
    for (size_t i = 0; i < points; ++i) v[v.size() - 1 - i] *= double(i) / double(points);
}

void normalize(std::vector<double>& v, double peak) {
    double m = 0;
    for (double x : v) m = std::max(m, std::abs(x));
    if (m > 0)
        for (double& x : v) x *= peak / m;
}

std::vector<int8_t> to8(const std::vector<double>& v) {
    std::vector<int8_t> out;
    for (double x : v) out.push_back(int8_t(std::clamp<long>(std::lround(x * 127.0), -128, 127)));
    return out;
}

std::vector<int16_t> to16(const std::vector<double>& v) {
    std::vector<int16_t> out;
    for (double x : v) out.push_back(int16_t(std::clamp<long>(std::lround(x * 32767.0), -32768, 32767)));
    return out;
}

// Kick: a sine whose pitch falls from about 165 Hz to 45 Hz, with a click.
std::vector<double> kick_wave() {
    const size_t n = size_t(0.32 * kDrumRate);
    std::vector<double> v(n);
    Noise noise{1};
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / kDrumRate;
        phase += 2 * kPi * (45.0 + 120.0 * std::exp(-t / 0.035)) / kDrumRate;
        v[i] = std::exp(-t / 0.14) * std::sin(phase) + 0.3 * noise.next() * std::exp(-double(i) / 8.0);
    }
    fade_tail(v, 400);
    normalize(v, 0.95);
    return v;
}

// Snare: a short tonal body under a longer burst of brightened noise.
std::vector<double> snare_wave() {
    const size_t n = size_t(0.28 * kDrumRate);
    std::vector<double> v(n);
    Noise noise{7};
    double previous = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / kDrumRate;
        const double x = noise.next();
        const double bright = x - 0.5 * previous;
        previous = x;
        v[i] = 0.5 * std::sin(2 * kPi * 185.0 * t) * std::exp(-t / 0.05) +
               0.3 * std::sin(2 * kPi * 330.0 * t) * std::exp(-t / 0.03) + 0.6 * bright * std::exp(-t / 0.09);
    }
    fade_tail(v, 300);
    normalize(v, 0.9);
    return v;
}

// Hat: high-passed noise with a quick decay; note cuts make it closed.
std::vector<double> hat_wave() {
    const size_t n = size_t(0.22 * kDrumRate);
    std::vector<double> v(n);
    Noise noise{13};
    double previous = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / kDrumRate;
        const double x = noise.next();
        v[i] = (x - previous) * std::exp(-t / 0.06);
        previous = x;
    }
    fade_tail(v, 300);
    normalize(v, 0.8);
    return v;
}

// Band-limited saw with a low-pass at harmonic `cutoff`, at phase p (cycles).
double filtered_saw(double p, double cutoff) {
    double s = 0;
    for (int k = 1; k <= 24; ++k) s += std::sin(2 * kPi * k * p) / k / (1.0 + std::pow(k / cutoff, 4));
    return s;
}

// Bass: 16 cycles whose brightness falls (a plucked attack), the last cycle
// looped.
std::vector<double> bass_wave() {
    const int cycles = 16;
    const int loop_from = (cycles - 1) * kCycle;
    std::vector<double> v(cycles * kCycle);
    for (int i = 0; i < int(v.size()); ++i) {
        const double cutoff = 3.0 + 14.0 * std::exp(-double(std::min(i, loop_from)) / (3.0 * kCycle));
        v[size_t(i)] = filtered_saw(double(i) / kCycle, cutoff);
    }
    normalize(v, 0.85);
    return v;
}

// Lead: a band-limited pulse whose width sweeps slowly over 256 cycles and
// back (about 2.5 times a second at E-5), so the whole loop joins without a
// step.
std::vector<double> lead_wave() {
    const int cycles = 256;
    std::vector<double> v(cycles * kCycle);
    for (int i = 0; i < int(v.size()); ++i) {
        const double t = double(i) / kCycle;
        const double width = 0.5 - 0.35 * (1 - std::cos(2 * kPi * t / cycles)) / 2;
        double s = 0;
        for (int k = 1; k <= 20; ++k) s += std::sin(kPi * k * width) / k * std::cos(2 * kPi * k * (t - width / 2));
        v[size_t(i)] = s;
    }
    normalize(v, 0.8);
    return v;
}

// Pluck: a brighter saw than the bass that dulls over 24 cycles, the last
// one looped; its instrument's envelope makes the pluck.
std::vector<double> pluck_wave() {
    const int cycles = 24;
    const int loop_from = (cycles - 1) * kCycle;
    std::vector<double> v(cycles * kCycle);
    for (int i = 0; i < int(v.size()); ++i) {
        const double cutoff = 4.0 + 16.0 * std::exp(-double(std::min(i, loop_from)) / (5.0 * kCycle));
        v[size_t(i)] = filtered_saw(double(i) / kCycle, cutoff);
    }
    normalize(v, 0.8);
    return v;
}

// Pad: three slightly detuned saws and a soft octave; the beating between
// them never repeats exactly, which the ping-pong loop hides.
std::vector<double> pad_wave() {
    std::vector<double> v(16384);
    for (size_t i = 0; i < v.size(); ++i) {
        const double p = double(i) / kCycle;
        v[i] = filtered_saw(p, 6) + filtered_saw(p * 1.0047, 6) + filtered_saw(p * 0.9953, 6) +
               0.35 * filtered_saw(p * 2.002, 4);
    }
    normalize(v, 0.8);
    return v;
}

Sample drum_sample(const std::vector<double>& wave, uint8_t volume, uint8_t panning) {
    Sample s;
    s.data8 = to8(wave);
    s.volume = volume;
    s.panning = panning;
    s.relative_pitch = relative_pitch_for_rate(kDrumRate);
    s.padding = 2;
    return s;
}

Sample tonal_sample(bool sixteen_bit, const std::vector<double>& wave, LoopType loop, uint32_t loop_start,
                    uint8_t volume, uint8_t panning) {
    Sample s;
    s.sixteen_bit = sixteen_bit;
    if (sixteen_bit) s.data16 = to16(wave);
    else s.data8 = to8(wave);
    s.loop = loop;
    s.loop_start = loop_start;
    // The voice wraps once its position passes the end: a forward loop ends
    // one point past its last point, on the padding that repeats the loop
    // start, so it lasts exactly its length; a ping-pong loop turns on its
    // last point.
    s.loop_end = uint32_t(loop == LoopType::Forward ? wave.size() : wave.size() - 1);
    s.volume = volume;
    s.panning = panning;
    s.relative_pitch = relative_pitch_for_rate(kC4 * kCycle);
    s.padding = 2;
    return s;
}

EnvelopeSpec envelope(std::vector<EnvelopeSpec::Point> points, uint8_t sustain = 0xFF, uint8_t loop_start = 0xFF,
                      uint8_t loop_end = 0xFF) {
    EnvelopeSpec e;
    e.points = std::move(points);
    e.sustain = sustain;
    e.loop_start = loop_start;
    e.loop_end = loop_end;
    return e;
}

void add_instruments(ModuleSpec& spec) {
    Instrument& kick = spec.add_instrument();
    kick.name = "kick";
    kick.samples = {drum_sample(kick_wave(), 64, 128)};

    Instrument& snare = spec.add_instrument();
    snare.name = "snare";
    snare.samples = {drum_sample(snare_wave(), 50, 140)};

    Instrument& hat = spec.add_instrument();
    hat.name = "hat";
    hat.samples = {drum_sample(hat_wave(), 34, 176)};

    // Points are {ticks to the next point, value}; 50 ticks are a second at
    // tempo 125.
    Instrument& bass = spec.add_instrument();
    bass.name = "bass";
    bass.samples = {tonal_sample(true, bass_wave(), LoopType::Forward, 15 * kCycle, 52, 128)};
    bass.volume_envelope = envelope({{1, 40}, {6, 64}, {8, 52}, {1, 0}}, 2);
    bass.fadeout = 0x800;

    Instrument& lead_ins = spec.add_instrument();
    lead_ins.name = "lead";
    lead_ins.samples = {tonal_sample(false, lead_wave(), LoopType::Forward, 0, 42, 112)};
    lead_ins.volume_envelope = envelope({{4, 0}, {16, 64}, {25, 50}, {1, 0}}, 2);
    lead_ins.fadeout = 0x300;
    lead_ins.autovib_type = 0;  // sine
    lead_ins.autovib_sweep = 48;
    lead_ins.autovib_depth = 8;
    lead_ins.autovib_rate = 24;

    Instrument& pad = spec.add_instrument();
    pad.name = "pad";
    pad.samples = {tonal_sample(true, pad_wave(), LoopType::Bidirectional, 2048, 38, 128)};
    pad.volume_envelope = envelope({{30, 0}, {50, 64}, {60, 48}, {1, 0}}, 2);
    // A slow stereo drift, looping from its third point back to the first.
    pad.panning_envelope = envelope({{50, 20}, {50, 44}, {2, 20}, {1, 20}}, 0xFF, 0, 2);
    pad.fadeout = 0x100;

    Instrument& pluck = spec.add_instrument();
    pluck.name = "pluck";
    pluck.samples = {tonal_sample(false, pluck_wave(), LoopType::Forward, 23 * kCycle, 30, 150)};
    pluck.volume_envelope = envelope({{2, 64}, {12, 30}, {30, 6}, {1, 0}});
    pluck.fadeout = 0x800;

    spec.sample_names = {"kick: falling sine", "snare: noise and body", "hat: high-passed noise",
                         "bass: plucked saw", "lead: swept pulse", "pad: detuned saws", "pluck: dulling saw"};
}

// ---------------------------------------------------------------------------
// Pattern writing.

constexpr uint32_t kRowsPerBar = 16;

struct Harmony {
    const char* pad[3];
    const char* bass;
    uint8_t arpeggio;  // semitones above the root: minor 0x37, major 0x47
    const char* arp_root;
};

// Am - F - C - G, voiced so that the pad moves by small steps.
const Harmony kProgression[4] = {
    {{"A-3", "C-4", "E-4"}, "A-2", 0x37, "A-4"},
    {{"A-3", "C-4", "F-4"}, "F-2", 0x47, "F-4"},
    {{"G-3", "C-4", "E-4"}, "C-3", 0x47, "C-5"},
    {{"G-3", "B-3", "D-4"}, "G-2", 0x47, "G-4"},
};

Event& cell(Pattern& p, uint32_t row, uint32_t channel) { return p.at(row, channel); }

void play(Pattern& p, uint32_t row, uint32_t channel, uint8_t n, uint8_t instrument, uint8_t volume = 0) {
    Event& e = cell(p, row, channel);
    e.note = n;
    e.instrument = instrument;
    e.volume = volume;
}

void effect(Pattern& p, uint32_t row, uint32_t channel, uint8_t code, uint8_t param) {
    Event& e = cell(p, row, channel);
    e.effect = code;
    e.param = param;
}

// A melody from 16 tokens per bar: a note name, "..." (nothing) or "^^^"
// (key off). first_bar places it; effects are added by the callers.
void melody(Pattern& p, uint32_t channel, uint8_t instrument, uint32_t first_bar, const char* text) {
    uint32_t row = first_bar * kRowsPerBar;
    for (const char* c = text; *c;) {
        while (*c == ' ') ++c;
        if (!*c) break;
        const std::string token(c, 3);
        c += 3;
        if (token == "^^^") play(p, row, channel, kKeyOffNote, 0);
        else if (token != "...") play(p, row, channel, note(token.c_str()), instrument);
        ++row;
    }
}

// Vibrato over held rows: the first row sets speed and depth, the rest reuse them.
void vibrato(Pattern& p, uint32_t channel, uint32_t from, uint32_t to, uint8_t param) {
    for (uint32_t r = from; r <= to; ++r) effect(p, r, channel, kVibrato, r == from ? param : 0);
}

enum class Drums { Groove, Theme, Finale };

void drum_bar(Pattern& p, uint32_t bar, Drums style) {
    const uint32_t b = bar * kRowsPerBar;
    for (uint32_t r : {0u, 8u, 10u}) play(p, b + r, kKick, note("C-4"), kKickIns);
    if (style == Drums::Finale) play(p, b + 14, kKick, note("C-4"), kKickIns, vol(40));
    for (uint32_t r : {4u, 12u}) play(p, b + r, kSnare, note("C-4"), kSnareIns);
    for (uint32_t r = 0; r < kRowsPerBar; r += 2) {
        const bool open = r == 14;
        play(p, b + r, kHat, note("C-4"), kHatIns, vol(r % 4 == 0 ? 40 : 24));
        if (!open) effect(p, b + r, kHat, kNoteCut, 2);  // closed hat
    }
    if (style != Drums::Groove) {
        // Swung sixteenths on the hat between the eighths, late by two ticks.
        for (uint32_t r : {3u, 11u}) {
            play(p, b + r, kHat, note("C-4"), kHatIns, vol(16));
            effect(p, b + r, kHat, kNoteDelay, 2);
        }
    }
}

void bass_bar(Pattern& p, uint32_t bar, const Harmony& h, bool busy) {
    const uint32_t b = bar * kRowsPerBar;
    const uint8_t root = note(h.bass);
    play(p, b + 0, kBass, root, kBassIns);
    play(p, b + 3, kBass, root, kBassIns, vol(44));
    effect(p, b + 3, kBass, kKeyOff, 3);  // staccato: release after three ticks
    play(p, b + 6, kBass, uint8_t(root + 12), kBassIns);
    play(p, b + 8, kBass, root, kBassIns);
    if (busy) {
        play(p, b + 10, kBass, root, kBassIns, vol(40));
        play(p, b + 11, kBass, kKeyOffNote, 0);
        // Glide up to the fifth with the volume column's tone portamento.
        play(p, b + 12, kBass, uint8_t(root + 7), kBassIns);
        play(p, b + 14, kBass, uint8_t(root + 12), 0, tone_porta(4));
        effect(p, b + 15, kBass, kTonePorta, 0);
    } else {
        play(p, b + 12, kBass, uint8_t(root + 7), kBassIns);
    }
}

// Pad voices on `voices` channels: fresh notes on the first bar, then
// legato glides to the next chord with tone portamento.
void pad_bars(Pattern& p, uint32_t first_bar, uint32_t bars, int voices, uint8_t volume) {
    static const uint32_t channels[3] = {kPadLow, kPadMid, kPadHigh};
    static const uint8_t pans[3] = {3, 12, 7};
    for (uint32_t bar = first_bar; bar < first_bar + bars; ++bar) {
        const Harmony& h = kProgression[bar % 4];
        const uint32_t row = bar * kRowsPerBar;
        for (int v = 0; v < voices; ++v) {
            // A two-voice pad keeps the outer notes.
            const uint8_t n = note(h.pad[voices == 2 && v == 1 ? 2 : v]);
            if (bar == first_bar) {
                play(p, row, channels[v], n, kPadIns, vol(volume));
                effect(p, row, channels[v], kSetPanning, uint8_t(pans[v] * 17));
            } else {
                play(p, row, channels[v], n, 0);
                effect(p, row, channels[v], kTonePorta, 0x18);
                for (uint32_t r = 1; r < 4; ++r) effect(p, row + r, channels[v], kTonePorta, 0);
            }
        }
    }
}

void arp_bars(Pattern& p, uint32_t first_bar, uint32_t bars) {
    for (uint32_t bar = first_bar; bar < first_bar + bars; ++bar) {
        const Harmony& h = kProgression[bar % 4];
        const uint32_t b = bar * kRowsPerBar;
        for (uint32_t r = 0; r < kRowsPerBar; ++r) {
            if (r % 6 == 0 || r == 14) play(p, b + r, kArp, note(h.arp_root), kPluckIns);
            effect(p, b + r, kArp, kArpeggio, h.arpeggio);
        }
    }
}

void tempo(Pattern& p, uint8_t speed, uint8_t bpm) {
    effect(p, 0, kHat, kSpeedTempo, speed);
    effect(p, 0, kKick, kSpeedTempo, bpm);
}

// Intro: the pad swells in under a rising global volume, hats join, and a
// snare roll with rising volume leads into the groove.
Pattern intro() {
    Pattern p(64, kChannels);
    tempo(p, 6, 125);
    effect(p, 0, kBass, kSyncS, 1);
    effect(p, 0, kLead, kGlobalVolume, 16);
    for (uint32_t r = 1; r <= 10; ++r) effect(p, r, kLead, kGlobalSlide, r == 1 ? 0x10 : 0);
    pad_bars(p, 0, 4, 3, 48);
    effect(p, 1, kPadMid, kExtraFinePorta, 0x22);  // a hair flat: a slow chorus against the others
    for (uint32_t r = 32; r < 56; r += 4) play(p, r, kHat, note("C-4"), kHatIns, vol(uint8_t(8 + (r - 32))));
    play(p, 48, kBass, note("G-2"), kBassIns, vol(32));
    for (uint32_t r = 49; r < 56; ++r) cell(p, r, kBass).volume = vol_slide_up(2);
    // The roll: retrigger every 3, then 2 ticks, growing louder.
    for (uint32_t r = 56; r < 64; ++r) {
        play(p, r, kSnare, note("C-4"), kSnareIns, vol(uint8_t(20 + 5 * (r - 56))));
        effect(p, r, kSnare, kRetrigger, r < 60 ? 3 : 2);
    }
    play(p, 62, kKick, note("C-4"), kKickIns);
    effect(p, 62, kKick, kSampleOffset, 0x04);  // a softer hit, without the click
    return p;
}

// Groove: drums, bass and the full pad.
Pattern groove() {
    Pattern p(64, kChannels);
    for (uint32_t bar = 0; bar < 4; ++bar) {
        drum_bar(p, bar, Drums::Groove);
        bass_bar(p, bar, kProgression[bar], bar % 2 == 1);
    }
    tempo(p, 6, 125);
    effect(p, 0, kBass, kSyncW, 2);
    pad_bars(p, 0, 4, 3, 40);
    // Fill: snares on every row of the last beat, then a portamento riser.
    for (uint32_t r = 60; r < 64; ++r) play(p, r, kSnare, note("C-4"), kSnareIns, vol(uint8_t(28 + 8 * (r - 60))));
    effect(p, 63, kSnare, kRetrigger, 3);
    effect(p, 63, kBass, kPortaUp, 0x08);
    return p;
}

const char* const kThemeMelody =
    "E-5 ... ... ... ... ... D-5 ... C-5 ... ... ... D-5 ... E-5 ... "
    "F-5 ... ... ... E-5 ... ... ... C-5 ... ... ... A-4 ... ... ... "
    "G-4 ... ... ... C-5 ... ... ... E-5 ... ... ... G-5 ... E-5 ... "
    "D-5 ... ... ... ... ... ... ... B-4 ... ... ... D-5 ... ... ^^^ ";

// Theme: the lead melody with vibrato over drums, bass, two pad voices and
// the arpeggio.
Pattern theme() {
    Pattern p(64, kChannels);
    for (uint32_t bar = 0; bar < 4; ++bar) {
        drum_bar(p, bar, Drums::Theme);
        bass_bar(p, bar, kProgression[bar], true);
    }
    tempo(p, 6, 125);
    effect(p, 0, kBass, kSyncEF, 3);
    pad_bars(p, 0, 4, 2, 32);
    arp_bars(p, 0, 4);
    melody(p, kLead, kLeadIns, 0, kThemeMelody);
    effect(p, 0, kLead, kVibratoWave, 0);
    vibrato(p, kLead, 2, 5, 0x42);
    vibrato(p, kLead, 17, 23, 0x32);
    vibrato(p, kLead, 50, 62, 0x53);
    cell(p, 45, kLead).volume = vibrato_depth(3);  // the column's vibrato on the high G
    cell(p, 46, kLead).volume = vibrato_depth(0);
    // The lead leans left and drifts back during the second bar.
    effect(p, 24, kLead, kPanningSlide, 0x40);
    for (uint32_t r = 25; r < 30; ++r) effect(p, r, kLead, kPanningSlide, 0);
    effect(p, 30, kLead, kSetPanning, 112);
    return p;
}

const char* const kVariationMelody =
    "A-5 ... ... ... G-5 ... E-5 ... ... ... D-5 ... E-5 ... ... ... "
    "C-5 ... ... ... ... ... A-4 ... C-5 ... F-5 ... E-5 ... ... ... "
    "E-5 ... G-5 ... ... ... E-5 ... C-5 ... ... ... D-5 ... E-5 ... "
    "D-5 ... ... ... B-4 ... G-4 ^^^ ";

// Variation: the lead slides between notes (tone portamento), bends with
// fine portamentos, and a multi-retriggered snare roll ends the pattern,
// which a pattern break cuts to three and a half bars.
Pattern variation() {
    Pattern p(64, kChannels);
    for (uint32_t bar = 0; bar < 3; ++bar) {
        drum_bar(p, bar, bar == 2 ? Drums::Theme : Drums::Groove);
        bass_bar(p, bar, kProgression[bar], bar != 1);
    }
    tempo(p, 6, 125);
    effect(p, 0, kBass, kSyncS, 4);
    pad_bars(p, 0, 4, 3, 36);
    melody(p, kLead, kLeadIns, 0, kVariationMelody);
    // Slides: E-5 and E-5 arrive by tone portamento instead of a new attack.
    for (uint32_t r : {6u, 12u, 38u}) {
        cell(p, r, kLead).instrument = 0;
        effect(p, r, kLead, kTonePorta, 0x20);
        effect(p, r + 1, kLead, kTonePorta, 0);
    }
    vibrato(p, kLead, 8, 11, 0x43);
    effect(p, 17, kLead, kFinePortaDown, 4);  // a small bend down and back
    effect(p, 20, kLead, kFinePortaUp, 4);
    cell(p, 26, kLead).volume = fine_vol_up(4);
    cell(p, 28, kLead).volume = fine_vol_down(8);
    // The shortened last bar: kick and bass, and the rising roll.
    play(p, 48, kKick, note("C-4"), kKickIns);
    play(p, 48, kBass, note("G-2"), kBassIns);
    play(p, 52, kBass, note("D-3"), kBassIns);
    play(p, 48, kSnare, note("C-4"), kSnareIns, vol(16));
    effect(p, 48, kSnare, kMultiRetrigger, 0xA2);  // every third tick, two louder
    for (uint32_t r = 49; r < 56; ++r) effect(p, r, kSnare, kMultiRetrigger, 0);
    effect(p, 55, kKick, kPatternBreak, 0x00);
    return p;
}

// Breakdown: slower speed and tempo; pad with tremolo, the lead panning
// across, its first half played twice by a pattern loop; the last row is
// held by a pattern delay while the bass dives.
Pattern breakdown() {
    Pattern p(32, kChannels);
    effect(p, 0, kHat, kSpeedTempo, 8);
    effect(p, 0, kKick, kSpeedTempo, 112);
    play(p, 0, kKick, note("C-4"), kKickIns);
    effect(p, 0, kBass, kSyncS, 5);
    effect(p, 0, kSnare, kPatternLoop, 0);
    effect(p, 15, kSnare, kPatternLoop, 1);
    static const uint32_t channels[3] = {kPadLow, kPadMid, kPadHigh};
    for (uint32_t half = 0; half < 4; ++half) {
        const Harmony& h = kProgression[half];
        const uint32_t row = half * 8;
        for (int v = 0; v < 3; ++v) {
            play(p, row, channels[v], note(h.pad[v]), kPadIns, vol(40));
            effect(p, row, channels[v], kTremolo, 0x43);
            for (uint32_t r = row + 1; r < row + 8; ++r) effect(p, r, channels[v], kTremolo, 0);
        }
        play(p, row, kBass, note(h.bass), kBassIns, vol(36));
    }
    cell(p, 4, kPadHigh).volume = pan_slide_right(2);
    cell(p, 12, kPadHigh).volume = pan_slide_left(2);
    // The lead: a call with a late (delayed) answer.
    play(p, 2, kLead, note("E-5"), kLeadIns, vol(36));
    effect(p, 2, kLead, kPanningSlide, 0x08);  // toward the right
    for (uint32_t r = 3; r < 8; ++r) effect(p, r, kLead, kPanningSlide, 0);
    play(p, 10, kLead, note("C-5"), kLeadIns, vol(36));
    effect(p, 10, kLead, kNoteDelay, 4);
    effect(p, 11, kLead, kVolumeSlide, 0x01);  // an echo fading out
    for (uint32_t r = 12; r < 16; ++r) effect(p, r, kLead, kVolumeSlide, 0);
    play(p, 18, kLead, note("G-5"), kLeadIns, vol(40));
    effect(p, 18, kLead, kSetVolume, 44);
    play(p, 26, kLead, note("D-5"), kLeadIns);
    play(p, 29, kLead, kKeyOffNote, 0);
    // Release the pad on the last chord and dive the bass into the theme.
    for (uint32_t c : channels) play(p, 30, c, kKeyOffNote, 0);
    effect(p, 28, kBass, kPortaDown, 0x04);
    for (uint32_t r = 29; r < 32; ++r) effect(p, r, kBass, kPortaDown, 0);
    effect(p, 31, kKick, kPatternDelay, 1);
    play(p, 31, kSnare, note("C-4"), kSnareIns, vol(30));
    effect(p, 31, kSnare, kRetrigger, 4);
    return p;
}

// Finale: faster, with the theme an octave down on the pluck, the drums
// pushing and a position jump back to the groove.
Pattern finale() {
    Pattern p(64, kChannels);
    for (uint32_t bar = 0; bar < 4; ++bar) {
        drum_bar(p, bar, Drums::Finale);
        bass_bar(p, bar, kProgression[bar], true);
    }
    tempo(p, 6, 130);
    effect(p, 0, kBass, kSyncS, 6);
    pad_bars(p, 0, 4, 2, 34);
    arp_bars(p, 0, 4);
    melody(p, kLead, kLeadIns, 0, kThemeMelody);
    vibrato(p, kLead, 50, 62, 0x53);
    for (uint32_t r : {8u, 24u}) cell(p, r, kLead).volume = vol(48);
    // Volume-column slides on the lead's long notes.
    for (uint32_t r = 9; r < 12; ++r) cell(p, r, kLead).volume = vol_slide_down(1);
    for (uint32_t r = 25; r < 28; ++r) cell(p, r, kLead).volume = vol_slide_up(1);
    cell(p, 33, kLead).volume = pan(4);
    cell(p, 40, kLead).volume = pan(9);
    // The last beat: a falling tom-like kick run, then back to the groove.
    for (uint32_t r = 60; r < 64; ++r) {
        play(p, r, kKick, note(r % 2 == 0 ? "G-4" : "D-4"), kKickIns, vol(uint8_t(40 + 6 * (r - 60))));
    }
    effect(p, 63, kKick, kPositionJump, 1);
    return p;
}

}  // namespace

ModuleSpec demo_song_spec() {
    ModuleSpec spec;
    spec.channels = kChannels;
    spec.speed = 6;
    spec.tempo = 125;
    spec.linear = true;
    spec.delta = true;
    spec.pad_to_upload_unit = true;
    // From one octave below note 1 up to a pitch 128 times the base rate:
    // even with 32 voices the card's 16-bit frequency value holds it.
    spec.period_min = -21504;
    spec.period_max = 0x3000 + 3072;
    spec.initial_panning = {128, 140, 176, 128, 112, 64, 192, 150};
    spec.patterns = {intro(), groove(), theme(), variation(), breakdown(), finale()};
    spec.orders = {0, 1, 2, 3, 4, 2, 5};
    spec.restart_order = 1;
    spec.song_name = "Quiet Engine";
    add_instruments(spec);
    return spec;
}

std::vector<uint8_t> demo_song() { return build_module(demo_song_spec()); }

}  // namespace vek::format
