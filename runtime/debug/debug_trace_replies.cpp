#include "debug/debug_trace_replies.h"

#include "debug/debug_requests.h"

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

} // namespace

bool debug_range_args(int id, const char* line, uint32_t* lo, uint32_t* hi) {
    if (!json_key_present(line, "lo")) return send_error(id, "missing lo"), false;
    if (!json_key_present(line, "hi")) return send_error(id, "missing hi"), false;
    *lo = json_get_hex(line, "lo", 0) & kPhysMask;
    *hi = json_get_hex(line, "hi", 0) & kPhysMask;
    return true;
}

void trace_ring_send_empty_dump(int id, TraceRing ring, const char* missing) {
    if (!trace_ring_exists(ring)) return send_error(id, missing);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}", id);
}

void trace_ring_send_reset(int id, TraceRing ring) {
    trace_ring_reset(ring);
    send_ok(id);
}
