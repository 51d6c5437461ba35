// The register operations at the port level: which port, what width, in
// what order.
#include <functional>

#include "gf1_fixture.h"

namespace vek::gf1::testing {
namespace {

using A = PortAccess;

// The delay as the recorder sees it: seven byte reads of the memory port. The expected value 0
// holds only because the test first puts 0 in the card memory byte being read.
std::vector<A> delay_reads() { return std::vector<A>(7, A::in8(kPort + 0x107, 0)); }

// Joins the lists in argument order, so a delay can stand between the writes before it and the
// repeated write after it.
std::vector<A> concat(std::initializer_list<std::vector<A>> parts) {
    std::vector<A> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One routine call and the complete port traffic it must cause. The name becomes part of the
// test's name, so it has to be unique and made of letters, digits and underscores.
struct PrimitiveCase {
    const char* name;
    std::function<void(Engine&)> call;
    std::vector<A> expected;
};

// Each case gets a newly built machine, engine and card, so register state does not carry over
// from one case to the next.
class RegisterOperationTest : public Gf1Test, public ::testing::WithParamInterface<PrimitiveCase> {};

TEST_P(RegisterOperationTest, PortAccessesInOrderAndWidth) {
    load(song(4));
    // Card memory byte 0 reads 0 in the delay, whatever the upload left there.
    card_write16(0, kRegDramAddressLow, 0);
    // This also leaves voice 0 selected, so the read cases, which select no voice themselves, read
    // voice 0's registers.
    card_write8(0, kRegDramAddressHigh, 0);
    machine.out8(kPort + 0x107, 0);
    // The set-up above went through the recorded ports too and would otherwise precede the
    // expected accesses.
    recorder.clear();
    GetParam().call(engine);
    EXPECT_EQ(recorder.accesses(), GetParam().expected);
}

// In the address cases, 0x12345 is split in two: bits 7 to 19 give 0x0246 for the first register,
// and the low bits shifted left by 9 give 0x8A00 for the next one.
INSTANTIATE_TEST_SUITE_P(
    Primitives, RegisterOperationTest,
    ::testing::Values(
        PrimitiveCase{"out", [](Engine& e) { gf1_out(e, 0x000, 9); }, {A::out8(kPort, 9)}},
        PrimitiveCase{"select_voice", [](Engine& e) { gf1_select_voice(e, 31); }, {A::out8(kPort + 0x102, 31)}},
        PrimitiveCase{"write8", [](Engine& e) { gf1_write8(e, 0x0C, 7); },
                      {A::out8(kPort + 0x103, 0x0C), A::out8(kPort + 0x105, 7)}},
        PrimitiveCase{"write8_twice", [](Engine& e) { gf1_write8_twice(e, 0x00, 3); },
                      concat({{A::out8(kPort + 0x103, 0x00), A::out8(kPort + 0x105, 3)},
                              delay_reads(),
                              {A::out8(kPort + 0x105, 3)}})},
        PrimitiveCase{"write16", [](Engine& e) { gf1_write16(e, 0x01, 0xBEEF); },
                      {A::out8(kPort + 0x103, 0x01), A::out16(kPort + 0x104, 0xBEEF)}},
        PrimitiveCase{"read8", [](Engine& e) { (void)gf1_read8(e, 0x80); },
                      {A::out8(kPort + 0x103, 0x80), A::in8(kPort + 0x105, 0x03)}},
        PrimitiveCase{"read16", [](Engine& e) { (void)gf1_read16(e, 0x89); },
                      {A::out8(kPort + 0x103, 0x89), A::in16(kPort + 0x104, 0)}},
        PrimitiveCase{"delay", [](Engine& e) { gf1_delay(e); }, delay_reads()},
        PrimitiveCase{"write_address", [](Engine& e) { gf1_write_address(e, 0x0A, 0x12345); },
                      {A::out8(kPort + 0x103, 0x0A), A::out16(kPort + 0x104, 0x0246), A::out8(kPort + 0x103, 0x0B),
                       A::out16(kPort + 0x104, 0x8A00)}},
        // Address bits above 19 do not reach the card.
        PrimitiveCase{"write_address_high_bits", [](Engine& e) { gf1_write_address(e, 0x02, 0xFFF12345); },
                      {A::out8(kPort + 0x103, 0x02), A::out16(kPort + 0x104, 0x0246), A::out8(kPort + 0x103, 0x03),
                       A::out16(kPort + 0x104, 0x8A00)}},
        PrimitiveCase{"ramp_down", [](Engine& e) { gf1_ramp_down(e); },
                      concat({{A::out8(kPort + 0x103, 0x07), A::out8(kPort + 0x105, 0x04), A::out8(kPort + 0x103, 0x08),
                               A::out8(kPort + 0x105, 0xFC), A::out8(kPort + 0x103, 0x0D),
                               A::out8(kPort + 0x105, 0x40)},
                              delay_reads(),
                              {A::out8(kPort + 0x105, 0x40)}})}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vek::gf1::testing
