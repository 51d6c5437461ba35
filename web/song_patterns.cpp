// The patterns of a song for the page's pattern view, unpacked: the C API
// reports where the engine is (order, row, pattern), not the pattern's
// contents. The song goes through the same conversion and check as the
// library's open (an XM with the default options), so the pattern numbers
// are the engine's.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/state_block.h"
#include "format/binary_io.h"
#include "format/vek_check.h"
#include "format/xm_reader.h"
#include "format/xm_to_vek.h"
#include "web/web_export.h"

namespace {

// A packed event's flag byte: the channel, then which fields follow.
constexpr uint8_t kChannelBits = 0x1F;
constexpr uint8_t kHasNoteInstrument = 0x20;
constexpr uint8_t kHasVolume = 0x40;
constexpr uint8_t kHasEffect = 0x80;

// One unpacked cell, as the page reads it: 6 bytes.
struct Cell {
    uint8_t fields;  // the event's flag bits above (0: no event)
    uint8_t note;
    uint8_t instrument;
    uint8_t volume;
    uint8_t effect;
    uint8_t parameter;
};
static_assert(sizeof(Cell) == 6);

struct SongPatterns {
    std::vector<uint8_t> image;
    uint32_t channels = 0;
    std::vector<Cell> cells;  // of the latest pattern unpacked
};

uint32_t header_u32(const std::vector<uint8_t>& image, size_t offset) { return vek::format::read_u32le(image, offset); }

}  // namespace

// Keeps the song's VEK image (converted from an XM); null when it cannot be
// played (the page shows the library's message for it).
VEK_WEB_EXPORT(vek_web_patterns_open) SongPatterns* vek_web_patterns_open(const uint8_t* data, size_t size) {
    try {
        const std::span<const uint8_t> file(data, size);
        auto song = std::make_unique<SongPatterns>();
        if (vek::format::has_xm_signature(file)) {
            vek::format::ConversionResult converted = vek::format::convert_xm(file);
            if (!converted.ok()) return nullptr;
            song->image = std::move(converted.vek);
        } else {
            song->image.assign(file.begin(), file.end());
        }
        if (!vek::format::check_module(song->image).ok()) return nullptr;
        song->channels = header_u32(song->image, offsetof(vek::engine::ModuleHeader, channel_count));
        return song.release();
    } catch (...) {
        return nullptr;
    }
}

VEK_WEB_EXPORT(vek_web_patterns_close) void vek_web_patterns_close(SongPatterns* song) { delete song; }

VEK_WEB_EXPORT(vek_web_patterns_channels) uint32_t vek_web_patterns_channels(const SongPatterns* song) {
    return song ? song->channels : 0;
}

// Unpacks a pattern (0..255) into rows x channels cells and returns its row
// count; the cells stay at vek_web_patterns_cells until the next call. The
// checker has walked every played pattern, so the reads stay inside the
// image; a pattern no order plays gives 0 rows.
VEK_WEB_EXPORT(vek_web_patterns_unpack) uint32_t vek_web_patterns_unpack(SongPatterns* song, uint32_t pattern) {
    if (!song || pattern > 255) return 0;
    using vek::engine::ModuleHeader;
    const std::vector<uint8_t>& image = song->image;
    const uint32_t orders = header_u32(image, offsetof(ModuleHeader, song_length));
    bool played = false;
    for (uint32_t k = 0; k < orders; ++k) played = played || image[offsetof(ModuleHeader, order_list) + k] == pattern;
    song->cells.clear();
    if (!played) return 0;
    size_t at = header_u32(image, offsetof(ModuleHeader, pattern_offsets) + 4 * size_t(pattern));
    // A pattern of 0 rows still plays its first row.
    const uint32_t rows = std::max<uint32_t>(1, header_u32(image, at));
    at += 4;
    song->cells.assign(size_t(rows) * song->channels, Cell{});
    for (uint32_t r = 0; r < rows; ++r) {
        while (image[at] != 0) {
            const uint8_t flags = image[at++];
            Cell& c = song->cells[size_t(r) * song->channels + (flags & kChannelBits)];
            c.fields = flags & ~kChannelBits;
            if (flags & kHasNoteInstrument) {
                c.note = image[at++];
                c.instrument = image[at++];
            }
            if (flags & kHasVolume) c.volume = image[at++];
            if (flags & kHasEffect) {
                c.effect = image[at++];
                c.parameter = image[at++];
            }
        }
        ++at;
    }
    return rows;
}

VEK_WEB_EXPORT(vek_web_patterns_cells) const Cell* vek_web_patterns_cells(const SongPatterns* song) {
    return song && !song->cells.empty() ? song->cells.data() : nullptr;
}
