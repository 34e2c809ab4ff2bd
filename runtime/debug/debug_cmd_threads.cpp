// The guest threads' context switches, and traces of them that keep no records in this system:
// those answer empty lists.
#include "debug/debug_commands.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"

#include "psx/core/psx_syscalls.h"

#include <string>

namespace {

constexpr int kCtxRingDefault = 64;
constexpr uint64_t kCtxRingSize = 256;

} // namespace

void debug_cmd_chain_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

void debug_cmd_restore_trace_window(int id, const char* line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) return send_error(id, "missing byte_seq");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,"
                          "\"entries\":[],\"emitted\":0}",
                          id, byte_seq);
}

void debug_cmd_thread_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],"
                          "\"emitted\":0,\"oldest_seq\":0}",
                          id);
}

void debug_cmd_ok(int id, const char*) {
    send_ok(id);
}

void debug_cmd_synth_recurse(int, const char*) {}

void debug_cmd_thread_ctx_ring(int id, const char* line) {
    const int count = debug_clamp(json_get_int(line, "count", kCtxRingDefault), 0,
                                  static_cast<int>(kCtxRingSize));
    const uint64_t total = g_guest_threads.g_thread_ctx_ring_seq;
    const uint64_t available = total < kCtxRingSize ? total : kCtxRingSize;
    const uint64_t n =
        static_cast<uint64_t>(count) <= total ? static_cast<uint64_t>(count) : available;
    std::string text;
    text_appendf(text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
                 static_cast<unsigned long long>(total),
                 static_cast<unsigned long long>(available));
    for (uint64_t seq = total - n; seq < total; ++seq) {
        const PsxThreadCtxRecord& r = g_guest_threads.g_thread_ctx_ring[seq % kCtxRingSize];
        text_appendf(
            text,
            "%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\","
            "\"resume_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"sr\":\"0x%08X\","
            "\"epc\":\"0x%08X\"}",
            seq == total - n ? "" : ",", r.seq, r.frame, r.kind ? "restore" : "save", r.tcb,
            r.resume, r.sp, r.ra, r.sr, r.epc);
    }
    text += "]}\n";
    debug_server_send_line(text.c_str());
}
