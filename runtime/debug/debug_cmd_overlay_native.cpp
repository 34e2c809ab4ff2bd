#include "debug/debug_cmd_overlay_native.h"

#include "debug/debug_pictures.h"
#include "debug/debug_requests.h"
#include "debug/diag_file.h"
#include "overlay/overlay_autocapture.h"
#include "overlay/overlay_autocompile.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_loader.h"
#include "psx/core/psx_overlay_tables.h"
#include "psx_cycles.h"
#include "util/util_json.h"

#include <algorithm>
#include <cstring>
#include <new>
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
constexpr unsigned kPathText = 512;
constexpr const char* kFpDefault = "overlay_fp.json";
constexpr uint32_t kAddressBits = 0x1FFFFFFF;
constexpr uint32_t kStaticRangeHi = 0x20000000;
constexpr int kStaticLimitDefault = 64;
constexpr int kStaticLimitMax = 1024;

struct StaticEntry {
    uint32_t address;
    uint32_t variants;
    uint64_t hits;
};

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

void debug_cmd_overlay_static_entries(int id, const char* line) {
    const uint32_t lo = json_get_hex(line, "addr_lo", 0) & kAddressBits;
    // A given bound is cut to 29 bits; the default upper bound stays above every address.
    const uint32_t hi = json_key_present(line, "addr_hi")
                            ? json_get_hex(line, "addr_hi", 0) & kAddressBits
                            : kStaticRangeHi;
    const int limit =
        std::clamp(json_get_int(line, "limit", kStaticLimitDefault), 0, kStaticLimitMax);
    std::vector<StaticEntry> top;
    try {
        top.reserve(static_cast<size_t>(limit) + 1);
    } catch (const std::bad_alloc&) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}", id);
        return;
    }
    const int count = psx_overlay_static_entry_count();
    uint64_t total_hits = 0, range_hits = 0;
    uint32_t range_entries = 0, range_variants = 0, range_hit_entries = 0;
    for (int i = 0; i < count; ++i) {
        StaticEntry e{};
        if (!psx_overlay_static_entry_stats(static_cast<uint32_t>(i), &e.address, &e.variants,
                                            &e.hits))
            break;
        total_hits += e.hits;
        const uint32_t a = e.address & kAddressBits;
        if (a < lo || a >= hi) continue;
        ++range_entries;
        range_variants += e.variants;
        range_hits += e.hits;
        if (e.hits == 0) continue;
        ++range_hit_entries;
        // After every kept entry with at least as many hits: the earlier of equals stays ahead.
        const auto at = std::find_if(top.begin(), top.end(),
                                     [&](const StaticEntry& k) { return k.hits < e.hits; });
        top.insert(at, e);
        if (top.size() > static_cast<size_t>(limit)) top.pop_back();
    }
    std::string list;
    for (const StaticEntry& e : top) {
        char item[96];
        std::snprintf(item, sizeof item, "%s{\"addr\":\"0x%08X\",\"variants\":%u,\"hits\":%llu}",
                      list.empty() ? "" : ",", e.address, e.variants,
                      static_cast<unsigned long long>(e.hits));
        list += item;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"entries\":%u,\"total_hits\":%llu,\"range_lo\":\"0x%08X\","
        "\"range_hi\":\"0x%08X\",\"range_entries\":%u,\"range_variants\":%u,\"range_hits\":%llu,"
        "\"range_hit_entries\":%u,\"top\":[%s]}",
        id, static_cast<unsigned>(std::max(count, 0)), static_cast<unsigned long long>(total_hits),
        lo, hi, range_entries, range_variants, static_cast<unsigned long long>(range_hits),
        range_hit_entries, list.c_str());
}

void debug_cmd_overlay_fp_dump(int id, const char* line) {
    char name[kPathText];
    if (!json_get_str(line, "path", name, sizeof name))
        std::snprintf(name, sizeof name, "%s", kFpDefault);
    int entries = 0;
    // Only a bare name in the diagnostics folder: the client never picks where on the host.
    if (debug_path_accept(name)) {
        const std::string folder = diag_file_folder();
        const std::string path = folder.empty() ? std::string(name) : folder + "/" + name;
        entries = std::max(overlay_loader_write_fp_file(path.c_str()), 0);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":%s,\"entries\":%d}\n", id,
                          json_quote(name).c_str(), entries);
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
