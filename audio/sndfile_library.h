// libsndfile's functions, loaded from the system's library the first time a
// file that needs it (FLAC) is written. A WAV render, and every use of the
// tools that writes no audio file, starts without it: libsndfile pulls in
// the FLAC, Ogg, Vorbis, Opus, MPEG and LAME libraries, some 1 ms of every
// process's start.
#pragma once

#include <sndfile.h>

#include <string>

namespace vek::audio {

struct SndfileFunctions {
    decltype(&sf_format_check) format_check;
    decltype(&sf_open_fd) open_fd;
    decltype(&sf_set_string) set_string;
    decltype(&sf_command) command;
    decltype(&sf_writef_short) writef_short;
    decltype(&sf_writef_float) writef_float;
    decltype(&sf_close) close;
    decltype(&sf_strerror) strerror;
    decltype(&sf_error_number) error_number;
};

// The functions, loaded on the first call (safely from any thread) and kept
// for the rest of the process; nullptr when the library or one of them
// cannot be loaded, with the reason in 'error'.
const SndfileFunctions* sndfile_functions(std::string& error);

}  // namespace vek::audio
