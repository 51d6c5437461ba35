// The status line: 15 bytes built from the time, position and sync value.
#include <gtest/gtest.h>

#include <string>

#include "driver/vekplay.h"

namespace vek::driver {
namespace {

std::string line(uint32_t time, uint16_t position, uint8_t sync) {
    const std::array<char, 15> l = status_line(time, position, sync);
    EXPECT_EQ(l[14], '\0');
    return std::string(l.data(), 14);
}

TEST(StatusLine, ShowsSecondsOrderRowAndSyncInHex) {
    const struct {
        uint32_t time;
        uint16_t position;
        uint8_t sync;
        const char* expected;
    } cases[] = {
        {0, 0x0000, 0x00, "\r0000 00 00 00"},
        {1193045, 0x0102, 0x03, "\r0000 01 02 03"},             // just below one second
        {1193046 * 2 + 5, 0x0A3F, 0xAB, "\r0002 0A 3F AB"},
        {1193046u * 0x0123, 0xFFFF, 0xFF, "\r0123 FF FF FF"},
        // Right after the start the time is negative: the signed division
        // truncates toward zero.
        {0xFFFF0000u - 23868u, 0x0000, 0x00, "\r0000 00 00 00"},
        {0xFFFFFFFFu, 0x0000, 0x00, "\r0000 00 00 00"},
        // The last positive second, then from 2^31 counts on the quotient is
        // negative and shows in 16-bit two's complement.
        {0x7FFFFFFFu, 0x0000, 0x00, "\r0708 00 00 00"},   // 1800
        {0x80000000u, 0x0000, 0x00, "\rF8F8 00 00 00"},   // -1800
        {0xC0000000u, 0x0000, 0x00, "\rFC7C 00 00 00"},   // -900
        {0xFFFFFFFFu - 2 * 1193046 + 1, 0x0000, 0x00, "\rFFFE 00 00 00"},
    };
    for (const auto& c : cases) EXPECT_EQ(line(c.time, c.position, c.sync), c.expected) << c.time;
}

}  // namespace
}  // namespace vek::driver
