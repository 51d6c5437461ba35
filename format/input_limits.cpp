/*
 * Puts the song size limits into words, for the line that refuses a file and for the help text,
 * taking the numbers from the shared constants.
 */
#include "format/input_limits.h"

#include "format/message_text.h"

namespace vek::format {

namespace {

std::string what_holds(SongKind kind) {
    return kind == SongKind::Xm ? "an XM song can have" : "a VEK song can have (what the machine's memory holds)";
}

}  // namespace

// With at_least, a size of 101 prints as "more than 100 bytes"; size must then be at least 1,
// since the unsigned subtraction would wrap.
std::string too_large_text(SongKind kind, uint64_t size, bool at_least) {
    return (at_least ? "more than " + num(size - 1) : num(size)) + " bytes, larger than the " +
           num(largest_file(kind)) + " bytes " + what_holds(kind);
}

std::string input_limits_help() {
    return "Songs: a VEK file of at most " + num(kLargestVekFile) +
           " bytes (what the virtual PC's memory holds beside the player), an XM file of at most " +
           num(kLargestXmFile) +
           " bytes (the format's 256 patterns and 128 instruments at their largest, with 256 MB of sample data).";
}

}  // namespace vek::format
