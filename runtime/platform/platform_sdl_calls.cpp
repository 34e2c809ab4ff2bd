#define PLATFORM_SDL_CALLS_IMPLEMENTATION
#include "platform/platform_sdl_calls.h"

#include "platform/platform_module.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

PlatformSdlCalls g_platform_sdl_calls{};
std::atomic<bool> g_platform_sdl_loaded{false};

namespace {

// SDL2's stable library name: the one the program was linked against before it loaded it itself.
constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";
// The dynamic linker's own status when a program's library cannot be found.
constexpr int kNoLibraryStatus = 127;

[[noreturn]] void cannot_load(const std::string& why) {
    std::fprintf(stderr, "fenwarp: cannot load %s: %s\n", kSdlLibrary, why.c_str());
    std::exit(kNoLibraryStatus);
}

// One entry from the library, its address copied into the entry's own pointer type.
template <typename Entry>
void resolve(const PlatformModule& library, const char* name, Entry& entry) {
    std::string error;
    void* address = platform_module_symbol(library, name, &error);
    if (address == nullptr) cannot_load(error);
    static_assert(sizeof(entry) == sizeof(address));
    std::memcpy(&entry, &address, sizeof(entry));
}

void load_once() {
    // The library stays loaded until the program ends, and its tree binds its calls lazily, as
    // they did when the program was linked against it.
    PlatformModule library;
    std::string error;
    if (!platform_module_open(kSdlLibrary, library, &error, PlatformModuleBinding::kLazy))
        cannot_load(error);
    PlatformSdlCalls& t = g_platform_sdl_calls;
#define PLATFORM_SDL_CALL(name) resolve(library, #name, t.name);
#include "platform/platform_sdl_calls.def"
#undef PLATFORM_SDL_CALL
    g_platform_sdl_loaded.store(true, std::memory_order_release);
}

} // namespace

void platform_sdl_load() {
    static std::once_flag once;
    std::call_once(once, load_once);
}
