// A system library opened when it is first needed rather than at every
// start of the program, and its functions looked up by name.
#pragma once

#include <dlfcn.h>

#include <string>

namespace vek::audio {

// Looks up functions of one open library; the first that is missing gives
// the reason.
class FunctionResolver {
  public:
    FunctionResolver(void* library, const char* label, std::string& error)
        : library_(library), label_(label), error_(error) {}

    template <typename Function>
    bool operator()(const char* name, Function& out) const {
        out = reinterpret_cast<Function>(::dlsym(library_, name));
        if (!out) error_ = std::string("the ") + label_ + " library has no " + name;
        return out != nullptr;
    }

  private:
    void* library_;
    const char* label_;
    std::string& error_;
};

// A library's functions as loaded: ok, or the reason why not.
template <typename Functions>
struct LoadedFunctions {
    Functions functions{};
    bool ok = false;
    std::string error;
};

// Opens the library (its runtime file name, as its package installs it),
// which stays loaded for the rest of the process, and fills the functions
// with resolve_all(resolver, functions), which gives whether all were found.
template <typename Functions, typename ResolveAll>
LoadedFunctions<Functions> load_functions(const char* file, const char* label, ResolveAll resolve_all) {
    LoadedFunctions<Functions> loaded;
    void* library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        loaded.error = std::string("cannot load the ") + label + " library: " + (reason ? reason : "not found");
        return loaded;
    }
    loaded.ok = resolve_all(FunctionResolver(library, label, loaded.error), loaded.functions);
    return loaded;
}

}  // namespace vek::audio
