// Profiling, lockstep, translation and probe commands: the guest-execution shortcuts' switches
// and statistics, the lockstep verifiers, the liveness command and the probes' reports.
#include "debug/debug_ce_profile.h"
#include "debug/debug_commands.h"
#include "debug/debug_requests.h"
#include "debug/debug_unknown_dispatch.h"

#include "host/host_frame_count.h"
#include "psx/core/psx_sites.h"

#include "content/text_xlate.h"
#include "gl/vk_renderer.h"
#include "host/host_rings.h"
#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_call_probe.h"
#include "psx/core/psx_datashards.h"
#include "psx/core/psx_idle_skip.h"
#include "psx/core/psx_ls_verifier.h"
#include "psx/core/psx_vsync_query_hle.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

void debug_cmd_ping(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,"
                          "\"dispatch_miss_unique\":%d,\"segment_miss_total\":%llu}",
                          id, static_cast<unsigned long long>(s_frame_count),
                          static_cast<unsigned long long>(crash_trace_unknown_seq_get()),
                          static_cast<int>(crash_trace_unknown_unique_count()),
                          static_cast<unsigned long long>(psx_segment_miss_total()));
}

namespace {

constexpr size_t kDataShardsJson = 1024;
constexpr size_t kVsyncHleJson = 512;
constexpr size_t kWarmRouteJson = 512;
constexpr size_t kLockstepJson = 4096;
constexpr size_t kLockstepFuncJson = 8192;
constexpr size_t kStackProfileJson = 24576;
constexpr size_t kXprobeJson = 56000;
constexpr size_t kCeProfileJson = 49152;
constexpr size_t kXlateJson = 1048576;
constexpr unsigned kXlateSubMax = 32;
// The largest reply the server sends; an embedded producer that needs more is refused whole.
constexpr size_t kEmbedMax = 67108864;
constexpr unsigned kWatchTargetsMax = 512;
constexpr size_t kWatchListMax = 744;
constexpr int kVkPerfCountDefault = 60;
constexpr size_t kVkPerfJson = 1024;

// A switch argument: 0 or 1 sets it; any other value, or none, leaves it alone.
bool switch_arg(const char* line, const char* key, int* on) {
    const int v = json_get_int(line, key, -1);
    *on = v;
    return v == 0 || v == 1;
}

// Replies "{"id":N,"ok":true,PREFIX<producer's text>}". A producer that reports the length
// it needed (snprintf style) and did not fit the first buffer is asked again with room for that
// length, up to the reply limit; beyond it the reply is "reply too large" instead of a cut text.
template <typename Produce>
void send_embedded(int id, const char* prefix, size_t size, Produce produce) {
    std::string buffer(size, '\0');
    int n = produce(buffer.data(), buffer.size());
    if (n >= 0 && static_cast<size_t>(n) >= size) {
        if (static_cast<size_t>(n) + 1 > kEmbedMax) return send_error(id, "reply too large");
        buffer.assign(static_cast<size_t>(n) + 1, '\0');
        n = produce(buffer.data(), buffer.size());
    }
    buffer.resize(n > 0 ? std::min(static_cast<size_t>(n), buffer.size() - 1) : 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s%s}", id, prefix, buffer.c_str());
}

} // namespace

void debug_cmd_data_shards(int id, const char* line) {
    int on = 0;
    if (switch_arg(line, "enable", &on)) ds_set_enabled(on);
    send_embedded(id, "", kDataShardsJson, ds_stats_json);
}

void debug_cmd_vsync_query_hle(int id, const char* line) {
    int on = 0;
    if (switch_arg(line, "enable", &on)) psx_vsync_query_hle_set_enabled(on);
    if (switch_arg(line, "horizon", &on)) psx_vsync_query_hle_set_horizon_enabled(on);
    if (switch_arg(line, "extra", &on)) psx_vsync_query_hle_set_extra_horizon_enabled(on);
    send_embedded(id, "", kVsyncHleJson, psx_vsync_query_hle_stats_json);
}

void debug_cmd_warm_cd_route(int id, const char* line) {
    int on = 0;
    if (switch_arg(line, "enable", &on)) cdrom_warm_route_set_enabled(on);
    char stats[kWarmRouteJson] = {};
    cdrom_warm_route_stats_json(stats, static_cast<int>(sizeof stats));
    // This reply is followed by a line feed of its own: it ends with an empty line.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, stats);
}

