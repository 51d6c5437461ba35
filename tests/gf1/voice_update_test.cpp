// The per-tick voice update: stops first, then the wait for every ramp,
// then starts and values, channel by channel; and the volume ramps.
#include "gf1_fixture.h"

namespace vek::gf1::testing {
namespace {

using Kind = Op::Kind;

constexpr uint8_t kLoopMode = 0x08;

class VoiceUpdateTest : public Gf1Test {
  public:
    void SetUp() override {
        load(song(2));
        gf1_start(engine);
        // Every channel starts as player_start leaves it.
        for (uint32_t c = 0; c < 32; ++c) {
            channel(c) = engine::ChannelRecord{};
            channel(c).start_offset = engine::kNoStartOffset;
        }
        recorder.clear();
    }

    // A channel with a sample assigned and the values of a tick.
    void assign(uint32_t c, uint32_t start, uint32_t loop, uint32_t end) {
        engine::ChannelRecord& ch = channel(c);
        ch.voice_on = 1;
        ch.sample_start = start;
        ch.loop_start = loop;
        ch.sample_end = end;
        ch.voice_mode = kLoopMode;
        ch.gus_frequency = 194;
        ch.gus_volume = 0xD000;
        ch.gus_pan = 8;
    }
    void new_note(uint32_t c, uint32_t offset = 0) {
        channel(c).stop_request = 1;
        channel(c).start_request = 1;
        channel(c).start_offset = offset;
    }

    // The operations of the third pass: from the last select of voice 0.
    std::vector<Op> third_pass() const {
        const std::vector<Op> all = ops();
        size_t from = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].kind == Kind::Select && all[i].value == 0) from = i;
        }
        return std::vector<Op>(all.begin() + std::ptrdiff_t(from), all.end());
    }
    void update_twice() {
        gf1_voice_update(engine);
        recorder.clear();
        gf1_voice_update(engine);
    }
};

// A new note: the voice is stopped and faded in the first pass; once every
// ramp has ended, loop start, end and position are written, the voice
// starts with the direction the card reports, and gets pan, frequency and
// a ramp to its volume.
TEST_F(VoiceUpdateTest, NewNoteStopsWaitsAndStarts) {
    assign(0, 0x100, 0x120, 0x140);
    new_note(0);
    gf1_voice_update(engine);

    Expect e;
    e.select(0).w8_twice(kRegVoiceControl, kLoopMode | 3).ramp_down();
    e.select(0).select(1);  // the wait
    e.select(0)
        .address(kRegLoopStartHigh, 0x120)
        .address(kRegEndHigh, 0x140)
        .address(kRegPositionHigh, 0x100)
        .w8(kRegVoiceControl, kLoopMode)
        .w8(kRegPan, 8)
        .w16(kRegFrequency, 194)
        // From 0x0400, where the stop's fade left it, up to 0xD000.
        .w8(kRegRampStart, 0x10)
        .w8(kRegRampEnd, 0xD0)
        .w8_twice(kRegVolumeControl, 0x00);
    e.select(1).ramp_down();
    EXPECT_EQ(writes_of(ops()), e.writes());

    EXPECT_EQ(channel(0).stop_request, 0);
    EXPECT_EQ(channel(0).start_request, 0);
    EXPECT_EQ(channel(0).start_offset, engine::kNoStartOffset);
    EXPECT_EQ(card_read8(0, 0x80) & 0x03, 0) << "the voice plays";
}

