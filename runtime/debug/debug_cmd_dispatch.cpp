// How guest code is reached: the dispatcher's counters and segment misses, the function entry and
// exit rings with their address filter, and the runtime event ring. The dispatch-miss set, the
// card-manager trace and the two function rings keep no records in this program: their commands
// answer empty results.
#include "debug/debug_commands.h"
#include "debug/debug_pictures.h"
#include "debug/debug_probes.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "debug/debug_trace_rings.h"
#include "psx/trace/debug_unknown_dispatch.h"
#include "psx/trace/event_ring.h"

#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_sites.h"
#include "util/util_json.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr size_t kSegmentBuffer = 524288;
// Both limits lie a little below the 524288 reserved: 112 bytes for summary rows and 160 for the
// longer entry rows. They are tested before a row is added.
constexpr size_t kSummaryLimit = 524176;
constexpr size_t kEntriesLimit = 524128;
constexpr int kSummaryRows = 200;
constexpr uint64_t kSegmentTailMax = 4096;
constexpr int kEventTailDefault = 64;
constexpr int kEventTailMax = 4000;
// Sizes the event text: 64 events get 64 * 256 + 512 = 16896 bytes, the maximum of 4000 gets
// 1024512.
constexpr size_t kEventBytesPerEntry = 256;
constexpr size_t kEventBufferExtra = 512;
constexpr unsigned kEventPathMax = 256;
constexpr unsigned kNumberArgMax = 32;

// Reads the shared filter again instead of taking values from the caller, so the reply shows what
// is in force after a change.
void send_filter(int id) {
    const FnTraceFilter& f = fn_trace_filter();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":%d}\n", id, f.lo,
        f.hi, f.active);
}

void send_empty_fn_dump(int id, const char* line, TraceRing ring) {
    // An absent ring is an error, while an existing one answers an empty list, so a client can
    // tell the two apart.
    if (!trace_ring_exists(ring)) return send_error(id, "not initialized");
    uint64_t seq_lo = 0;
    uint64_t seq_hi = 0;
    uint32_t addr_lo = 0;
    uint32_t addr_hi = 0;
    int count = 0;
    // The parser fills all five values, but the empty reply repeats seq_lo alone.
    fn_dump_parse(line, &seq_lo, &seq_hi, &addr_lo, &addr_hi, &count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":%llu,"
                          "\"seq_hi\":0,\"entries\":[],\"emitted\":0}",
                          id, static_cast<unsigned long long>(seq_lo));
}

} // namespace

void debug_cmd_dispatch_stats(int id, const char*) {
    // Combines counters kept in three places: the dispatcher's static hits, the unknown-dispatch
    // trace as miss_total and miss_unique, and the segment misses.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,"
        "\"miss_unique\":%u,\"segment_miss_total\":%llu,"
        "\"segment_miss_unique\":%u}",
        id, static_cast<unsigned long long>(g_dispatch.process.g_dispatch_static_hits),
        static_cast<unsigned long long>(crash_trace_unknown_seq_get()),
        crash_trace_unknown_unique_count(),
        static_cast<unsigned long long>(psx_segment_miss_total()), psx_segment_miss_unique());
}

void debug_cmd_segment_misses(int id, const char* line) {
    // Chooses the form of the reply: absent, zero or negative gives a summary per target, a
    // positive number gives that many of the latest single misses.
    const int tail = json_get_int(line, "tail", 0);
    const uint64_t total = psx_segment_miss_total();
    std::string text;
    // Reserved once, so the many appends below need not move the text.
    text.reserve(kSegmentBuffer);
    if (text.capacity() < kSegmentBuffer) return send_error(id, "oom");
    text_appendf(text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u", id,
                 static_cast<unsigned long long>(total), psx_segment_miss_unique());
    if (tail <= 0) {
        // Four parallel arrays: index i describes the same row in each, and kSummaryRows bounds
        // them all.
        uint32_t targets[kSummaryRows];
        uint32_t homes[kSummaryRows];
        uint64_t counts[kSummaryRows];
        uint32_t kinds[kSummaryRows];
        const int rows = psx_segment_miss_summary(targets, homes, counts, kinds, kSummaryRows);
        text += ",\"summary\":[";
        for (int i = 0; i < rows && text.size() < kSummaryLimit; ++i)
            text_appendf(
                text, "%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}",
                i ? "," : "", targets[i], homes[i], static_cast<unsigned long long>(counts[i]),
                psx_segment_miss_kind_name(kinds[i]));
    } else {
        // Limited by the records that exist, the request and 4096. With total 10000 and tail 5000,
        // n is 4096 and the loop covers 5904 to 9999. The total was read once above, so the
        // subtraction cannot wrap.
        const uint64_t n =
            std::min<uint64_t>({total, static_cast<uint64_t>(tail), kSegmentTailMax});
        text_appendf(text, ",\"tail\":%d,\"entries\":[", static_cast<int>(n));
        // The size limit can end the loop early; the tail value already written is then larger
        // than the number of entries.
        for (uint64_t seq = total - n; seq < total && text.size() < kEntriesLimit; ++seq) {
            SegmentMissRecord r{};
            psx_segment_miss_get(&r, seq);
            text_appendf(text,
                         "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"ra\":\"0x%08X\","
                         "\"sp\":\"0x%08X\",\"frame\":%u,\"kind\":\"%s\"}",
                         seq == total - n ? "" : ",", static_cast<unsigned long long>(r.seq),
                         r.target, r.home, r.ra, r.sp, r.frame, psx_segment_miss_kind_name(r.kind));
        }
    }
    // Closes the array and the object for both forms, so each branch must leave its array open.
    text += "]}\n";
    debug_server_send_line(text.c_str());
}

