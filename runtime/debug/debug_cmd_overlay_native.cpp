#include "debug/debug_cmd_overlay_native.h"

#include "debug/debug_requests.h"
#include "overlay/overlay_autocapture.h"
#include "overlay/overlay_autocompile.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_loader.h"
#include "psx_cycles.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kCandidatesBuffer = 65536;
constexpr size_t kShadowBuffer = 262144;
constexpr size_t kShadowDetailBuffer = 8192;
constexpr size_t kNativeRingBuffer = 2097152;
constexpr size_t kCompileStatusBuffer = 4096;
constexpr int kBlockedMax = 64;
constexpr uint64_t kWedgedAfterMs = 30000;
constexpr unsigned kModeText = 32;

// A loader dump written into its own static buffer (they live as long as the program).
template <size_t N> const char* dump_into(size_t (*dump)(char*, size_t)) {
    static char buffer[N];
    dump(buffer, sizeof buffer);
    return buffer;
}

void send_switch(int id, const char* key, int value) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%d}\n", id, key, value);
}

} // namespace

void debug_cmd_overlay_candidates(int id, const char* line) {
    const bool has_pc = json_key_present(line, "pc");
    const uint32_t pc = json_get_hex(line, "pc", 0);
    const bool lazy = json_get_int(line, "lazy", 0) != 0;
    static char buffer[kCandidatesBuffer];
    if (!has_pc)
        overlay_loader_dump_candidates(buffer, sizeof buffer);
    else if (lazy)
        overlay_loader_dump_lazy_at(pc, buffer, sizeof buffer);
    else
        overlay_loader_dump_candidates_at(pc, buffer, sizeof buffer);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"candidates\":%s}\n", id, buffer);
}

void debug_cmd_overlay_native_ring(int id, const char*) {
    std::vector<char> buffer;
    try {
        buffer.resize(kNativeRingBuffer);
    } catch (const std::bad_alloc&) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}\n", id);
        return;
    }
    overlay_loader_dump_native_ring(buffer.data(), buffer.size());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ring\":%s}", id, buffer.data());
}

void debug_cmd_overlay_irq_suppress_on(int id, const char*) {
    overlay_loader_set_irq_suppress(1, 0);
    send_switch(id, "irq_suppress", 1);
}

void debug_cmd_overlay_irq_suppress_off(int id, const char*) {
    uint64_t suppressed = 0;
    overlay_loader_get_irq_suppress(nullptr, nullptr, &suppressed);
    overlay_loader_set_irq_suppress(0, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}\n",
                          id, static_cast<unsigned long long>(suppressed));
}

void debug_cmd_overlay_irq_ratelimit(int id, const char* line) {
    int n = json_get_int(line, "n", 1);
    if (n < 2) n = 1;
    overlay_loader_set_irq_suppress(1, static_cast<uint32_t>(n));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}\n", id, n);
}

void debug_cmd_overlay_native_event_granularity(int id, const char* line) {
    char mode[kModeText];
    if (!json_get_str(line, "mode", mode, sizeof mode)) {
        send_error(id, "missing mode (conservative|normal)");
        return;
    }
    g_event_step_conservative = std::strcmp(mode, "conservative") == 0 ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}\n", id,
                          g_event_step_conservative ? "conservative" : "normal");
}

void debug_cmd_overlay_diff_on(int id, const char*) {
    overlay_loader_set_diff_mode(1);
    send_switch(id, "diff_mode", 1);
}

void debug_cmd_overlay_diff_off(int id, const char*) {
    overlay_loader_set_diff_mode(0);
    send_switch(id, "diff_mode", 0);
}

void debug_cmd_overlay_shadow_dump(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"shadow\":%s}\n", id,
                          dump_into<kShadowBuffer>(overlay_loader_dump_shadow));
}

void debug_cmd_overlay_shadow_detail(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"detail\":%s}\n", id,
                          dump_into<kShadowDetailBuffer>(overlay_loader_dump_shadow_detail));
}