// The second pass reads each voice's volume control until its ramp has
// stopped; the card's ramps end in virtual time.
TEST_F(VoiceUpdateTest, WaitPassPollsUntilEveryRampHasStopped) {
    assign(0, 0x100, 0x120, 0x140);
    assign(1, 0x100, 0x120, 0x140);
    card_write16(0, kRegCurrentVolume, 0xF000);
    card_write16(1, kRegCurrentVolume, 0xF000);
    recorder.clear();
    new_note(0);
    new_note(1);
    const machine::Ticks before = machine.now();
    gf1_voice_update(engine);

    const std::vector<Op> all = ops();
    for (uint8_t voice : {0, 1}) {
        std::vector<uint16_t> polls;
        for (const Op& op : all) {
            if (op.kind == Kind::Read8 && op.reg == kRegVolumeControlRead && op.voice == voice) polls.push_back(op.value);
        }
        ASSERT_FALSE(polls.empty());
        for (size_t i = 0; i + 1 < polls.size(); ++i) EXPECT_EQ(polls[i] & 1, 0) << i;
        EXPECT_EQ(polls.back() & 1, 1);
    }
    // 0xF000 down to 0x0400 takes 60 frames of 14 voices.
    EXPECT_GE(machine.now() - before, 60u * 16 * 14 * machine::kTimerInputHz / 9878400);
}

struct OffsetCase {
    uint32_t offset;
    uint32_t position;
};

class StartOffsetTest : public VoiceUpdateTest, public ::testing::WithParamInterface<OffsetCase> {};

// An offset that reaches or passes the end starts on the last position; the
// sum is taken in 32 bits.
TEST_P(StartOffsetTest, PositionIsStartPlusOffsetWithinTheSample) {
    assign(0, 0x1000, 0x1000, 0x1400);
    new_note(0, GetParam().offset);
    gf1_voice_update(engine);
    const std::vector<Op> w = writes_of(third_pass());
    const Expect e = Expect().select(0).address(kRegLoopStartHigh, 0x1000).address(kRegEndHigh, 0x1400)
                         .address(kRegPositionHigh, GetParam().position);
    ASSERT_GE(w.size(), 7u);
    EXPECT_EQ(std::vector<Op>(w.begin(), w.begin() + 7), e.writes());
}

INSTANTIATE_TEST_SUITE_P(Offsets, StartOffsetTest,
                         ::testing::Values(OffsetCase{0, 0x1000}, OffsetCase{0x200, 0x1200}, OffsetCase{0x3FF, 0x13FF},
                                           OffsetCase{0x400, 0x13FF}, OffsetCase{0x10000, 0x13FF},
                                           OffsetCase{0xFFFFF000, 0x0}));

// A retrigger (offset without start request) restarts between the earlier
// loop and end addresses, keeping the direction bit the card reports.
TEST_F(VoiceUpdateTest, RestartKeepsTheReportedDirection) {
    assign(0, 0x100, 0x120, 0x140);
    card_write8(0, kRegVoiceControl, 0x40 | kLoopMode);  // playing backwards
    recorder.clear();
    channel(0).start_offset = 0;
    gf1_voice_update(engine);
    const Expect e = Expect().select(0).address(kRegPositionHigh, 0x100).w8(kRegVoiceControl, 0x40 | kLoopMode);
    const std::vector<Op> w = writes_of(third_pass());
    ASSERT_GE(w.size(), 4u);
    EXPECT_EQ(std::vector<Op>(w.begin(), w.begin() + 4), e.writes());
}

// A channel without a sample is faded on every update, gets no values, and
// keeps its stop request; its start requests are consumed all the same.
TEST_F(VoiceUpdateTest, ChannelWithoutSampleIsOnlyFaded) {
    channel(1).stop_request = 1;
    channel(1).start_request = 1;
    channel(1).start_offset = 0;
    channel(1).gus_frequency = 500;
    update_twice();
    const Expect e = Expect().select(0).select(1).select(0).ramp_down().select(1).ramp_down();
    EXPECT_EQ(writes_of(ops()), e.writes());
    EXPECT_EQ(channel(1).stop_request, 1);
    EXPECT_EQ(channel(1).start_request, 0);
    EXPECT_EQ(channel(1).start_offset, engine::kNoStartOffset);
}

