// An upload's run of address and byte pairs, taken by the card at once,
// leaves the card as the single accesses would: memory, address register,
// output frames, while voices play over the bytes, stop, and while frames
// fall due in the middle of a run.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "card/mix_thread.h"
#include "card_rig.h"

namespace vek::card::testing {
using namespace vek::machine;
namespace {

constexpr uint32_t kBlock = 16;

// Uploads `bytes` to card address `at` in blocks of 16, as the engine does:
// the address's upper bits per block, then sixteen pairs of the low bits
// and the byte, either as single accesses or as one run per block.
// `produced` gets the card's frame count after each block: a run claims
// the frames due by its last access, no more and no fewer.
void upload(CardRig& rig, uint32_t at, const std::vector<uint8_t>& bytes, bool as_run,
            std::vector<uint64_t>& produced) {
    for (size_t b = 0; b + kBlock <= bytes.size(); b += kBlock) {
        const uint32_t address = at + uint32_t(b);
        rig.write8(0x44, uint8_t(address >> 16));
        rig.out8(0x103, 0x43);
        if (as_run) {
            rig.card.out_address_data_run(CardRig::kBase + 0x104, uint16_t(address), CardRig::kBase + 0x107,
                                          bytes.data() + b, kBlock, rig.now + 1);
            rig.now += 2 * kBlock;
        } else {
            for (uint32_t i = 0; i < kBlock; ++i) {
                rig.out16(0x104, uint16_t(address + i));
                rig.out8(0x107, bytes[b + i]);
            }
        }
        produced.push_back(rig.card.frames_produced());
    }
}

// A program that uploads while four voices play the bytes being written,
// after they stop, and into memory no voice reads.
std::vector<uint64_t> program(CardRig& rig, bool as_run) {
    std::vector<uint64_t> produced;
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(4096);
    for (uint8_t& b : bytes) b = uint8_t(random());
    rig.set_active_voices(14);
    upload(rig, CardRig::kSampleAt, bytes, as_run, produced);  // nothing plays yet
    for (uint8_t v = 0; v < 4; ++v) {
        rig.select(v);
        rig.start_voice(CardRig::kSampleAt, CardRig::kSampleAt + 3000, CardRig::kSampleAt + 100 * v,
                        uint16_t(400 + 200 * v), 0xC000, uint8_t(4 * v), 0x08);
    }
    for (uint8_t& b : bytes) b = uint8_t(random());
    upload(rig, CardRig::kSampleAt, bytes, as_run, produced);  // over the playing voices
    upload(rig, 0x0FF00, bytes, as_run, produced);  // across a 64 KB boundary, no voice there
    for (uint8_t v = 0; v < 4; ++v) {
        rig.select(v);
        rig.write8(0x00, 0x03);  // stop
    }
    for (uint8_t& b : bytes) b = uint8_t(random());
    upload(rig, CardRig::kSampleAt, bytes, as_run, produced);  // under the stopped voices
    rig.card.flush();
    return produced;
}

TEST(UploadRun, LeavesTheCardAsTheSingleAccessesDo) {
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split ? "mixing split off" : "card mixing itself");
        CardRig single, run;
        const std::vector<uint64_t> single_produced = program(single, false);
        std::vector<uint64_t> run_produced;
        {
            // With the mixing on a copy, every byte of the run must reach it.
            std::optional<MixThread> mixing;
            if (split) mixing.emplace(run.card, MixThreadOptions{.own_thread = false});
            run_produced = program(run, true);
        }
        ASSERT_EQ(single.now, run.now);
        EXPECT_EQ(single.card.frames_produced(), run.card.frames_produced());
        EXPECT_TRUE(single_produced == run_produced);
        EXPECT_TRUE(single.out.samples == run.out.samples);
        EXPECT_GT(peak(run.out.samples), 1000);  // the voices were heard
        EXPECT_TRUE(std::equal(single.card.memory(), single.card.memory() + kDramSize, run.card.memory()));
        // The address register points at the last byte written.
        EXPECT_EQ(single.in8(0x107), run.in8(0x107));
        EXPECT_EQ(single.read16(0x43), run.read16(0x43));
    }
}

}  // namespace
}  // namespace vek::card::testing
