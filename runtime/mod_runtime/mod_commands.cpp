// The registry of named plugin commands that the debug server runs: 16 entries, names up to 63
// characters; a handler runs outside the lock.
#include "mods/api/mod_commands.h"

#include <cstring>

namespace psx {

// Searches before testing the capacity, so a known name can get a new handler even when the table
// is full. The length test leaves room for the terminator, which lets the later strcpy fit.
int ModCommandRegistry::add(const char* name, PsxModCommandFn handler) {
    if (name == nullptr || name[0] == '\0' || handler == nullptr ||
        std::strlen(name) >= kModCommandNameBytes)
        return 0;
    const std::lock_guard<std::mutex> guard(lock);
    for (int i = 0; i < count; ++i)
        if (std::strcmp(entries[i].name, name) == 0) {
            entries[i].handler = handler;
            return 1;
        }
    if (count == kModCommandCapacity) return 0;
    std::strcpy(entries[count].name, name);
    entries[count].handler = handler;
    ++count;
    return 1;
}

// Returns the function pointer by value, so the lock is released before the handler runs and a
// handler may itself register commands.
PsxModCommandFn ModCommandRegistry::find(const char* name) {
    if (name == nullptr) return nullptr;
    const std::lock_guard<std::mutex> guard(lock);
    for (int i = 0; i < count; ++i)
        if (std::strcmp(entries[i].name, name) == 0) return entries[i].handler;
    return nullptr;
}

void ModCommandRegistry::clear_for_tests() {
    const std::lock_guard<std::mutex> guard(lock);
    // The old entries remain in the array, but searches stop at count.
    count = 0;
}

ModCommandRegistry& mod_command_registry() {
    static ModCommandRegistry registry;
    return registry;
}

} // namespace psx

int psx_mod_register_command(const char* name, PsxModCommandFn handler) {
    return psx::mod_command_registry().add(name, handler);
}

// Returns -1 for an unusable reply buffer or an unknown command; a handler that returns -1 looks
// the same to the caller.
int psx_mod_run_command(const char* name, const char* args, char* reply, int reply_size) {
    if (reply == nullptr || reply_size <= 0) return -1;
    const PsxModCommandFn handler = psx::mod_command_registry().find(name);
    reply[0] = '\0';
    if (handler == nullptr) return -1;
    const int result = handler(args != nullptr ? args : "", reply, reply_size);
    // Ends the reply even if the handler filled the buffer to its last byte.
    reply[reply_size - 1] = '\0';
    return result;
}
