// The card memory layout of a song's samples: where each sample's points lie
// in the card's memory, in the address forms its voices use, and the bytes of
// the sample block that the player uploads to card address 0.
//
// The card needs:
//  - all 8-bit data first, then the 16-bit data, which begins at an even byte
//    offset (a 16-bit voice addresses words);
//  - no 16-bit sample, padding included, across a 256 KB bank: a 16-bit
//    voice's address counts words within the bank its bits 18-19 choose;
//  - padding after every sample, because the card interpolates between the
//    point it is on and the next one, also on the last point it plays:
//    after a forward loop the loop's first points again, after a ping-pong
//    loop the loop's points mirrored, after a one-shot sample silence;
//  - a block of whole 16-byte units, since only those reach the card.
//
// A sample's points end where its loop ends (nothing after a loop's end is
// ever heard). The voice's end address is then, by loop kind:
//  - forward: one point past the loop's last point, where the padding repeats
//    the loop start; the card wraps when it passes that point, so the loop
//    lasts exactly its length;
//  - ping-pong: the loop's last point, where the card turns round;
//  - none: one point past the last point, on the padding's silence, so that a
//    voice that has stopped holds silence.
// The 16-bit samples are placed largest first, each in the first bank with
// room for it, which wastes the least memory at bank boundaries.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "format/module_builder.h"

namespace vek::format {

inline constexpr uint32_t kCardBankBytes = 0x40000;  // 256 KB
inline constexpr uint32_t kPaddingPoints = 2;
inline constexpr uint32_t kUploadUnit = 16;

// Where one sample lies. An empty sample (no points) takes no memory and has
// all three addresses 0.
struct SamplePlacement {
    uint32_t byte_offset = 0;  // first byte in card memory
    uint32_t bytes = 0;        // data and padding
    uint32_t start = 0, loop_start = 0, end = 0;  // card address form
};

struct CardLayout {
    std::vector<SamplePlacement> placements;  // in the order of the samples given
    uint32_t bytes_8bit = 0;                  // 8-bit part, even
    uint32_t words_16bit = 0;                 // 16-bit part, in words
    uint32_t total_bytes() const { return bytes_8bit + 2 * words_16bit; }
};

// Bytes a sample takes in card memory, padding included.
uint32_t card_bytes_of(const Sample& s);

// True when a 16-bit sample is too long for one bank.
bool exceeds_bank(const Sample& s);

// Places the samples. Each sample's points are data8 or data16, loop and
// loop_start as in the builder's Sample (the loop ends with the points).
// No 16-bit sample may exceed a bank (see exceeds_bank).
CardLayout plan_card_layout(std::span<const Sample* const> samples);

// The two parts of the sample block, in memory order, with the padding;
// delta-coded when `delta` is set (each part's running sum from 0).
struct SampleBlockBytes {
    std::vector<uint8_t> part8;
    std::vector<uint8_t> part16;  // little-endian words
};
SampleBlockBytes write_sample_block(std::span<const Sample* const> samples, const CardLayout& layout,
                                    bool delta);

}  // namespace vek::format
