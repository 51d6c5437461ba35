// SDL2's audio functions, loaded from the system's SDL2 library the first
// time live output is opened. Every other use of the tools starts without
// it: SDL2 and the thirty-odd libraries it needs (X11, Wayland, PulseAudio,
// D-Bus, ...) cost each process some 5 ms to load, a sixth of a whole
// render of the demo song.
#pragma once

#include <SDL2/SDL.h>

#include <string>

namespace vek::audio {

struct SdlAudio {
    decltype(&SDL_InitSubSystem) init_subsystem;
    decltype(&SDL_QuitSubSystem) quit_subsystem;
    decltype(&SDL_OpenAudioDevice) open_audio_device;
    decltype(&SDL_CloseAudioDevice) close_audio_device;
    decltype(&SDL_PauseAudioDevice) pause_audio_device;
    decltype(&SDL_GetCurrentAudioDriver) current_audio_driver;
    decltype(&SDL_GetError) get_error;
};

// The functions, loaded on the first call (safely from any thread) and kept
// for the rest of the process; nullptr when the library or one of them
// cannot be loaded, with the reason in 'error'.
const SdlAudio* sdl_audio(std::string& error);

}  // namespace vek::audio