void debug_cmd_overlay_native_on(int id, const char*) {
    overlay_loader_set_native_exec(1);
    send_switch(id, "native_exec", 1);
}

void debug_cmd_overlay_native_off(int id, const char*) {
    overlay_loader_set_native_exec(0);
    send_switch(id, "native_exec", 0);
}

void debug_cmd_overlay_native_block(int id, const char* line) {
    if (json_get_int(line, "clear", 0) != 0) overlay_loader_native_block_clear();
    if (json_key_present(line, "addr"))
        overlay_loader_native_block_add(json_get_hex(line, "addr", 0));
    uint32_t blocked[kBlockedMax];
    const int count = overlay_loader_native_block_list(blocked, kBlockedMax);
    std::string list;
    for (int i = 0; i < count; ++i) {
        char item[16];
        std::snprintf(item, sizeof item, "%s\"0x%08X\"", i ? "," : "", blocked[i]);
        list += item;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%llu,\"blocked\":[%s]}\n", id, count,
        static_cast<unsigned long long>(overlay_loader_native_block_hits()), list.c_str());
}

void debug_cmd_overlay_cps_probe(int id, const char* line) {
    if (json_key_present(line, "addr")) overlay_loader_cps_probe_set(json_get_hex(line, "addr", 0));
    uint32_t pc = 0, count = 0;
    int chosen = 0, in_range = 0, candidate = 0, nranges = 0, matched = 0, outcome = 0;
    overlay_loader_cps_probe_get(&pc, &count, &chosen, &in_range, &candidate, &nranges, &matched,
                                 &outcome);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%u,"
                          "\"chosen_addr\":\"0x%08X\",\"ci\":%d,\"chosen_nranges\":%d,"
                          "\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}\n",
                          id, pc, count, static_cast<uint32_t>(chosen), candidate, nranges,
                          in_range, matched, outcome);
}

void debug_cmd_overlay_capture_dump(int id, const char*) {
    overlay_capture_write_json();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%u}\n", id,
                          overlay_capture_count());
}

void debug_cmd_autocompile_status(int id, const char*) {
    int enabled = 0;
    uint32_t triggers = 0, backoff = 0, futile = 0;
    uint64_t pressure = 0;
    overlay_autocapture_get_status(&enabled, &triggers, &pressure);
    overlay_autocapture_get_futility(&backoff, &futile);
    int active = 0, write_state = 0, job = 0, pending = 0;
    uint32_t job_attempts = 0, attempts = 0;
    overlay_autocapture_get_gates(&active, &write_state, &job, &job_attempts, &pending, &attempts);
    const uint64_t since = overlay_autocapture_ms_since_sample();
    char compile[kCompileStatusBuffer];
    autocompile_status_json(compile, sizeof compile);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%d,\"triggers\":%u,\"futile_skips\":%u,"
        "\"backoff_mult\":%u,\"last_pressure\":%llu,\"last_insns_pressure\":%llu,"
        "\"autocapture\":{\"wedged\":%d,\"gate\":\"%s\",\"ms_since_sample\":%llu,"
        "\"capture_active\":%d,\"write_state\":%d,\"write_job_pending\":%d,"
        "\"write_job_attempts\":%u,\"provider_pending\":%d,\"provider_attempts\":%u},"
        "\"compile\":%s}\n",
        id, enabled, triggers, futile, backoff, static_cast<unsigned long long>(pressure),
        static_cast<unsigned long long>(overlay_autocapture_last_insns_delta()),
        enabled && since > kWedgedAfterMs ? 1 : 0, overlay_autocapture_gate_name(),
        static_cast<unsigned long long>(since), active, write_state, job, job_attempts, pending,
        attempts, compile);
}

void debug_cmd_autocompile_run(int id, const char*) {
    const PsxCodeProvider* provider = code_provider_active();
    const int started = provider && provider->request ? provider->request() : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}\n", id,
                          started, provider ? provider->name : "");
}

void debug_cmd_overlay_rescan(int id, const char*) {
    overlay_loader_rescan();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}
