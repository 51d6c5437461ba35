#include "audio/sdl_library.h"

#include <dlfcn.h>

namespace vek::audio {

namespace {

struct Loaded {
    SdlAudio functions{};
    bool ok = false;
    std::string error;
};

template <typename Function>
bool resolve(void* library, const char* name, Function& out, std::string& error) {
    out = reinterpret_cast<Function>(::dlsym(library, name));
    if (!out) error = std::string("the SDL2 library has no ") + name;
    return out != nullptr;
}

Loaded load() {
    Loaded loaded;
    // The runtime library's name, as SDL2's packages install it.
    void* library = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        loaded.error = std::string("cannot load the SDL2 library: ") + (reason ? reason : "not found");
        return loaded;
    }
    SdlAudio& f = loaded.functions;
    std::string& e = loaded.error;
    loaded.ok = resolve(library, "SDL_InitSubSystem", f.init_subsystem, e) &&
                resolve(library, "SDL_QuitSubSystem", f.quit_subsystem, e) &&
                resolve(library, "SDL_OpenAudioDevice", f.open_audio_device, e) &&
                resolve(library, "SDL_CloseAudioDevice", f.close_audio_device, e) &&
                resolve(library, "SDL_PauseAudioDevice", f.pause_audio_device, e) &&
                resolve(library, "SDL_GetCurrentAudioDriver", f.current_audio_driver, e) &&
                resolve(library, "SDL_GetError", f.get_error, e);
    // Never unloaded: SDL's threads and handlers may outlive any one sink.
    return loaded;
}

}  // namespace

const SdlAudio* sdl_audio(std::string& error) {
    static const Loaded loaded = load();
    if (!loaded.ok) {
        error = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}

}  // namespace vek::audio
