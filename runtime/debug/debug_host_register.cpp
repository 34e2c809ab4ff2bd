/*
 * Builds one constant table from the host command list and the two watchdog entries and installs
 * its address; the table has static storage, so the installed pointer stays valid.
 */
#include "debug/debug_host_register.h"

#include "debug/debug_commands.h"
#include "debug/debug_freeze_watchdog.h"
#include "psx/ports/debug_host_hooks.h"

namespace {

const DebugHostHooks kHostFrame{
    .commands =
        {
#define DEBUG_HOST_COMMAND_HANDLER(name) debug_cmd_##name,
            DEBUG_HOST_COMMANDS(DEBUG_HOST_COMMAND_HANDLER)
#undef DEBUG_HOST_COMMAND_HANDLER
        },
    .freeze_fatal_dump = freeze_heartbeat_fatal_dump,
    .freeze_set_paused = freeze_heartbeat_set_paused,
};

} // namespace

void debug_host_register() {
    debug_host_hooks_install(&kHostFrame);
}
