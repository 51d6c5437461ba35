#include "audio/sdl_library.h"

#include "audio/system_library.h"

namespace vek::audio {

const SdlAudio* sdl_audio(std::string& error) {
    // The runtime library's name, as SDL2's packages install it. Never
    // unloaded: SDL's threads and handlers may outlive any one sink.
    static const auto loaded =
        load_library<SdlAudio>("libSDL2-2.0.so.0", "SDL2", [](SdlAudio& f, const auto& resolve) {
            return resolve("SDL_InitSubSystem", f.init_subsystem) && resolve("SDL_QuitSubSystem", f.quit_subsystem) &&
                   resolve("SDL_OpenAudioDevice", f.open_audio_device) &&
                   resolve("SDL_CloseAudioDevice", f.close_audio_device) &&
                   resolve("SDL_PauseAudioDevice", f.pause_audio_device) &&
                   resolve("SDL_GetCurrentAudioDriver", f.current_audio_driver) &&
                   resolve("SDL_GetError", f.get_error);
        });
    return loaded_functions(loaded, error);
}

}  // namespace vek::audio
