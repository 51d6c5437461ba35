// The card's reset, and what player_start and player_stop do on the card.
#include "gf1_fixture.h"

namespace vek::gf1::testing {
namespace {

// The reset as a list of register operations, for the given count.
Expect reset_ops(uint8_t active_voices_value) {
    Expect e;
    e.w8(kRegReset, 0).delay().delay().w8(kRegReset, 1).delay().delay().w8(kRegActiveVoices, active_voices_value);
    for (uint8_t v = 0; v < 32; ++v) {
        e.select(v)
            .w16(kRegCurrentVolume, 0)
            .w8_twice(kRegVoiceControl, 3)
            .w8_twice(kRegVolumeControl, 3)
            .w8(kRegRampRate, 0x3F)
            .delay();
    }
    e.w8(kRegReset, 7).select(0).mix(8);
    return e;
}

struct ResetCase {
    uint32_t requested;
    uint32_t active_voices;
    uint8_t register_value;
};

class ResetTest : public Gf1Test, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetTest, ResetWritesEveryVoiceAndTheVoiceCount) {
    const ResetCase c = GetParam();
    load(song(4));
    gf1_reset(engine, c.requested);
    EXPECT_EQ(ops(), reset_ops(c.register_value).ops);
    EXPECT_EQ(engine.state().active_voices, c.active_voices);
    EXPECT_EQ(card.active_voices(), c.active_voices);
}

std::vector<ResetCase> reset_cases() {
    std::vector<ResetCase> cases;
    for (uint32_t n = 0; n <= 13; ++n) cases.push_back({n, 14, 0xCD});
    cases.push_back({14, 14, 0xCD});
    cases.push_back({20, 20, 0xD3});
    cases.push_back({32, 32, 0xDF});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Voices, ResetTest, ::testing::ValuesIn(reset_cases()));

using CardReset = Gf1Test;

// Every voice is left stopped and silent, without a ramp, at the fast rate,
// whatever it was doing; the chip runs with its output on.
TEST_F(CardReset, EveryVoiceEndsStoppedAndSilent) {
    load(song(4));
    for (uint8_t v = 0; v < 32; ++v) {
        card_write16(v, kRegCurrentVolume, 0xC000);
        card_write8(v, kRegVoiceControl, 0x08);
        card_write8(v, kRegVolumeControl, 0x00);
        card_write8(v, kRegRampRate, 0x01);
    }
    card_write8(0, kRegReset, 0);
    gf1_reset(engine, 4);
    for (uint8_t v = 0; v < 32; ++v) {
        EXPECT_EQ(card_read8(v, 0x80) & 0x03, 0x03) << int(v);
        EXPECT_EQ(card_read16(v, kRegCurrentVolumeRead), 0) << int(v);
        EXPECT_EQ(card_read8(v, kRegVolumeControlRead) & 0x03, 0x03) << int(v);
        EXPECT_EQ(card_read8(v, 0x86), 0x3F) << int(v);
    }
    EXPECT_EQ(card_read8(0, kRegReset), 0x07);
}

// A song with 4 channels makes the card mix 14 voices; the line input goes
// off on start and back on at the stop.
TEST_F(CardReset, StartAndStopResetTheCard) {
    load(song(4));
    gf1_start(engine);
    Expect start = reset_ops(0xCD);
    start.select(0).mix(9);
    EXPECT_EQ(ops(), start.ops);
    EXPECT_EQ(engine.state().active_voices, 14u);

    load(song(32));
    gf1_start(engine);
    EXPECT_EQ(engine.state().active_voices, 32u);
    recorder.clear();
    gf1_stop(engine);
    EXPECT_EQ(ops(), reset_ops(0xCD).ops);
    EXPECT_EQ(engine.state().active_voices, 14u);
}

// Without a card, starting and stopping the player touch no port where a
// card could be, and the voice count stays as the load left it.
TEST_F(CardReset, NoCardMeansNoPortAccess) {
    RecordingPort everywhere;
    const machine::PortBus::Handle all = everywhere.attach(machine.ports(), 0x200, 0x200);
    load(song(4), 0);
    engine.player_start(0);
    engine.player_stop();
    gf1_start(engine);
    gf1_stop(engine);
    gf1_voice_update(engine);
    gf1_upload_samples(engine, buffer, 1024);
    EXPECT_TRUE(everywhere.accesses().empty()) << everywhere.accesses().front();
    EXPECT_EQ(engine.state().active_voices, 0u);
}

}  // namespace
}  // namespace vek::gf1::testing
