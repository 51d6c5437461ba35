// The sample upload: blocks of 16 bytes through the card memory port, the
// address's upper bits once per block, interrupts off per block, and the
// marker that skips it.
#include <numeric>

#include "gf1_fixture.h"

namespace vek::gf1::testing {
namespace {

using A = PortAccess;

class UploadTest : public Gf1Test {
  public:
    // Places length bytes (i * 7 + 1) in the machine's memory.
    uint32_t place_block(uint32_t length) {
        const uint32_t address = machine.dos().malloc(length + 16);
        for (uint32_t i = 0; i < length; ++i) machine.mem().w8(address + i, uint8_t(i * 7 + 1));
        return address;
    }
    void clear_card_memory(uint32_t bytes) {
        for (uint32_t a = 0; a < bytes; ++a) {
            card_write16(0, kRegDramAddressLow, uint16_t(a));
            card_write8(0, kRegDramAddressHigh, uint8_t(a >> 16));
            machine.out8(kPort + kDramData, 0xEE);
        }
        card_write8(0, kRegActiveVoices, 0xCD);  // leaves register select off the marker
        recorder.clear();
    }
};

TEST_F(UploadTest, WholeBlocksOfSixteenReachTheCardAndTheTailDoesNot) {
    load(song(1));
    clear_card_memory(112);
    const uint32_t block = place_block(100);
    gf1_upload_samples(engine, block, 100);

    for (uint32_t a = 0; a < 96; ++a) EXPECT_EQ(card.memory()[a], uint8_t(a * 7 + 1)) << a;
    for (uint32_t a = 96; a < 112; ++a) EXPECT_EQ(card.memory()[a], 0xEE) << a;

    // The marker test reads the register select, which shows 0x0E: not the
    // marker, so the upload begins. Then the first block, port by port.
    const std::vector<A>& log = recorder.accesses();
    ASSERT_EQ(log.size(), 1u + 6 * (3 + 2 * 16));
    EXPECT_EQ(log[0], A::in8(kPort + 0x103, 0x0E));
    std::vector<A> first_block = {A::out8(kPort + 0x103, 0x44), A::out8(kPort + 0x105, 0x00),
                                  A::out8(kPort + 0x103, 0x43)};
    for (uint32_t i = 0; i < 16; ++i) {
        first_block.push_back(A::out16(kPort + 0x104, uint16_t(i)));
        first_block.push_back(A::out8(kPort + 0x107, uint8_t(i * 7 + 1)));
    }
    EXPECT_EQ(std::vector<A>(log.begin() + 1, log.begin() + 1 + 35), first_block);
    EXPECT_EQ(log.back(), A::out8(kPort + 0x107, uint8_t(95 * 7 + 1)));
}

TEST_F(UploadTest, UpperAddressBitsChangeAfter4096Blocks) {
    load(song(1));
    const uint32_t length = 0x10010;
    const uint32_t block = place_block(length);
    recorder.clear();
    gf1_upload_samples(engine, block, length);

    std::vector<uint16_t> high_values;
    const std::vector<A>& log = recorder.accesses();
    for (size_t i = 0; i + 1 < log.size(); ++i) {
        if (log[i] == A::out8(kPort + 0x103, 0x44)) high_values.push_back(log[i + 1].value);
    }
    ASSERT_EQ(high_values.size(), 4097u);
    EXPECT_EQ(std::count(high_values.begin(), high_values.end(), 0), 4096);
    EXPECT_EQ(high_values.back(), 1);
    for (uint32_t a : {0x0FFFFu, 0x10000u, 0x1000Fu}) EXPECT_EQ(card.memory()[a], uint8_t(a * 7 + 1)) << a;
}

// A device between the bus and the card that notes the interrupt flag at
// every access.
class FlagProbe : public machine::PortDevice {
  public:
    FlagProbe(machine::Machine& m, machine::PortDevice& inner) : m_(m), inner_(inner) {}
    uint8_t in8(uint16_t p, machine::Ticks now) override { note(); return inner_.in8(p, now); }
    void out8(uint16_t p, uint8_t v, machine::Ticks now) override { note(); inner_.out8(p, v, now); }
    uint16_t in16(uint16_t p, machine::Ticks now) override { note(); return inner_.in16(p, now); }
    void out16(uint16_t p, uint16_t v, machine::Ticks now) override { note(); inner_.out16(p, v, now); }
    int with_interrupts = 0, without = 0;

