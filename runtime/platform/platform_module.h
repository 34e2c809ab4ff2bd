// Loading shared libraries by path and looking up their exports (native code shards, BIOS
// modules). Each library keeps its symbols to itself, so two modules may export the same names.
#pragma once

#include <string>

struct PlatformModule {
    void* handle = nullptr;
};

// Loads the library at `path`, resolving all its symbols now so a missing one fails here rather
// than at the first call. False with the loader's own text in `error`.
bool platform_module_open(const std::string& path, PlatformModule& module,
                          std::string* error = nullptr);

// The address of the export `name`, or null with the loader's text in `error`.
void* platform_module_symbol(const PlatformModule& module, const char* name,
                             std::string* error = nullptr);

// Unloads the library; the handle is cleared. False with the loader's text on failure.
bool platform_module_close(PlatformModule& module, std::string* error = nullptr);
