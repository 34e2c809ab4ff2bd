// The parity and device traces: dumps and their arm and reset switches.
#include "debug/debug_commands.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "psx/trace/debug_parity_trace.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr int kParityDumpMax = static_cast<int>(PARITY_RING_SIZE);
constexpr int kDeviceDumpDefault = 65536;
constexpr int kDeviceDumpMax = static_cast<int>(DEVICE_TRACE_RING_SIZE);
constexpr size_t kParityTextLimit = 12580864;
constexpr size_t kDeviceTextLimit = 12582657;
constexpr size_t kWorkBuffer = 12582912;
constexpr unsigned kNumberArgMax = 32;

// Reset first when "reset" is non-zero, then arm or disarm when "arm" is 0 or 1.
void apply_ctl(const char* line, void (*reset)(), void (*arm)(int)) {
    if (json_get_int(line, "reset", 0) != 0) reset();
    int on = 0;
    if (json_int_present(line, "arm", &on) && (on == 0 || on == 1)) arm(on);
}

uint64_t u64_arg(const char* line, const char* key, uint64_t fallback) {
    char text[kNumberArgMax];
    if (json_get_str(line, key, text, sizeof text) == nullptr) return fallback;
    return std::strtoull(text, nullptr, 0);
}

bool same_state(const ParityRecord& a, const ParityRecord& b) {
    if (a.kind != b.kind || a.epc != b.epc || a.state != b.state) return false;
    for (int i = 0; i < PARITY_WATCH_MAX; ++i)
        if (a.w[i] != b.w[i]) return false;
    return true;
}

// `,"key":[...]` with the six values, each "0x%08X" quoted or a plain decimal number.
template <typename T>
void append_six(std::string& out, const char* key, const T (&values)[PARITY_WATCH_MAX], bool hex) {
    text_appendf(out, ",\"%s\":[", key);
    for (int i = 0; i < PARITY_WATCH_MAX; ++i) {
        if (i) out += ",";
        if (hex)
            text_appendf(out, "\"0x%08X\"", static_cast<uint32_t>(values[i]));
        else
            text_appendf(out, "%llu", static_cast<unsigned long long>(values[i]));
    }
    out += "]";
}

void append_parity(std::string& out, const ParityRecord& r, unsigned reps, bool first) {
    text_appendf(out,
                 "%s{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\","
                 "\"cur_tcb\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                 "\"epc\":\"0x%08X\",\"state\":\"0x%08X\",\"target\":\"0x%08X\"",
                 first ? "" : ",", static_cast<unsigned long long>(r.seq), r.frame,
                 static_cast<unsigned long long>(r.cycle), reps, parity_kind_str(r.kind), r.cur_tcb,
                 r.pc, r.ra, r.sp, r.epc, r.state, r.target);
    append_six(out, "w", r.w, true);
    append_six(out, "wwpc", r.wwpc, true);
    append_six(out, "wwcy", r.wwcy, false);
    append_six(out, "wwf", r.wwf, false);
    append_six(out, "wwt", r.wwt, true);
    out += "}";
}

} // namespace

void debug_cmd_parity_ctl(int id, const char* line) {
    apply_ctl(line, parity_trace_reset, parity_trace_arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}\n", id,
                          parity_trace_is_armed(), parity_trace_is_frozen(),
                          static_cast<unsigned long long>(parity_trace_total()));
}

void debug_cmd_devtrace_ctl(int id, const char* line) {
    apply_ctl(line, device_trace_reset, device_trace_arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}\n", id,
                          device_trace_is_armed(),
                          static_cast<unsigned long long>(device_trace_total()));
}

void debug_cmd_parity_dump(int id, const char* line) {
    const int count = debug_clamp(json_get_int(line, "count", kParityDumpMax), 1, kParityDumpMax);
    const bool fold = json_get_int(line, "transitions", 0) != 0;
    std::unique_ptr<ParityRecord[]> records(new (std::nothrow) ParityRecord[count]);
    std::string text;
    if (records) text.reserve(kWorkBuffer);
    if (!records || text.capacity() < kWorkBuffer) return send_error(id, "oom");
    const unsigned n = parity_trace_get(records.get(), static_cast<unsigned>(count));
    text_appendf(text,
                 "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,"
                 "\"count\":%u,\"entries\":[",
                 id, static_cast<unsigned long long>(parity_trace_total()), parity_trace_is_armed(),
                 parity_trace_is_frozen(), n);
    unsigned emitted = 0;
    unsigned skipped = 0;
    for (unsigned i = 0; i < n && text.size() <= kParityTextLimit; ++i) {
        const ParityRecord& r = records[i];
        if (fold && r.kind == PARITY_DISPATCH && i + 1 < n && same_state(r, records[i + 1])) {
            ++skipped;
            continue;
        }
        append_parity(text, r, skipped + 1, emitted == 0);
        skipped = 0;
        ++emitted;
    }
    text_appendf(text, "],\"emitted\":%u}\n", emitted);
    debug_server_send_line(text.c_str());
}

void debug_cmd_devtrace_dump(int id, const char* line) {
    const int count =
        debug_clamp(json_get_int(line, "count", kDeviceDumpDefault), 1, kDeviceDumpMax);
    const uint64_t cyc_lo = u64_arg(line, "cyc_lo", 0);
    const uint64_t cyc_hi = u64_arg(line, "cyc_hi", ~0ull);
    const int src = json_get_int(line, "src", -1);
    std::unique_ptr<DeviceEvent[]> events(new (std::nothrow) DeviceEvent[count]);
    std::string text;
    if (events) text.reserve(kWorkBuffer);
    if (!events || text.capacity() < kWorkBuffer) return send_error(id, "oom");
    const unsigned n = device_trace_get(events.get(), static_cast<unsigned>(count));
    text_appendf(text,
                 "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[", id,
                 static_cast<unsigned long long>(device_trace_total()), device_trace_is_armed(), n);
    unsigned emitted = 0;
    for (unsigned i = 0; i < n && text.size() < kDeviceTextLimit; ++i) {
        const DeviceEvent& e = events[i];
        if (e.cycle < cyc_lo || e.cycle >= cyc_hi) continue;
        if (src >= 0 && e.source != static_cast<uint32_t>(src)) continue;
        text_appendf(text,
                     "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\","
                     "\"detail\":%u}",
                     emitted ? "," : "", static_cast<unsigned long long>(e.seq),
                     static_cast<unsigned long long>(e.cycle), e.frame, e.source,
                     device_source_str(e.source), e.detail);
        ++emitted;
    }
    text_appendf(text, "],\"emitted\":%u}\n", emitted);
    debug_server_send_line(text.c_str());
}
