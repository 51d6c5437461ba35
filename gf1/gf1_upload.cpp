// Copies the module's sample data into card memory, one byte at a time
// through the memory data port, in blocks of 16 bytes.
#include "gf1/gf1.h"

namespace vek::gf1 {

namespace {

constexpr uint32_t kBlockBytes = 16;

// The card already holds the samples when the three ports read back the
// marker: the register select, the voice select, the memory byte. The first
// port that differs ends the test.
bool card_shows_marker(machine::Machine& m, uint16_t base) {
    if (m.in8(uint16_t(base + kRegisterSelect)) != kMarkerRegisterSelect) return false;
    if (m.in8(uint16_t(base + kVoiceSelect)) != kMarkerVoiceSelect) return false;
    return m.in8(uint16_t(base + kDramData)) == kMarkerDram;
}

}  // namespace

void gf1_upload_samples(Engine& e, uint32_t block, uint32_t length) {
    const uint32_t gus_port = e.state().gus_port;
    if (gus_port == 0) return;
    machine::Machine& m = e.machine();
    const uint16_t base = uint16_t(gus_port);
    if (card_shows_marker(m, base)) return;

    // The last length mod 16 bytes are not sent.
    const uint32_t blocks = length / kBlockBytes;
    uint32_t card_address = 0;
    uint32_t source = block;
    for (uint32_t b = 0; b < blocks; ++b) {
        // A block starts on a multiple of 16 and never crosses 64 KB, so
        // the address's upper bits are written once for it.
        const uint32_t flags = m.save_flags();
        m.cli();
        m.out8(uint16_t(base + kRegisterSelect), kRegDramAddressHigh);
        m.out8(uint16_t(base + kData8), uint8_t(card_address >> 16));
        m.out8(uint16_t(base + kRegisterSelect), kRegDramAddressLow);
        // Sixteen times the address's low bits, then the byte for it.
        if (m.mem().holds(source, kBlockBytes)) {
            m.out_address_data_run(uint16_t(base + kData16), uint16_t(card_address), uint16_t(base + kDramData),
                                   m.mem().at(source, kBlockBytes), kBlockBytes);
            card_address += kBlockBytes;
            source += kBlockBytes;
        } else {
            for (uint32_t i = 0; i < kBlockBytes; ++i) {  // faults at the first byte outside memory
                m.out16(uint16_t(base + kData16), uint16_t(card_address));
                m.out8(uint16_t(base + kDramData), m.mem().r8(source));
                ++card_address;
                ++source;
            }
        }
        m.restore_flags(flags);
    }
}

}  // namespace vek::gf1
