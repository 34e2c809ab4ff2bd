// The controller and memory-card port's byte trace, written in pieces: one per entry, one per
// separating comma and the closing text, which ends with its own line feed.
#include "debug/debug_commands.h"
#include "debug/debug_requests.h"

#include "psx/sio/sio_port.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kSioTraceDefault = 64;
constexpr uint32_t kSioTraceRing = 1048576;
constexpr size_t kEntryBuffer = 512;
const char kClosing[] = "]}\n";

// One record as its reply text.
int format_entry(char* out, size_t size, const SioTraceEntry& e) {
    return std::snprintf(out, size,
                         "{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,"
                         "\"mc_post\":%d,\"dev_pre\":%d,\"dev_post\":%d,\"ctrl\":\"0x%04X\","
                         "\"func\":\"0x%08X\",\"abort\":%d,\"irq_cd\":%d,\"in_exc\":%d,\"ctr\":%d,"
                         "\"sr\":\"0x%08X\",\"slot0\":%d,\"slot1\":%d}",
                         e.seq, e.tx, e.rx, e.mc_pre, e.mc_post, e.dev_pre, e.dev_post, e.ctrl,
                         e.func, e.abort, e.irq_cd, e.in_exc, e.ctr, e.sr, e.slot0, e.slot1);
}

} // namespace

void debug_cmd_sio_trace(int id, const char* line) {
    const int asked = debug_clamp(json_get_int(line, "count", kSioTraceDefault), 1,
                                  static_cast<int>(kSioTraceRing));
    const SioTraceEntry* ring = nullptr;
    uint32_t head = 0;
    const uint32_t total = sio_get_trace(&ring, &head);
    const uint32_t n = total < static_cast<uint32_t>(asked) ? total : static_cast<uint32_t>(asked);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[", id,
                          total, n);
    // The closing piece and its line feed must always fit, or an "ok" reply would not be JSON.
    const size_t closing = std::strlen(kClosing) + 1;
    for (uint32_t i = 0; i < n; ++i) {
        char entry[kEntryBuffer];
        const int length =
            format_entry(entry, sizeof entry, ring[(head - n + kSioTraceRing + i) % kSioTraceRing]);
        const size_t comma = i ? 2 : 0;
        if (length < 0 || !debug_reply_fits(comma + static_cast<size_t>(length) + 1 + closing))
            break;
        if (i) debug_server_send_line(",");
        debug_server_send_line(entry);
    }
    debug_server_send_line(kClosing);
}
