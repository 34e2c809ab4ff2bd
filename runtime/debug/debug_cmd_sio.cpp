// The controller and memory-card port's byte trace and its window, written in pieces: one per
// entry, one per separating comma and the closing text, which ends with its own line feed.
#include "debug/debug_commands.h"
#include "debug/debug_requests.h"

#include "psx/sio/sio_port.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kSioTraceDefault = 64;
constexpr int kWindowBefore = 8;
constexpr int kWindowAfter = 16;
constexpr uint32_t kSioTraceRing = 1048576;
constexpr size_t kEntryBuffer = 512;
const char kClosing[] = "]}\n";
// Room kept for the closing piece's numbers (the window's \"emitted\" count).
constexpr size_t kClosingSlack = 32;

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

// Writes the entries of sequence numbers first..last in pieces, skipping overwritten slots and
// stopping before the reply limit would leave no room for the closing piece; the number written.
int send_entries(const SioTraceEntry* ring, uint32_t first, uint32_t last) {
    const size_t closing = std::strlen(kClosing) + 1 + kClosingSlack;
    int emitted = 0;
    for (uint64_t seq = first; seq <= last; ++seq) {
        const SioTraceEntry& e = ring[seq % kSioTraceRing];
        if (e.seq != static_cast<uint32_t>(seq)) continue;
        char entry[kEntryBuffer];
        const int length = format_entry(entry, sizeof entry, e);
        const size_t comma = emitted ? 2 : 0;
        if (length < 0 || !debug_reply_fits(comma + static_cast<size_t>(length) + 1 + closing))
            break;
        if (emitted) debug_server_send_line(",");
        debug_server_send_line(entry);
        ++emitted;
    }
    return emitted;
}

// A required sequence argument; false after the error reply when it is missing or negative.
bool sequence_arg(int id, const char* line, const char* key, const char* error, int* out) {
    *out = json_get_int(line, key, -1);
    if (*out >= 0) return true;
    send_error(id, error);
    return false;
}

} // namespace

void debug_cmd_sio_trace(int id, const char* line) {
    const int asked = debug_clamp(json_get_int(line, "count", kSioTraceDefault), 1,
                                  static_cast<int>(kSioTraceRing));
    const SioTraceEntry* ring = nullptr;
    uint32_t head = 0;
    const uint32_t total = sio_get_trace(&ring, &head);
    // Slots follow sequence numbers (the next write slot is the total modulo the ring size).
    const uint32_t n = total < static_cast<uint32_t>(asked) ? total : static_cast<uint32_t>(asked);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[", id,
                          total, n);
    if (n > 0) send_entries(ring, total - n, total - 1);
    debug_server_send_line(kClosing);
}

void debug_cmd_sio_trace_window(int id, const char* line) {
    int seq = 0;
    if (!sequence_arg(id, line, "seq", "missing seq", &seq)) return;
    const int before = std::max(0, json_get_int(line, "before", kWindowBefore));
    const int after = std::max(0, json_get_int(line, "after", kWindowAfter));
    const SioTraceEntry* ring = nullptr;
    uint32_t head = 0;
    const uint32_t total = sio_get_trace(&ring, &head);
    const uint32_t oldest = total > kSioTraceRing ? total - kSioTraceRing : 0;
    const int64_t from = static_cast<int64_t>(seq) - before;
    const uint32_t first = std::max<uint32_t>(from > 0 ? static_cast<uint32_t>(from) : 0, oldest);
    const int64_t to = static_cast<int64_t>(seq) + after;
    const uint32_t last = total == 0                          ? 0
                          : to >= static_cast<int64_t>(total) ? total - 1
                                                              : static_cast<uint32_t>(to);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"oldest\":%u,\"seq\":%d,"
                          "\"entries\":[",
                          id, total, oldest, seq);
    const int emitted = total == 0 || last < first ? 0 : send_entries(ring, first, last);
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

// The program-counter and control-register traces of the port keep no records.
void debug_cmd_sio_pc_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[", id);
    debug_server_send_line(kClosing);
}

void debug_cmd_sio_ctrl_reg_trace(int id, const char* line) {
    debug_cmd_sio_pc_trace(id, line);
}

void debug_cmd_sio_pc_window(int id, const char* line) {
    int seq = 0;
    if (!sequence_arg(id, line, "byte_seq", "missing byte_seq", &seq)) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,"
                          "\"entries\":[",
                          id, seq);
    debug_server_send_line("],\"emitted\":0}\n");
}

void debug_cmd_sio_ctrl_reg_window(int id, const char* line) {
    debug_cmd_sio_pc_window(id, line);
}

void debug_cmd_sio_ctrl_reg_clear(int id, const char*) {
    send_ok(id);
}
