// The demo song is a valid file that keeps within the card's limits and
// uses the features it is meant to show.
#include "format/demo_song.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>

#include "player/tick_run.h"
#include "driver/virtual_pc.h"
#include "engine/engine.h"
#include "engine/state_block.h"
#include "format/binary_io.h"
#include "format/vek_check.h"

namespace vek::format {
namespace {

TEST(DemoSong, PassesTheCheckerWithoutWarnings) {
    const CheckReport report = check_module(demo_song());
    EXPECT_TRUE(report.errors.empty()) << report.errors.front();
    EXPECT_TRUE(report.warnings.empty()) << report.warnings.front();
}

TEST(DemoSong, LoopsWithLinearPitchAndDeltaCodedSamples) {
    const std::vector<uint8_t> f = demo_song();
    using engine::ModuleHeader;
    const uint8_t flags = read_u8(f, offsetof(ModuleHeader, flags));
    EXPECT_EQ(engine::kFlagLinear | engine::kFlagDelta, flags);
    EXPECT_GE(read_u32le(f, offsetof(ModuleHeader, channel_count)), 6u);
    EXPECT_GT(read_u32le(f, offsetof(ModuleHeader, restart_order)), 0u);  // the intro is not repeated
    const ModuleSpec spec = demo_song_spec();
    bool eight = false, sixteen = false;
    for (const Instrument& ins : spec.instruments)
        for (const Sample& s : ins.samples) (s.sixteen_bit ? sixteen : eight) = true;
    EXPECT_TRUE(eight && sixteen);
    EXPECT_TRUE(read_names_trailer(f));
}

// The card's frequency value is 16 bits: the fastest pitch the limits let a
// channel reach must fit it with 32 voices, and the limits must hold every
// note the song plays.
TEST(DemoSong, PeriodLimitsKeepTheCardFrequencyInRange) {
    const ModuleSpec spec = demo_song_spec();
    const uint64_t fastest = uint64_t(engine::Engine::pitch_to_factor(spec.period_min)) * 32 / 494;
    EXPECT_LE(fastest, 0xFFFFu);
    EXPECT_LT(spec.period_max, 0x8000);  // pitch values are taken as 16 bits
    for (const Pattern& p : spec.patterns)
        for (const auto& row : p.cells)
            for (size_t ch = 0; ch < row.size(); ++ch) {
                if (!row[ch] || row[ch]->note == 0 || row[ch]->note > 96) continue;
                for (const Instrument& ins : spec.instruments) {
                    const int32_t period = 0x3000 - ((row[ch]->note - 1) * 256 + ins.samples[0].relative_pitch);
                    // Room for arpeggio (+7 semitones) and vibrato above the note.
                    EXPECT_GT(period - 7 * 256 - 256, spec.period_min);
                    EXPECT_LT(period + 256, spec.period_max);
                }
            }
}

TEST(DemoSong, UsesMuchOfTheEffectSet) {
    const ModuleSpec spec = demo_song_spec();
    std::set<uint8_t> effects, volume_commands;
    bool key_off_note = false;
    for (const Pattern& p : spec.patterns)
        for (const auto& row : p.cells)
            for (const auto& e : row) {
                if (!e) continue;
                if (e->effect != 0 || e->param != 0) effects.insert(e->effect);
                if (e->volume != 0) volume_commands.insert(uint8_t(e->volume >> 4));
                key_off_note |= e->note == 97;
            }
    // Arpeggio, portamentos, tone portamento, vibrato, tremolo, set panning,
    // sample offset, volume slide, jump, set volume, break, speed/tempo,
    // global volume and slide, key off, panning slide, multi retrigger, the
    // three sync commands, fine portamentos, vibrato waveform, pattern loop,
    // retrigger, note cut, note delay, pattern delay.
    for (uint8_t code : {0x00, 0x01, 0x02, 0x03, 0x04, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0F, 0x10,
                         0x11, 0x14, 0x19, 0x1B, 0x1C, 0x20, 0x21, 0x25, 0x26, 0x28, 0x2A, 0x2D, 0x30, 0x31,
                         0x32, 0x33})
        EXPECT_TRUE(effects.count(code)) << "effect " << int(code);
    // Set volume (any of 1-5), slides, fine slides, vibrato depth, panning,
    // panning slides and tone portamento.
    EXPECT_TRUE(volume_commands.count(1) || volume_commands.count(2) || volume_commands.count(3) ||
                volume_commands.count(4) || volume_commands.count(5));
    for (uint8_t command : {6, 7, 8, 9, 11, 12, 13, 14, 15})
        EXPECT_TRUE(volume_commands.count(command)) << "volume command " << int(command);
    EXPECT_TRUE(key_off_note);

    bool sustain = false, panning_envelope = false, fadeout = false, autovib = false;
    for (const Instrument& ins : spec.instruments) {
        sustain |= ins.volume_envelope.sustain != 0xFF;
        panning_envelope |= ins.panning_envelope.points.size() > 1;
        fadeout |= ins.fadeout != 0;
        autovib |= ins.autovib_depth != 0;
    }
    EXPECT_TRUE(sustain && panning_envelope && fadeout && autovib);
}

// Played silently on the virtual PC: the sections follow in order with their
// sync values, the whole takes 30 to 60 seconds, and the finale's jump goes
// back to the groove.
TEST(DemoSong, PlaysItsSectionsAndLoopsToTheGroove) {
    driver::VirtualPcConfig config;
    config.environment = {};
    driver::VirtualPc pc(config);
    player::StartOptions options;
    options.no_card = true;
    std::vector<uint32_t> orders, syncs;
    double loop_time = 0;
    const std::vector<uint8_t> song = demo_song();
    player::run_ticks(pc, song, options, [&](const player::TickEvent& event, const engine::StateBlock& s) {
        const uint32_t order = s.order;  // a copy: the packed field is not aligned
        if (orders.empty() || orders.back() != order) {
            orders.push_back(order);
            syncs.push_back(s.sync_value);
            loop_time = double(event.time) / engine::kCountsPerSecond;
        }
        return orders.size() < 8 && event.index < 100000;
    });
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 1}), orders);
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 5, 3, 6, 2}), syncs);
    EXPECT_GT(loop_time, 30.0);
    EXPECT_LT(loop_time, 60.0);
}

}  // namespace
}  // namespace vek::format
