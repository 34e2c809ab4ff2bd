// Profiling, lockstep, translation and probe commands: ping.
#include "debug/debug_commands.h"
#include "debug/debug_requests.h"
#include "debug/debug_unknown_dispatch.h"

#include "host/host_frame_count.h"
#include "psx/core/psx_sites.h"

void debug_cmd_ping(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,"
                          "\"dispatch_miss_unique\":%d,\"segment_miss_total\":%llu}",
                          id, static_cast<unsigned long long>(s_frame_count),
                          static_cast<unsigned long long>(crash_trace_unknown_seq_get()),
                          static_cast<int>(crash_trace_unknown_unique_count()),
                          static_cast<unsigned long long>(psx_segment_miss_total()));
}
