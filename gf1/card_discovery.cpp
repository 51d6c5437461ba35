// Card discovery: the card's base port from the ULTRASND string of the DOS
// environment. Only the port is read; the DMA and interrupt settings that
// follow it in the string are not.
#include "gf1/gf1.h"

namespace vek::gf1 {

namespace {

constexpr uint32_t kPspEnvironmentSelector = 0x2C;
constexpr uint8_t kDpmiInterrupt = 0x31;
constexpr uint32_t kDpmiGetSegmentBase = 0x0006;

// "ULTRASND=2x0," with any character at x.
constexpr char kAcceptedPrefix[] = "ULTRASND=2?0,";
constexpr uint32_t kPortDigitPosition = 10;
constexpr uint32_t kPrefixLength = sizeof kAcceptedPrefix - 1;  // 13
constexpr uint8_t kRefusedAfterPrefix = '@';

// The port of an accepted string at address, or 0. The prefix is compared
// character by character, so a shorter string stops at its zero byte.
uint32_t accepted_port(machine::Memory& mem, uint32_t address) {
    for (uint32_t i = 0; i < kPrefixLength; ++i) {
        const uint8_t c = mem.r8(address + i);
        if (i == kPortDigitPosition) {
            if (c == 0) return 0;  // the string ends before its port digit
        } else if (c != uint8_t(kAcceptedPrefix[i])) {
            return 0;
        }
    }
    if (mem.r8(address + kPrefixLength) == kRefusedAfterPrefix) return 0;
    return 0x200 + 0x10 * (mem.r8(address + kPortDigitPosition) & 0x0F);
}

}  // namespace

uint32_t environment_address(machine::Machine& m, uint16_t psp_selector) {
    uint32_t psp = 0;
    if (!m.selector_base(psp_selector, psp)) return 0;
    machine::Regs r;
    r.eax = kDpmiGetSegmentBase;
    r.ebx = m.mem().r16(psp + kPspEnvironmentSelector);
    m.int86(kDpmiInterrupt, r);
    if (r.carry) return 0;
    return (r.ecx & 0xFFFF) << 16 | (r.edx & 0xFFFF);
}

uint32_t find_card_port(machine::Machine& m, uint32_t environment) {
    if (environment == 0) return 0;
    machine::Memory& mem = m.mem();
    uint32_t string = environment;
    while (mem.r8(string) != 0) {
        if (const uint32_t port = accepted_port(mem, string)) return port;
        while (mem.r8(string) != 0) ++string;
        ++string;  // past the string's zero byte
    }
    return 0;
}

}  // namespace vek::gf1