void debug_cmd_idle_skip(int id, const char* line) {
    int on = 0;
    if (switch_arg(line, "enable", &on)) g_idle_skip_enabled = on;
    const PsxIdleSkipStats s = psx_idle_skip_stats();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,"
                          "\"cycles_skipped\":%llu,\"last_pc\":\"0x%08X\",\"last_quantum\":%u}",
                          id, static_cast<int>(g_idle_skip_enabled),
                          static_cast<unsigned long long>(s.count),
                          static_cast<unsigned long long>(s.cycles), s.last_pc, s.last_quantum);
}

namespace {

// The lockstep verifiers' shared arguments: "record_only" of 0 or more, and a window when "lo"
// and "hi" are both 0 or more.
void lockstep_args(const char* line, void (*record_only)(int), void (*window)(uint32_t, uint32_t)) {
    const int only = json_get_int(line, "record_only", -1);
    if (only >= 0) record_only(only);
    const int lo = json_get_int(line, "lo", -1);
    const int hi = json_get_int(line, "hi", -1);
    if (lo >= 0 && hi >= 0) window(static_cast<uint32_t>(lo), static_cast<uint32_t>(hi));
}

} // namespace

void debug_cmd_lockstep(int id, const char* line) {
    lockstep_args(line, ls_set_record_only, ls_set_window);
    send_embedded(id, "\"lockstep\":", kLockstepJson, ls_get_diverge_json);
}

void debug_cmd_lockstep_func(int id, const char* line) {
    lockstep_args(line, ls_func_set_record_only, ls_func_set_window);
    send_embedded(id, "\"lockstep_func\":", kLockstepFuncJson, ls_get_func_json);
}

void debug_cmd_vk_perf(int id, const char* line) {
    const int count = json_get_int(line, "count", kVkPerfCountDefault);
    send_embedded(id, "\"vk_perf\":", kVkPerfJson,
                  [count](char* b, size_t n) { return vk_perf_json(b, n, count); });
}

void debug_cmd_stack_profile(int id, const char*) {
    send_embedded(id, "\"sp\":", kStackProfileJson,
                  [](char* b, size_t n) { return stack_profile_json(b, static_cast<int>(n)); });
}

void debug_cmd_xprobe(int id, const char*) {
    send_embedded(id, "\"xprobe\":", kXprobeJson, dirty_ram_xprobe_json);
}

void debug_cmd_xprobe_arm(int id, const char* line) {
    const int frame_trip = json_get_int(line, "frame_trip", 0);
    const int stk_kb = json_get_int(line, "stk_kb", 0);
    const int warmup = json_get_int(line, "warmup", 0);
    dirty_ram_xprobe_arm(frame_trip, stk_kb, warmup);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}",
                          id, frame_trip, stk_kb, warmup);
}

void debug_cmd_xprobe_watch(int id, const char* line) {
    if (json_key_present(line, "targets")) {
        char targets[kWatchTargetsMax] = {};
        json_get_str(line, "targets", targets, sizeof targets);
        dirty_ram_xprobe_watch_set(targets);
    }
    const int count = dirty_ram_xprobe_watch_count();
    std::string list;
    for (int i = 0; i < count; ++i) {
        uint32_t address = 0;
        if (!dirty_ram_xprobe_watch_get(i, &address)) continue;
        char item[sizeof "\"0x00000000\","] = {};
        std::snprintf(item, sizeof item, "%s\"0x%08X\"", list.empty() ? "" : ",", address);
        if (list.size() + std::strlen(item) >= kWatchListMax) break;
        list += item;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[%s]%s}", id, count, list.c_str(),
        count == 0 ? ",\"note\":\"no targets watched - the xprobe watched dump will be empty "
                     "regardless of what the game calls; pass targets=0x... to watch\""
                   : "");
}

void debug_cmd_ce_profile(int id, const char*) {
    send_embedded(id, "\"ce\":", kCeProfileJson,
                  [](char* b, size_t n) { return ce_profile_json(b, static_cast<int>(n)); });
}

void debug_cmd_xlate(int id, const char* line) {
    char sub[kXlateSubMax] = "stats";
    if (json_key_present(line, "sub")) json_get_str(line, "sub", sub, sizeof sub);
    send_embedded(id, "\"xlate\":", kXlateJson, [&sub](char* b, size_t n) {
        return text_xlate_debug_json(sub, b, static_cast<int>(n));
    });
}
