#include "audio/sdl_library.h"

#include "audio/shared_library.h"

namespace vek::audio {

namespace {

// Never unloaded: SDL's threads and handlers may outlive any one sink.
LoadedFunctions<SdlAudio> load() {
    return load_functions<SdlAudio>("libSDL2-2.0.so.0", "SDL2", [](const FunctionResolver& resolve, SdlAudio& f) {
        return resolve("SDL_InitSubSystem", f.init_subsystem) && resolve("SDL_QuitSubSystem", f.quit_subsystem) &&
               resolve("SDL_OpenAudioDevice", f.open_audio_device) &&
               resolve("SDL_CloseAudioDevice", f.close_audio_device) &&
               resolve("SDL_PauseAudioDevice", f.pause_audio_device) &&
               resolve("SDL_GetCurrentAudioDriver", f.current_audio_driver) && resolve("SDL_GetError", f.get_error);
    });
}

}  // namespace

const SdlAudio* sdl_audio(std::string& error) {
    static const LoadedFunctions<SdlAudio> loaded = load();
    if (!loaded.ok) {
        error = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}

}  // namespace vek::audio
