/*
 * Serves the fallback table until a layer's table is installed; its freeze entries are empty
 * functions, callable without a null check, but its command rows are null.
 */
#include "psx/ports/debug_host_hooks.h"

#include "util/util_hook_slot.h"

namespace {

// No commands (all rows null), no watchdog.
const DebugHostHooks kWithoutHostFrame{
    .commands = {},
    .freeze_fatal_dump = [](const char*) {},
    .freeze_set_paused = [](int) {},
};

constinit HookSlot<DebugHostHooks> s_debug_host_hooks{kWithoutHostFrame};

} // namespace

void debug_host_hooks_install(const DebugHostHooks* hooks) {
    s_debug_host_hooks.install(hooks);
}

const DebugHostHooks& debug_host_hooks() {
    return s_debug_host_hooks.get();
}
