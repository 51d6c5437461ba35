// Loading a shared library of the system only when it is needed: the
// library by its runtime name, then each of its functions by name, with a
// reason for the user when either is missing. A loaded library is never
// unloaded.
#pragma once

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace vek::audio {

template <typename Functions>
struct LoadedLibrary {
    Functions functions{};
    bool ok = false;
    std::string error;
};

// The library and its functions: resolve_all(functions, resolve) fills
// each one with resolve(name, field), which is false for a missing one.
template <typename Functions, typename ResolveAll>
LoadedLibrary<Functions> load_library(const char* runtime_name, const char* name, ResolveAll resolve_all) {
    LoadedLibrary<Functions> loaded;
    void* library = ::dlopen(runtime_name, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        loaded.error = std::string("cannot load the ") + name + " library: " + (reason ? reason : "not found");
        return loaded;
    }
    const auto resolve = [&](const char* function, auto& out) {
        out = reinterpret_cast<std::remove_reference_t<decltype(out)>>(::dlsym(library, function));
        if (!out) loaded.error = std::string("the ") + name + " library has no " + function;
        return out != nullptr;
    };
    loaded.ok = resolve_all(loaded.functions, resolve);
    return loaded;
}

// The functions, or nullptr with the reason in 'error'.
template <typename Functions>
const Functions* loaded_functions(const LoadedLibrary<Functions>& loaded, std::string& error) {
    if (!loaded.ok) {
        error = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}

}  // namespace vek::audio
