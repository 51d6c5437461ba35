#include "audio/sndfile_library.h"

#include <dlfcn.h>

namespace vek::audio {

namespace {

struct Loaded {
    SndfileFunctions functions{};
    bool ok = false;
    std::string error;
};

template <typename Function>
bool resolve(void* library, const char* name, Function& out, std::string& error) {
    out = reinterpret_cast<Function>(::dlsym(library, name));
    if (!out) error = std::string("the libsndfile library has no ") + name;
    return out != nullptr;
}

Loaded load() {
    Loaded loaded;
    // The runtime library's name, as libsndfile's packages install it.
    void* library = ::dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        loaded.error = std::string("cannot load the libsndfile library: ") + (reason ? reason : "not found");
        return loaded;
    }
    SndfileFunctions& f = loaded.functions;
    std::string& e = loaded.error;
    loaded.ok = resolve(library, "sf_format_check", f.format_check, e) && resolve(library, "sf_open_fd", f.open_fd, e) &&
                resolve(library, "sf_set_string", f.set_string, e) && resolve(library, "sf_command", f.command, e) &&
                resolve(library, "sf_writef_short", f.writef_short, e) &&
                resolve(library, "sf_writef_float", f.writef_float, e) && resolve(library, "sf_close", f.close, e) &&
                resolve(library, "sf_strerror", f.strerror, e) && resolve(library, "sf_error_number", f.error_number, e);
    // Never unloaded: kept for the files the process may still write.
    return loaded;
}

}  // namespace

const SndfileFunctions* sndfile_functions(std::string& error) {
    static const Loaded loaded = load();
    if (!loaded.ok) {
        error = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}

}  // namespace vek::audio