  private:
    void note() { (m_.interrupts_enabled() ? with_interrupts : without)++; }
    machine::Machine& m_;
    machine::PortDevice& inner_;
};

TEST_F(UploadTest, InterruptsAreOffForEveryBlockAndRestoredAfter) {
    load(song(1));
    const uint32_t block = place_block(64);
    FlagProbe probe(machine, card);
    const machine::PortBus::Handle h = machine.ports().map(kPort + 0x100, 0x10, &probe);
    for (bool enabled : {true, false}) {
        if (enabled) machine.sti(); else machine.cli();
        probe.with_interrupts = probe.without = 0;
        gf1_upload_samples(engine, block, 64);
        EXPECT_EQ(machine.interrupts_enabled(), enabled);
        // Only the marker test's read runs with the caller's flag.
        EXPECT_EQ(probe.without, 4 * 35 + (enabled ? 0 : 1));
        EXPECT_EQ(probe.with_interrupts, enabled ? 1 : 0);
    }
}

struct MarkerCase {
    const char* name;
    uint8_t register_select, voice_select, dram;  // what the three ports read
    size_t reads;                                  // of the marker test
    bool uploads;
};

class MarkerTest : public UploadTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(MarkerTest, UploadIsSkippedOnlyWhenAllThreePortsShowTheMarker) {
    const MarkerCase c = GetParam();
    load(song(1));
    RecordingPort scripted;
    scripted.set_reader([&](uint16_t port, uint8_t) -> uint16_t {
        if (port == kPort + 0x103) return c.register_select;
        if (port == kPort + 0x102) return c.voice_select;
        return c.dram;
    });
    const machine::PortBus::Handle h = scripted.attach(machine.ports(), kPort + 0x100, 0x10);
    gf1_upload_samples(engine, place_block(64), 64);

    const std::vector<A> reads = scripted.reads();
    ASSERT_EQ(reads.size(), c.reads);
    const uint16_t order[] = {kPort + 0x103, kPort + 0x102, kPort + 0x107};
    for (size_t i = 0; i < reads.size(); ++i) EXPECT_EQ(reads[i].port, order[i]);
    EXPECT_EQ(scripted.writes().size(), c.uploads ? 4u * 35 : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Markers, MarkerTest,
    ::testing::Values(MarkerCase{"all_three", kMarkerRegisterSelect, kMarkerVoiceSelect, kMarkerDram, 3, false},
                      MarkerCase{"first_differs", 0x43, kMarkerVoiceSelect, kMarkerDram, 1, true},
                      MarkerCase{"second_differs", kMarkerRegisterSelect, 0, kMarkerDram, 2, true},
                      MarkerCase{"third_differs", kMarkerRegisterSelect, kMarkerVoiceSelect, 0, 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

// 0 to 15 bytes make no block: nothing is written, the marker test is made.
TEST_F(UploadTest, ShortBlockWritesNothing) {
    load(song(1));
    const uint32_t block = place_block(15);
    for (uint32_t length : {0u, 1u, 15u}) {
        recorder.clear();
        gf1_upload_samples(engine, block, length);
        EXPECT_EQ(recorder.writes().size(), 0u) << length;
        EXPECT_EQ(recorder.reads().size(), 1u) << length;
    }
}

// The upload at load time puts the module's sample block at card address 0.
TEST_F(UploadTest, LoadPutsTheSampleBlockAtCardAddressZero) {
    load(song(1));
    const engine::ModuleHeader& h = engine.state().header;
    const uint32_t length = h.sample_bytes_8bit + 2 * h.sample_words_16bit;
    ASSERT_GE(length, 64u);
    const uint8_t* block = machine.mem().at(buffer + engine::kStateBlockSize + h.sample_data_offset, length);
    const uint32_t sent = length & ~15u;
    EXPECT_TRUE(std::equal(block, block + sent, card.memory()));
}

}  // namespace
}  // namespace vek::gf1::testing
