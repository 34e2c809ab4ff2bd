/*
 * Keeps the current hook table behind a pointer that is never null: it starts at the do-nothing
 * table, and installing null goes back to it.
 */
#include "debug/debug_host_hooks.h"

namespace {

// No commands (all rows null), no watchdog.
const DebugHostHooks kWithoutHostFrame{
    .commands = {},
    .freeze_fatal_dump = [](const char*) {},
    .freeze_set_paused = [](int) {},
};

const DebugHostHooks* s_debug_host_hooks = &kWithoutHostFrame;

} // namespace

// Stores only the address, so the table must outlive its use.
void debug_host_hooks_install(const DebugHostHooks* hooks) {
    s_debug_host_hooks = hooks != nullptr ? hooks : &kWithoutHostFrame;
}

const DebugHostHooks& debug_host_hooks() {
    return *s_debug_host_hooks;
}
