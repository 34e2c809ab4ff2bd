// Traces of the guest's threads that keep no records in this system: they answer empty lists.
#include "debug/debug_commands.h"
#include "debug/debug_requests.h"

void debug_cmd_chain_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}