void debug_cmd_dispatch_check(int id, const char* line) {
    char text[kNumberArgMax];
    const char* value = json_get_str(line, "addr", text, sizeof text);
    // Base 0 lets the prefix decide: 0x means hexadecimal, a leading 0 octal, otherwise decimal. A
    // missing address becomes 0.
    const auto address = value ? static_cast<uint32_t>(std::strtoul(value, nullptr, 0)) : 0u;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":false,\"total\":0}\n", id, address);
}

void debug_cmd_dispatch_tail(int id, const char*) {
    // Opens the array; the next call sends the closing part, and the client needs both.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[", id);
    debug_server_send_line("]}\n");
}

void debug_cmd_card_mgr_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[]}", id);
}

void debug_cmd_fn_filter(int id, const char* line) {
    FnTraceFilter& f = fn_trace_filter();
    // The current bounds are the defaults, so a request with lo alone keeps hi. Every call
    // switches the filter on, even one without arguments.
    f.lo = json_get_hex(line, "lo", f.lo);
    f.hi = json_get_hex(line, "hi", f.hi);
    f.active = 1;
    send_filter(id);
}

void debug_cmd_fn_disable(int id, const char*) {
    // The bounds stay as they are, so fn_filter without arguments turns the same range on again.
    fn_trace_filter().active = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}\n", id);
}

void debug_cmd_fn_clear(int id, const char*) {
    // Resets both rings together, so entry and exit records are not left from different periods.
    // The filter is untouched.
    trace_ring_reset(TraceRing::fn_entry);
    trace_ring_reset(TraceRing::fn_exit);
    send_ok(id);
}

void debug_cmd_fn_stats(int id, const char*) {
    const FnTraceFilter& f = fn_trace_filter();
    // The totals are constant zeros; the two capacities and the filter are live values.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"entry_total\":0,\"exit_total\":0,\"stack_top\":0,"
        "\"unmatched_returns\":0,\"stack_overflows\":0,\"tail_calls\":0,\"entry_capacity\":%u,"
        "\"exit_capacity\":%u,\"filter_lo\":\"0x%08X\",\"filter_hi\":\"0x%08X\",\"active\":%d,"
        "\"direct_seen\":0,\"direct_no_cpu\":0,\"direct_filtered\":0}\n",
        id, trace_ring_capacity(TraceRing::fn_entry), trace_ring_capacity(TraceRing::fn_exit), f.lo,
        f.hi, f.active);
}

void debug_cmd_fn_entry_dump(int id, const char* line) {
    send_empty_fn_dump(id, line, TraceRing::fn_entry);
}

void debug_cmd_fn_exit_dump(int id, const char* line) {
    send_empty_fn_dump(id, line, TraceRing::fn_exit);
}

void debug_cmd_fn_entry_tail(int id, const char*) {
    if (!trace_ring_exists(TraceRing::fn_entry)) return send_error(id, "not initialized");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"entries\":[],\"emitted\":0}", id);
}

void debug_cmd_event_ring_dump(int id, const char* line) {
    char buffer[kEventPathMax];
    const char* path = json_get_str(line, "path", buffer, sizeof buffer);
    if (path == nullptr) path = "event_ring.json";
    // A refused path is given the same -1 as a failed write, so both end in one error reply and
    // the dump is not attempted.
    const int written = debug_path_accept(path) ? event_ring_dump_file(path) : -1;
    if (written < 0) return send_error(id, "event_ring file open failed");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":%s,\"entries\":%d}\n", id,
                          json_quote(path).c_str(), written);
}

void debug_cmd_event_ring_tail(int id, const char* line) {
    // The clamp bounds the allocation below and keeps n from being zero or negative.
    const int n = debug_clamp(json_get_int(line, "n", kEventTailDefault), 1, kEventTailMax);
    const size_t size = static_cast<size_t>(n) * kEventBytesPerEntry + kEventBufferExtra;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer) return send_error(id, "alloc failed");
    event_ring_dump_json(buffer.get(), size, n);
    std::string text;
    text_appendf(text, "{\"id\":%d,\"ok\":true,\"ring\":", id);
    // The buffer holds a complete JSON value, which becomes the value of ring. It is appended as a
    // C string, so it relies on the dump ending it with a null.
    text += buffer.get();
    text += "}";
    debug_server_send_line(text.c_str());
}

void debug_cmd_event_ring_clear(int id, const char*) {
    // The clear happens before the reply, so a client that has the answer can start a new
    // measurement.
    event_ring_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}\n", id);
}
