// The process-wide registry of plugin commands (the debug server's "mod_cmd").
#pragma once

#include "psx_mod_plugin.h"

#include <cstddef>
#include <mutex>

namespace psx {

constexpr int kModCommandCapacity = 16;
constexpr size_t kModCommandNameBytes = 64;

struct ModCommandRegistry {
    struct Entry {
        char name[kModCommandNameBytes] = {};
        PsxModCommandFn handler = nullptr;
    };
    std::mutex lock;
    Entry entries[kModCommandCapacity];
    int count = 0;

    // 1 registered or replaced; 0 for a bad name or handler, or a full table.
    int add(const char* name, PsxModCommandFn handler);
    // The handler of that name, or null.
    PsxModCommandFn find(const char* name);
    void clear_for_tests();
};

ModCommandRegistry& mod_command_registry();

} // namespace psx
