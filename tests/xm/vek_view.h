// Reads a converted VEK file back by named offset for tests: header,
// instrument and sample records, pattern events and the decoded sample
// block, the way the engine reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/state_block.h"
#include "format/binary_io.h"

namespace vek::test {

struct VekEvent {
    uint8_t channel = 0;
    uint8_t flags = 0;  // bits 5-7 of the flag byte
    uint8_t note = 0, instrument = 0, volume = 0, effect = 0, param = 0;
};

class VekView {
  public:
    explicit VekView(std::vector<uint8_t> bytes) : f_(std::move(bytes)) {}

    const std::vector<uint8_t>& bytes() const { return f_; }

    engine::ModuleHeader header() const {
        engine::ModuleHeader h;
        std::memcpy(&h, f_.data(), sizeof h);
        return h;
    }

    // Instrument n, from 1.
    engine::InstrumentRecord instrument(uint32_t n) const {
        engine::InstrumentRecord r;
        std::memcpy(&r, f_.data() + header().instrument_offsets[n - 1], sizeof r);
        return r;
    }

    engine::SampleRecord sample(uint32_t n, uint32_t s) const {
        engine::SampleRecord r;
        std::memcpy(&r, f_.data() + header().instrument_offsets[n - 1] + sizeof(engine::InstrumentRecord) + 16 * s,
                    sizeof r);
        return r;
    }

    uint32_t row_count(uint32_t pattern) const { return format::read_u32le(f_, header().pattern_offsets[pattern]); }

    // The events of every row of a pattern, as the sequencer reads them.
    std::vector<std::vector<VekEvent>> rows(uint32_t pattern) const {
        size_t at = header().pattern_offsets[pattern] + 4;
        std::vector<std::vector<VekEvent>> out(std::max<uint32_t>(row_count(pattern), 1));
        for (auto& row : out) {
            while (f_[at] != 0) {
                VekEvent e;
                const uint8_t flag = f_[at++];
                e.channel = flag & 0x1F;
                e.flags = flag & 0xE0;
                if (flag & 0x20) { e.note = f_[at++]; e.instrument = f_[at++]; }
                if (flag & 0x40) e.volume = f_[at++];
                if (flag & 0x80) { e.effect = f_[at++]; e.param = f_[at++]; }
                row.push_back(e);
            }
            ++at;
        }
        return out;
    }

    // The sample block as the card receives it (delta coding undone).
    std::vector<uint8_t> card_memory() const {
        const engine::ModuleHeader h = header();
        std::vector<uint8_t> block(f_.begin() + h.sample_data_offset,
                                   f_.begin() + h.sample_data_offset + h.sample_bytes_8bit + 2 * h.sample_words_16bit);
        if (h.flags & engine::kFlagDelta) {
            uint8_t sum8 = 0;
            for (uint32_t i = 0; i < h.sample_bytes_8bit; ++i) block[i] = sum8 = uint8_t(sum8 + block[i]);
            uint16_t sum16 = 0;
            for (uint32_t i = 0; i < h.sample_words_16bit; ++i) {
                sum16 = uint16_t(sum16 + format::read_u16le(block, h.sample_bytes_8bit + 2 * i));
                format::write_u16le(block, h.sample_bytes_8bit + 2 * i, sum16);
            }
        }
        return block;
    }

    // Byte offset in card memory of a sample's address.
    static uint32_t byte_of(const engine::SampleRecord& r, uint32_t address) {
        return (r.voice_mode & 0x04) ? (address & 0xC0000) | ((address & 0x1FFFF) << 1) : address;
    }

  private:
    std::vector<uint8_t> f_;
};

}  // namespace vek::test
