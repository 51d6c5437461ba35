// The XM-to-VEK converter: turns an XM song into a VEK file that makes the
// player do what the song means, with its samples laid out for the card.
//
//   ConversionResult r = convert_xm(bytes, {});
//   if (!r.ok()) print(r.error);              // one line: what and where
//   else write(r.vek), print(r.summary, r.approximations, r.fitting_steps);
//
// Conversion is deterministic: the same bytes and options give the same
// file. Nothing is written on failure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/xm_tally.h"

namespace vek::format {

enum class CardMemory : uint8_t { k256K, k512K, k1M };

uint32_t card_memory_bytes(CardMemory size);
// "256K", "512K" or "1M" (also "256k", "1m", "1024K"); nullopt otherwise.
std::optional<CardMemory> parse_card_memory(std::string_view text);

struct ConvertOptions {
    CardMemory card_memory = CardMemory::k1M;
    bool delta = true;  // delta-code the sample block (else stored plain)
    // Write the tracker's pannings unchanged, each played at the card
    // position of its high nibble, instead of the position whose balance
    // is nearest the tracker's (xm_pan_mapping.h).
    bool card_pan = false;
    // Bias fine pitches and store low samples at raised rates so the card's
    // frequency values land near the tracker's pitch (xm_pitch_precision.h);
    // off, the samples keep their rates and pitches as the song gives them.
    bool pitch_precision = true;
};

struct ConversionSummary {
    uint32_t channels = 0;
    uint32_t orders = 0;       // song length
    uint32_t patterns = 0;     // patterns in the VEK file
    uint32_t instruments = 0;  // instruments in the VEK file
    uint32_t samples = 0;      // sample records in the VEK file
    bool linear = true;
    uint32_t card_bytes_used = 0;       // the sample block as uploaded
    uint32_t card_bytes_available = 0;  // the card's memory
    uint32_t file_bytes = 0;
};

struct ConversionResult {
    std::vector<uint8_t> vek;  // the file; empty on failure
    std::string error;         // one line on failure
    ConversionSummary summary;
    std::vector<Approximation> approximations;  // what was changed or dropped, with counts
    std::vector<std::string> fitting_steps;     // how the samples were made to fit the card

    bool ok() const { return error.empty(); }
};

ConversionResult convert_xm(std::span<const uint8_t> xm, const ConvertOptions& options = {});

struct XmModule;
// The same for a song already read (read_xm), with what the reader repaired
// or could not keep: for callers that change the song before converting it.
ConversionResult convert_xm(const XmModule& m, Tally reader_tally, const ConvertOptions& options = {});

}  // namespace vek::format
