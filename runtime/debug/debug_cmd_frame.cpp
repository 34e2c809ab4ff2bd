// Frame counter, fingerprint, access-record and capture-mark commands: frame.
#include "debug/debug_commands.h"
#include "debug/debug_requests.h"

#include "host/host_frame_count.h"

void debug_cmd_frame(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id,
                          static_cast<unsigned long long>(s_frame_count));
}
