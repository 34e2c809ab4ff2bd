#include "debug/debug_server_register.h"

#include "debug/debug_hooks.h"
#include "debug/debug_probes.h"
#include "debug/debug_server.h"
#include "psx/ports/debug_server_hooks.h"

namespace {

const DebugServerHooks kServer{
    .init = debug_server_init,
    .shutdown = debug_server_shutdown,
    .get_status = debug_server_get_status,
    .poll = debug_server_poll,
    .abandon_running_request = debug_server_abandon_running_request,
    .guest_ra = debug_guest_ra,
    .exit_request_post = host_exit_request_post,
    .exit_request_withdraw = host_exit_request_withdraw,
    .wait_if_paused = debug_server_wait_if_paused,
    .log_probe = debug_server_log_probe,
    .log_sio_write = debug_server_log_sio_write,
    .log_thread_event = debug_server_log_thread_event,
    .log_restore_event = debug_server_log_restore_event,
    .trace_dispatch = debug_server_trace_dispatch,
    .trace_mmio_read = debug_server_trace_mmio_read,
    .trace_mmio_reads = debug_server_trace_mmio_reads,
    .trace_mmio_write = debug_server_trace_mmio_write,
    .trace_ram_read_watch = debug_server_trace_ram_read_watch,
};

} // namespace

void debug_server_register() {
    debug_server_hooks_install(&kServer);
}
