/*
 * Checks how a list of arguments becomes the command tail: each argument follows one blank, no
 * arguments give an empty tail, and the result is cut at 126 characters, so a 200-letter name
 * keeps 125 letters.
 */
#include "driver/command_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vek::driver {
namespace {

TEST(CommandTail, JoinsArgumentsAfterABlankAndKeepsAtMost126Characters) {
    const std::string long_name(200, 'n');
    const struct {
        std::vector<const char*> arguments;
        std::string tail;
    } cases[] = {
        {{}, ""},
        {{"song.xm"}, " song.xm"},
        {{"song.vek", "extra"}, " song.vek extra"},
        {{"my song.vek"}, " my song.vek"},  // the program takes the first word: "my"
        {{long_name.c_str()}, " " + std::string(125, 'n')},
    };
    for (const auto& c : cases) EXPECT_EQ(command_tail_from_arguments(c.arguments), c.tail);
}

}  // namespace
}  // namespace vek::driver
