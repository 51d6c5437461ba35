/*
 * Fills the table of libsndfile functions once, in a function-local static, so a failed load is
 * kept just like a successful one: later calls do not try again and give the same reason.
 */
#include "audio/sndfile_library.h"

#include "audio/system_library.h"

namespace vek::audio {

const SndfileFunctions* sndfile_functions(std::string& error) {
    // The runtime library's name, as libsndfile's packages install it.
    static const auto loaded =
        load_library<SndfileFunctions>("libsndfile.so.1", "libsndfile", [](SndfileFunctions& f, const auto& resolve) {
            // The chain stops at the first missing function, so the reason names that one.
            return resolve("sf_format_check", f.format_check) && resolve("sf_open_fd", f.open_fd) &&
                   resolve("sf_set_string", f.set_string) && resolve("sf_command", f.command) &&
                   resolve("sf_writef_short", f.writef_short) && resolve("sf_writef_float", f.writef_float) &&
                   resolve("sf_close", f.close) && resolve("sf_strerror", f.strerror) &&
                   resolve("sf_error_number", f.error_number);
        });
    return loaded_functions(loaded, error);
}

}  // namespace vek::audio
