// The output rate a user names: hertz in a few spellings, or the card's own.
#include "audio/audio_error.h"
#include "audio/output_rate.h"

#include <gtest/gtest.h>

namespace vek::audio {
namespace {

// Spellings must match exactly in hertz: 22.05K is 22.05 * 1000 = 22050, and the k counts in
// either case.
TEST(OutputRateTest, ParsesHertzAndNative) {
    const struct {
        const char* text;
        bool native;
        uint32_t hz;
    } cases[] = {
        {"48000", false, 48000}, {"48k", false, 48000}, {"44.1k", false, 44100}, {"22.05K", false, 22050},
        {"8000", false, 8000},   {"192k", false, 192000}, {"native", true, 0},
    };
    for (const auto& c : cases) {
        const RateChoice choice = parse_rate_choice(c.text);
        EXPECT_EQ(choice.native, c.native) << c.text;
        // For native the parsed hz is left unchecked, since the rate follows from a voice count
        // that the text doesn't give.
        if (!c.native) {
            EXPECT_EQ(choice.hz, c.hz) << c.text;
        }
    }
}

// Two refusals are told apart: text that gives no whole hertz (44.1234k would be 44123.4) and a
// readable number just outside the limits, such as 7999. The fourteen-digit number, too large for
// 32 bits, belongs to the first kind.
TEST(OutputRateTest, RefusesWhatIsNoRate) {
    const struct {
        const char* text;
        const char* message_part;
    } cases[] = {
        {"", "is not a sample rate"},          {"fast", "is not a sample rate"},
        {"48000.5", "is not a sample rate"},   {"44.1234k", "is not a sample rate"},
        {"-48000", "is not a sample rate"},    {"Native", "is not a sample rate"},
        {"7999", "between 8000 and 192000"},   {"192001", "between 8000 and 192000"},
        {"99999999999999", "is not a sample rate"},
    };
    for (const auto& c : cases) {
        try {
            parse_rate_choice(c.text);
            // Records a failure without throwing, so the remaining cases still run.
            ADD_FAILURE() << "'" << c.text << "' was accepted";
        } catch (const AudioError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
}

// 617400 = 2^3 * 3^2 * 5^2 * 7^3: these voice counts give whole rates.
TEST(OutputRateTest, NativeRateOnlyWhereItIsWholeHertz) {
    const struct {
        uint32_t voices;
        uint32_t hz;  // 0: not whole
        // Expected in the error text, with at most two decimals: 617400 / 17 = 36317.647 shows as
        // 36317.65. Null where the rate is whole, as that branch never reads it.
        const char* shown;
    } cases[] = {
        {14, 44100, nullptr}, {15, 41160, nullptr}, {18, 34300, nullptr}, {28, 22050, nullptr}, {30, 20580, nullptr},
        {16, 0, "38587.5 Hz"}, {17, 0, "36317.65 Hz"}, {32, 0, "19293.75 Hz"},
    };
    for (const auto& c : cases) {
        if (c.hz) {
            EXPECT_EQ(native_rate(c.voices), c.hz) << c.voices;
            EXPECT_EQ(resolve_rate(parse_rate_choice("native"), c.voices), c.hz);
            continue;
        }
        try {
            native_rate(c.voices);
            ADD_FAILURE() << c.voices << " voices gave a native rate";
        } catch (const AudioError& e) {
            EXPECT_NE(std::string(e.what()).find(c.shown), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("not a whole number"), std::string::npos) << e.what();
        }
    }
    // 32 voices have no whole native rate, yet a rate named in hertz must still resolve without
    // throwing.
    EXPECT_EQ(resolve_rate(parse_rate_choice("48k"), 32), 48000u);
}

}  // namespace
}  // namespace vek::audio
