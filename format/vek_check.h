// The VEK checker: the wall between files from the world and the engine.
//
// The engine trusts the module image: it follows offsets, walks patterns and
// envelopes and indexes its tables without a bounds test. check_module()
// finds every problem that could make it read outside the image (or outside
// its own tables), so a file with no errors is safe to load and play from
// any start order. A file without errors guarantees:
//
//  - the file holds the 0x750-byte header and begins with 'V','E','K',0;
//  - channel count 1..32, song length 1..256, restart order below the song
//    length, initial speed and tempo not 0, instrument count at most 128;
//  - every instrument 1..instrument_count lies inside the file with its
//    256-byte record and all sample_count 16-byte sample records;
//  - in every such record: both envelopes' last point index at most 11,
//    every point before the last one with ticks >= 1 (no division by 0), a
//    loop end below the last point only with a loop start at most the last
//    index (else the envelope position would run past the 12 points),
//    volume envelope values and sample volumes at most 64 (the volume table
//    has 257 entries), auto-vibrato type at most 3 (four waveforms);
//  - the sample block (sample_data_offset, sample_bytes_8bit bytes, then
//    sample_words_16bit words) lies inside the file; when it is delta-coded
//    it overlaps neither the header, nor an instrument record, nor a played
//    pattern, since decoding in place would change them after the check;
//  - the pattern of every played order (orders 0..song_length-1) lies inside
//    the file: its row count, then max(row count, 1) rows, each a run of
//    events in strictly ascending channel order below the channel count,
//    each event's announced bytes and the row's closing zero byte inside the
//    file, every note at most 97. Jumps and breaks then stay inside the
//    pattern, since a start row at or beyond the entered pattern's row count
//    enters at row 0.
//
// Not errors, because the engine handles them: instrument numbers above
// instrument_count in cells (ignored), note_to_sample entries not below
// sample_count (start nothing), effect codes from 0x34 up (ignored),
// patterns that no played order names (never read).
//
// Warnings do not refuse the file; they name what will sound wrong: sample
// addresses beyond the uploaded part of the sample block (only whole 16-byte
// units reach the card) or beyond the card's 1 MB, and 16-bit samples that
// cross a 256 KB bank of card memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vek::format {

struct CheckReport {
    // One line each, naming what is wrong and where, e.g.
    // "pattern 3 row 12: event for channel 2 after channel 5 (events must ascend)".
    std::vector<std::string> errors;
    std::vector<std::string> warnings;

    bool ok() const { return errors.empty(); }
};

CheckReport check_module(std::span<const uint8_t> file);

// check_module(file).ok() without wording a single problem: the same walk
// of the file, for callers that need only the verdict (the fuzz targets run
// it on every input, and most of those have many problems).
bool module_is_good(std::span<const uint8_t> file);

}  // namespace vek::format
