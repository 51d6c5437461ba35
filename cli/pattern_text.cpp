/*
 * Turns one packed pattern of a VEK image into text lines. A pattern starts with its row count,
 * followed by rows of cells, and a zero byte ends each row. pattern_rows_text unpacks a row into
 * one Cell per channel, which cell_text and effect_text then format. Only the start of a cell is
 * compared with the image's size, so the image must have been checked before.
 */
#include "cli/pattern_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "driver/tick_trace.h"
#include "engine/state_block.h"
#include "engine/vek_vocabulary.h"
#include "format/binary_io.h"

namespace vek::cli {

namespace {

constexpr uint8_t kLettersBeforeExtended = engine::kEffectExtendedBase;  // 0-9 and A-Z

struct Cell {
    bool present = false;
    uint8_t flags = 0, note = 0, instrument = 0, volume = 0, effect = 0, parameter = 0;
};

std::string cell_text(const Cell& c) {
    char text[48];
    const bool ni = c.present && (c.flags & engine::kCellHasNoteInstrument);
    const bool vol = c.present && (c.flags & engine::kCellHasVolume);
    const bool fx = c.present && (c.flags & engine::kCellHasEffect);
    // Note 0 and instrument 0 print as dots even when the flag is set, while a volume byte prints
    // whenever its flag is set, 0 as 00.
    std::string note = ni && c.note != 0 ? driver::note_name(c.note) : "...";
    char instrument[4] = "..";
    if (ni && c.instrument != 0) std::snprintf(instrument, sizeof instrument, "%02X", unsigned(c.instrument));
    char volume[4] = "..";
    if (vol) std::snprintf(volume, sizeof volume, "%02X", unsigned(c.volume));
    std::snprintf(text, sizeof text, "%s %s %s %s", note.c_str(), instrument, volume,
                  fx ? effect_text(c.effect, c.parameter).c_str() : "...");
    return text;
}

}  // namespace

std::string effect_text(uint8_t code, uint8_t parameter) {
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    char text[16];
    // Code 10 with parameter 5 gives A05. From the extended base on, the code's distance from the
    // base becomes the digit after E: base + 3 with parameter 0x1C gives E3C, the high digit of
    // the parameter being dropped.
    if (code < kLettersBeforeExtended) {
        std::snprintf(text, sizeof text, "%c%02X", kDigits[code], unsigned(parameter));
    } else if (code < engine::kEffectLimit) {
        std::snprintf(text, sizeof text, "E%X%X", unsigned(code - engine::kEffectExtendedBase), unsigned(parameter & 0xF));
    } else {
        return "...";
    }
    return text;
}

std::vector<std::string> pattern_rows_text(std::span<const uint8_t> image, uint8_t pattern, uint32_t first,
                                           uint32_t count) {
    const uint32_t channels = format::read_u32le(image, offsetof(engine::ModuleHeader, channel_count));
    // With 4 channels, first 2 and count 8, this is 4, and columns 2 and 3 are shown.
    const uint32_t last = std::min(channels, first + count);
    size_t pos = format::read_u32le(image, offsetof(engine::ModuleHeader, pattern_offsets) + 4 * size_t(pattern));
    const uint32_t rows = std::max<uint32_t>(format::read_u32le(image, pos), 1);
    pos += 4;
    std::vector<std::string> lines;
    for (uint32_t r = 0; r < rows && pos < image.size(); ++r) {
        // Fresh cells for each row, so a channel that the row does not mention prints as dots.
        std::vector<Cell> cells(channels);
        // A checked image holds every row whole.
        while (pos < image.size() && image[pos] != 0) {
            Cell c;
            c.present = true;
            c.flags = image[pos];
            size_t at = pos + 1;
            if (c.flags & engine::kCellHasNoteInstrument) {
                c.note = image[at];
                c.instrument = image[at + 1];
                at += 2;
            }
            if (c.flags & engine::kCellHasVolume) c.volume = image[at++];
            if (c.flags & engine::kCellHasEffect) {
                c.effect = image[at];
                c.parameter = image[at + 1];
            }
            const uint32_t channel = c.flags & engine::kCellChannelBits;
            // A cell for a channel the song does not have is dropped, yet its bytes are still
            // stepped over below.
            if (channel < channels) cells[channel] = c;
            pos += engine::cell_size(c.flags);
        }
        ++pos;  // the row's end
        char head[16];
        std::snprintf(head, sizeof head, "%3u", r);
        std::string line = head;
        for (uint32_t k = first; k < last; ++k) line += " |" + cell_text(cells[k]);
        lines.push_back(line);
    }
    return lines;
}

}  // namespace vek::cli
