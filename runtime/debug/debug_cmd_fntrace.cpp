// The function-entry trace: its arm list, its clearing and its dumps, newest first or over a
// window of sequence numbers.
#include "debug/debug_commands.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "psx/trace/debug_fntrace.h"

#include <cstdlib>
#include <string>

namespace {

// Controls which function entries are traced and turns the trace ring into JSON. Arming, listing
// and clearing pass straight to the trace module, while the dump reads the module's global ring
// and its running sequence counter. A record's slot is its sequence number modulo the ring size,
// so the counter alone tells which records are still held. The dump walks that range up or down
// and sends each record through one filter, which also counts what it wrote.
constexpr uint32_t kRecordAll = 0xFFFFFFFFu;
constexpr int kDumpDefault = 256;
constexpr int kDumpMax = static_cast<int>(FNTRACE_RING_SIZE);
// Sits 1280 bytes below the reserved buffer size, which leaves space for the record that crosses
// the limit and for the closing text.
constexpr size_t kDumpTextLimit = 4193024;
constexpr size_t kDumpBuffer = 4194304;
constexpr unsigned kNumberArgMax = 32;

// Reads an argument as 64 bits wide, since sequence numbers can outgrow an int. Base 0 accepts
// decimal, hex and octal: "0x10" gives 16 and "010" gives 8. Text without digits gives 0 and still
// counts as present; a missing key leaves *out untouched, so the caller sets it beforehand.
bool u64_arg(const char* line, const char* key, uint64_t* out) {
    char text[kNumberArgMax];
    if (json_get_str(line, key, text, sizeof text) == nullptr) return false;
    *out = std::strtoull(text, nullptr, 0);
    return true;
}

void append_record(std::string& text, uint64_t seq, const FnTraceEntry& e, bool first) {
    text_appendf(text,
                 "%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                 "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s3\":\"0x%08X\","
                 "\"sp\":\"0x%08X\",\"frame\":%u}",
                 first ? "" : ",", static_cast<unsigned long long>(seq), e.target, e.ra, e.a0, e.a1,
                 e.a2, e.a3, e.s3, e.sp, e.frame);
}

} // namespace

// Target 0 empties the arm list and gets the plain ok reply, while a request without the key is an
// error and changes nothing.
void debug_cmd_fntrace_arm(int id, const char* line) {
    if (!json_key_present(line, "target")) return send_error(id, "missing target");
    const uint32_t target = json_get_hex(line, "target", 0);
    if (target == 0) {
        fntrace_arm_clear();
        return send_ok(id);
    }
    // The all-ones target becomes -1. Other addresses are widened from unsigned, so 0x80010000
    // arrives as the positive 2147549184 and cannot be mistaken for that marker.
    fntrace_arm(target == kRecordAll ? -1 : static_cast<int64_t>(target));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%u}", id, target,
                          fntrace_arm_count());
}

void debug_cmd_fntrace_arm_clear(int id, const char*) {
    fntrace_arm_clear();
    send_ok(id);
}

void debug_cmd_fntrace_armed(int id, const char*) {
    std::string text;
    const uint32_t count = fntrace_arm_count();
    text_appendf(text, "{\"id\":%d,\"ok\":true,\"count\":%u,\"targets\":[", id, count);
    for (uint32_t i = 0; i < count; ++i)
        text_appendf(text, "%s\"0x%08X\"", i ? "," : "", fntrace_arm_get(i));
    text += "]}";
    debug_server_send_line(text.c_str());
}

void debug_cmd_fntrace_clear(int id, const char*) {
    fntrace_clear();
    send_ok(id);
}

void debug_cmd_fntrace_dump(int id, const char* line) {
    const uint32_t target_lo = json_get_hex(line, "target_lo", 0);
    const uint32_t target_hi = json_get_hex(line, "target_hi", ~0u);
    uint64_t seq_lo_arg = 0;
    uint64_t seq_hi_arg = 0;
    const bool has_lo = u64_arg(line, "seq_lo", &seq_lo_arg);
    const bool has_hi = u64_arg(line, "seq_hi", &seq_hi_arg);
    const int count = debug_clamp(json_get_int(line, "count", kDumpDefault), 1, kDumpMax);
    const uint64_t total = g_fntrace.stats.g_fntrace_seq;
    const uint64_t available = total < FNTRACE_RING_SIZE ? total : FNTRACE_RING_SIZE;
    const uint64_t oldest = total - available;
    const bool window = has_lo || has_hi;
    uint64_t lo = 0;
    uint64_t hi = 0;
    if (window) {
        // The window is half-open, so hi itself is not read. A missing, zero or too large seq_hi
        // falls back to total, and a seq_lo older than the ring is raised to the oldest record
        // held. With 1000 records all still held and only seq_lo 990 given, records 990 to 999 are
        // listed.
        hi = seq_hi_arg >= 1 && seq_hi_arg <= total ? seq_hi_arg : total;
        lo = seq_lo_arg > oldest ? seq_lo_arg : oldest;
        // A window that ends before the oldest record, or is given backwards, becomes empty
        // instead of running the wrong way.
        if (lo > hi) lo = hi;
    }
    std::string text;
    text.reserve(kDumpBuffer);
    text_appendf(text,
                 "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,"
                 "\"seq_hi\":%llu,\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\",\"armed\":%u,"
                 "\"entries\":[",
                 id, static_cast<unsigned long long>(total),
                 static_cast<unsigned long long>(available), static_cast<unsigned long long>(lo),
                 static_cast<unsigned long long>(hi), target_lo, target_hi, fntrace_arm_count());
    int emitted = 0;
    // Adds one record if its target lies in the range, which includes target_lo but not target_hi.
    // Rejected records do not use up count. Without a ring the reply keeps its totals and lists
    // nothing.
    const auto consider = [&](uint64_t seq) {
        if (g_fntrace.process.g_fntrace_ring == nullptr) return;
        const FnTraceEntry& e = g_fntrace.process.g_fntrace_ring[seq % FNTRACE_RING_SIZE];
        if (e.target < target_lo || e.target >= target_hi) return;
        append_record(text, seq, e, emitted == 0);
        ++emitted;
    };
    if (window) {
        for (uint64_t seq = lo; seq < hi && emitted < count && text.size() <= kDumpTextLimit; ++seq)
            consider(seq);
    } else {
        // With no window given, k counts back from the newest record, total - 1. The reply then
        // shows seq_lo and seq_hi as 0.
        for (uint64_t k = 0; k < available && emitted < count && text.size() <= kDumpTextLimit; ++k)
            consider(total - 1 - k);
    }
    // The number emitted is known only after the walk, so it follows the array.
    text_appendf(text, "],\"emitted\":%d}\n", emitted);
    debug_server_send_line(text.c_str());
}
