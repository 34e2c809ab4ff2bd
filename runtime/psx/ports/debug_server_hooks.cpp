#include "psx/ports/debug_server_hooks.h"

#include "psx_cycles.h"
#include "util/util_hook_slot.h"

// Guest ABI: the loads of compiled code test it before they ask the server's watch.
int32_t g_ram_read_watch_active = 0;

namespace {

// Nothing listens (port 0, no error), nothing is served and an exit request stays with its
// poster, who ends the process itself.
const DebugServerHooks kWithoutServer{
    .init = [](int) {},
    .shutdown = [] {},
    .get_status =
        [](int* listening, unsigned* port, int* last_error) {
            if (listening) *listening = 0;
            if (port) *port = 0;
            if (last_error) *last_error = 0;
        },
    .poll = [] {},
    .abandon_running_request = [] {},
    .guest_ra = []() -> uint32_t { return 0; },
    .exit_request_post = [](const char*) {},
    .exit_request_withdraw = [] { return true; },
    .wait_if_paused = [] {},
    .log_probe = [] {},
    .log_sio_write = [](uint32_t, uint32_t, uint32_t) {},
    .log_thread_event = [](uint32_t, CPUState*, uint32_t, uint32_t, uint32_t) {},
    .log_restore_event = [](int, uint32_t, int) {},
    .trace_dispatch = [](uint32_t) {},
    .trace_mmio_read = [](uint32_t, uint32_t, uint32_t) {},
    .trace_mmio_reads = [](uint32_t, uint32_t, uint32_t, uint64_t) {},
    .trace_mmio_write = [](uint32_t, uint32_t, uint32_t) {},
    .trace_ram_read_watch = [](uint32_t, uint32_t) {},
};

constinit HookSlot<DebugServerHooks> s_debug_server_hooks{kWithoutServer};

} // namespace

void debug_server_hooks_install(const DebugServerHooks* hooks) {
    s_debug_server_hooks.install(hooks);
}

const DebugServerHooks& debug_server_hooks() {
    return s_debug_server_hooks.get();
}