// A stop without a start: stopped and faded in the first pass, then, read
// back as stopped, faded again and given no values.
TEST_F(VoiceUpdateTest, StopWithoutStartFadesTwice) {
    assign(0, 0x100, 0x120, 0x140);
    channel(0).stop_request = 1;
    gf1_voice_update(engine);
    Expect e;
    e.select(0).w8_twice(kRegVoiceControl, kLoopMode | 3).ramp_down();
    e.select(0).select(1);
    e.select(0).ramp_down().select(1).ramp_down();
    EXPECT_EQ(writes_of(ops()), e.writes());
    EXPECT_EQ(channel(0).stop_request, 0);
}

// A playing channel gets its pan, frequency and volume on every update; a
// voice that has reached the end of a sample without a loop is faded.
TEST_F(VoiceUpdateTest, PlayingChannelGetsItsValuesUntilItsSampleEnds) {
    assign(0, 0x100, 0x100, 0x500);
    channel(0).voice_mode = 0;  // no loop: ends after 1024 samples, about 0.12 s
    new_note(0);
    gf1_voice_update(engine);
    channel(0).gus_volume = 0xD800;  // a small change is written at once
    channel(0).gus_pan = 3;
    recorder.clear();
    gf1_voice_update(engine);
    EXPECT_EQ(writes_of(third_pass()),
              Expect().select(0).w8(kRegPan, 3).w16(kRegFrequency, 194).w16(kRegCurrentVolume, 0xD800)
                  .select(1).ramp_down().writes());

    machine.spend(machine::kTimerInputHz);  // long past the sample's end
    recorder.clear();
    gf1_voice_update(engine);
    EXPECT_EQ(writes_of(third_pass()), Expect().select(0).ramp_down().select(1).ramp_down().writes());
}

struct RampCase {
    uint16_t current, target;
    std::vector<Op> writes;  // the select, then what follows the read of the current volume
};

class RampVolumeTest : public VoiceUpdateTest, public ::testing::WithParamInterface<RampCase> {};

TEST_P(RampVolumeTest, RampOrDirectWriteByTheSizeOfTheChange) {
    const RampCase& c = GetParam();
    card_write16(5, kRegCurrentVolume, c.current);
    recorder.clear();
    gf1_select_voice(engine, 5);
    gf1_ramp_volume(engine, c.target);
    const std::vector<Op> all = ops();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[1], (Op{Kind::Read16, 5, kRegCurrentVolumeRead, c.current}));
    EXPECT_EQ(writes_of(all), c.writes);
}

std::vector<Op> ramp(uint8_t low, uint8_t high, uint8_t direction) {
    Expect e;
    e.select(5);
    e.w8(kRegRampStart, low).w8(kRegRampEnd, high).w8_twice(kRegVolumeControl, direction);
    return e.writes();
}
std::vector<Op> direct(uint16_t v) { return Expect().select(5).w16(kRegCurrentVolume, v).writes(); }

INSTANTIATE_TEST_SUITE_P(Pairs, RampVolumeTest,
                         ::testing::Values(RampCase{0x8000, 0x0000, ramp(0x10, 0x80, 0x40)},
                                           RampCase{0x0000, 0xFFFF, ramp(0x10, 0xFC, 0x00)},
                                           RampCase{0x5000, 0x5800, direct(0x5800)},
                                           RampCase{0x5000, 0x6000, ramp(0x50, 0x60, 0x00)},
                                           RampCase{0x6000, 0x5001, direct(0x5001)},
                                           RampCase{0xEFF0, 0xEFF0, Expect().select(5).writes()}));

TEST_F(VoiceUpdateTest, WithoutCardNothingIsTouched) {
    engine.state().gus_port = 0;
    assign(0, 0x100, 0x120, 0x140);
    new_note(0);
    const engine::ChannelRecord before = channel(0);
    gf1_voice_update(engine);
    EXPECT_TRUE(recorder.accesses().empty());
    EXPECT_EQ(std::memcmp(&before, &channel(0), sizeof before), 0);
}

}  // namespace
}  // namespace vek::gf1::testing
