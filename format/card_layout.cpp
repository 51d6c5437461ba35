#include "format/card_layout.h"

#include <algorithm>
#include <cstring>

#include "format/sample_points.h"

namespace vek::format {

namespace {

// Point index behind padding point i (i = 0, 1, ...), or -1 for silence.
int64_t padding_source(const Sample& s, uint32_t i) {
    const uint32_t n = points_of(s);
    if (s.loop == LoopType::None || n == 0) return -1;
    const uint32_t first = std::min(s.loop_start, n - 1);
    const uint32_t length = n - first;
    if (s.loop == LoopType::Forward) return first + i % length;
    if (length == 1) return first;
    // The card turns round on the last point: n-2, n-3, ... first, first+1, ...
    const uint32_t period = 2 * (length - 1);
    const uint32_t k = (i + 1) % period;
    return k <= length - 1 ? int64_t(n - 1) - k : int64_t(first) + (k - (length - 1));
}

uint32_t round_up(uint32_t v, uint32_t unit) { return (v + unit - 1) / unit * unit; }

// Card addresses of a sample whose first point has the address `first`.
void set_addresses(SamplePlacement& p, const Sample& s, uint32_t first) {
    const uint32_t n = points_of(s);
    p.start = first;
    p.loop_start = first + (s.loop == LoopType::None ? 0 : s.loop_start);
    p.end = first + (s.loop == LoopType::Bidirectional ? n - 1 : n);
}

}  // namespace

uint32_t card_bytes_of(const Sample& s) {
    const uint32_t n = points_of(s);
    if (n == 0) return 0;
    return (n + kPaddingPoints) * (s.sixteen_bit ? 2 : 1);
}

bool exceeds_bank(const Sample& s) { return s.sixteen_bit && card_bytes_of(s) > kCardBankBytes; }

CardLayout plan_card_layout(std::span<const Sample* const> samples) {
    CardLayout layout;
    layout.placements.resize(samples.size());

    uint32_t cursor = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const Sample& s = *samples[i];
        if (s.sixteen_bit || points_of(s) == 0) continue;
        SamplePlacement& p = layout.placements[i];
        p.byte_offset = cursor;
        p.bytes = card_bytes_of(s);
        set_addresses(p, s, cursor);
        cursor += p.bytes;
    }
    layout.bytes_8bit = round_up(cursor, 2);
    const uint32_t base16 = layout.bytes_8bit;

    // Largest first, each into the first bank with room (ties by position,
    // so the layout is the same on every run).
    std::vector<size_t> order;
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i]->sixteen_bit && points_of(*samples[i]) > 0) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return card_bytes_of(*samples[a]) > card_bytes_of(*samples[b]);
    });
    std::vector<uint32_t> bank_cursor;  // next free byte of each bank from base16's bank on
    const uint32_t first_bank = base16 / kCardBankBytes;
    uint32_t end16 = base16;
    for (size_t i : order) {
        const Sample& s = *samples[i];
        const uint32_t bytes = card_bytes_of(s);
        size_t b = 0;
        for (;; ++b) {
            if (b == bank_cursor.size())
                bank_cursor.push_back(b == 0 ? base16 : (first_bank + uint32_t(b)) * kCardBankBytes);
            const uint32_t bank_end = (first_bank + uint32_t(b) + 1) * kCardBankBytes;
            if (bank_cursor[b] + bytes <= bank_end) break;
        }
        SamplePlacement& p = layout.placements[i];
        p.byte_offset = bank_cursor[b];
        p.bytes = bytes;
        set_addresses(p, s, card_address16(p.byte_offset));
        bank_cursor[b] += bytes;
        end16 = std::max(end16, bank_cursor[b]);
    }
    // Whole upload units: silence at the end of the last part. A song whose
    // samples are all empty still gets one unit, so that their address 0
    // lies in memory the player has uploaded.
    const uint32_t total = std::max(round_up(end16, kUploadUnit), samples.empty() ? 0u : kUploadUnit);
    if (order.empty()) {
        layout.bytes_8bit = total;
        layout.words_16bit = 0;
    } else {
        layout.words_16bit = (total - base16) / 2;
    }
    return layout;
}

SampleBlockBytes write_sample_block(std::span<const Sample* const> samples, const CardLayout& layout, bool delta) {
    SampleBlockBytes block;
    block.part8.assign(layout.bytes_8bit, 0);
    block.part16.assign(size_t(layout.words_16bit) * 2, 0);
    const uint32_t base16 = layout.bytes_8bit;
    for (size_t i = 0; i < samples.size(); ++i) {
        const Sample& s = *samples[i];
        const SamplePlacement& p = layout.placements[i];
        const uint32_t n = points_of(s);
        if (n == 0) continue;
        if (!s.sixteen_bit) {
            uint8_t* out = block.part8.data() + p.byte_offset;
            std::memcpy(out, s.data8.data(), n);  // the same bits
            for (uint32_t k = 0; k < kPaddingPoints; ++k) {
                const int64_t src = padding_source(s, k);
                out[n + k] = src < 0 ? 0 : uint8_t(s.data8[size_t(src)]);
            }
        } else {
            uint8_t* out = block.part16.data() + (p.byte_offset - base16);
            auto put = [&](uint32_t k, int16_t v) {
                out[2 * k] = uint8_t(uint16_t(v));
                out[2 * k + 1] = uint8_t(uint16_t(v) >> 8);
            };
            const int16_t* in = s.data16.data();  // held: stores through `out` could alias the vector
            for (uint32_t k = 0; k < n; ++k) put(k, in[k]);
            for (uint32_t k = 0; k < kPaddingPoints; ++k) {
                const int64_t src = padding_source(s, k);
                put(n + k, src < 0 ? int16_t(0) : s.data16[size_t(src)]);
            }
        }
    }
    if (delta) {
        // From the end, so that each byte is taken from the one before it
        // while that one is still as decoded: in steps of a vector's width,
        // each step's differences made from bytes none of it has changed
        // yet, then the rest one by one.
        uint8_t* b = block.part8.data();
        constexpr size_t kStep = 32;
        size_t k = block.part8.size();
        for (; k > kStep; k -= kStep) {
            uint8_t differences[kStep];
            for (size_t j = 0; j < kStep; ++j) differences[j] = uint8_t(b[k - kStep + j] - b[k - kStep + j - 1]);
            std::memcpy(b + k - kStep, differences, kStep);
        }
        for (; k-- > 1;) b[k] = uint8_t(b[k] - b[k - 1]);
        uint16_t previous16 = 0;
        for (size_t k = 0; k + 1 < block.part16.size(); k += 2) {
            const uint16_t decoded = uint16_t(block.part16[k] | block.part16[k + 1] << 8);
            const uint16_t coded = uint16_t(decoded - previous16);
            block.part16[k] = uint8_t(coded);
            block.part16[k + 1] = uint8_t(coded >> 8);
            previous16 = decoded;
        }
    }
    return block;
}

}  // namespace vek::format
