// Loading shared libraries by path and looking up their exports (native code shards, BIOS
// modules). Each library keeps its symbols to itself, so two modules may export the same names.
#pragma once

#include <string>

struct PlatformModule {
    void* handle = nullptr;
};

// When a loaded library's own calls into the libraries it needs are bound.
enum class PlatformModuleBinding {
    kNow,  // all at once, so a missing one fails at the load rather than at the first call
    kLazy, // each at its first call: a system library's tree binds only what the program uses
};

// Loads the library at `path` (or a library name the loader searches for). False with the
// loader's own text in `error`.
bool platform_module_open(const std::string& path, PlatformModule& module,
                          std::string* error = nullptr,
                          PlatformModuleBinding binding = PlatformModuleBinding::kNow);

// The address of the export `name`, or null with the loader's text in `error`.
void* platform_module_symbol(const PlatformModule& module, const char* name,
                             std::string* error = nullptr);

// Unloads the library; the handle is cleared. False with the loader's text on failure.
bool platform_module_close(PlatformModule& module, std::string* error = nullptr);
