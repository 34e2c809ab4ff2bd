// Profiling, lockstep, translation and probe commands: the guest-execution shortcuts' switches
// and statistics, the lockstep verifiers, the liveness command and the probes' reports.
#include "debug/debug_commands.h"
#include "debug/debug_pictures.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "psx/trace/debug_ce_profile.h"
#include "psx/trace/debug_unknown_dispatch.h"

#include "host_base/host_frame_count.h"
#include "psx/core/psx_sites.h"

#include "gl/vk_renderer.h"
#include "psx/cdrom/cdrom.h"
#include "psx/content/text_xlate.h"
#include "psx/core/psx_call_probe.h"
#include "psx/core/psx_datashards.h"
#include "psx/core/psx_idle_skip.h"
#include "psx/core/psx_ls_verifier.h"
#include "psx/core/psx_starvation.h"
#include "psx/core/psx_vsync_query_hle.h"
#include "psx/trace/host_cycle_profile.h"
#include "psx/trace/host_rings.h"
#include "util/util_json.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// Answers commands that switch guest-execution shortcuts and report their statistics, lockstep
// results, probes and profiles. Where a request carries settings, the handler applies them before
// it builds the report, so the reply shows the state after the change. Large reports go through
// debug_send_embedded, which takes a buffer size and a producer that fills the buffer. The guest
// cycle command does its own work: it walks a ring of samples and either writes them to a file or
// adds up their weights by address. No state is kept here between requests.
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
constexpr unsigned kWatchTargetsMax = 512;
constexpr size_t kWatchListMax = 744;
constexpr int kVkPerfCountDefault = 60;
constexpr size_t kVkPerfJson = 1024;

// A switch argument: 0 or 1 sets it; any other value, or none, leaves it alone.
bool switch_arg(const char* line, const char* key, int* on) {
    // A missing key reads as -1 and so falls outside 0 and 1. The value is stored even when the
    // result is false, so a caller may use it only after a true result.
    const int v = json_get_int(line, key, -1);
    *on = v;
    return v == 0 || v == 1;
}

} // namespace

void debug_cmd_data_shards(int id, const char* line) {
    int on = 0;
    // The switch is set before the statistics are produced, so they already reflect it.
    if (switch_arg(line, "enable", &on)) ds_set_enabled(on);
    debug_send_embedded(id, "", kDataShardsJson, ds_stats_json);
}

void debug_cmd_vsync_query_hle(int id, const char* line) {
    // One variable serves the three keys, because switch_arg overwrites it on each call and a
    // setter runs only when its own key held 0 or 1.
    int on = 0;
    if (switch_arg(line, "enable", &on)) psx_vsync_query_hle_set_enabled(on);
    if (switch_arg(line, "horizon", &on)) psx_vsync_query_hle_set_horizon_enabled(on);
    if (switch_arg(line, "extra", &on)) psx_vsync_query_hle_set_extra_horizon_enabled(on);
    debug_send_embedded(id, "", kVsyncHleJson, psx_vsync_query_hle_stats_json);
}

void debug_cmd_warm_cd_route(int id, const char* line) {
    int on = 0;
    if (switch_arg(line, "enable", &on)) cdrom_warm_route_set_enabled(on);
    char stats[kWarmRouteJson] = {};
    // This text is pasted into the reply straight after a comma, so it has to be plain object
    // members without braces around them.
    cdrom_warm_route_stats_json(stats, static_cast<int>(sizeof stats));
    // This reply is followed by a line feed of its own: it ends with an empty line.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, stats);
}

void debug_cmd_idle_skip(int id, const char* line) {
    int on = 0;
    if (switch_arg(line, "enable", &on)) psx_idle_skip_set_enabled(on);
    // Taken after the switch. The "enabled" member below comes from the live flag and not from the
    // request, so it is right even when no switch was sent.
    const PsxIdleSkipStats s = psx_idle_skip_stats();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,"
                          "\"cycles_skipped\":%llu,\"last_pc\":\"0x%08X\",\"last_quantum\":%u}",
                          id, static_cast<int>(g_idle_skip.process.g_idle_skip_enabled),
                          static_cast<unsigned long long>(s.count),
                          static_cast<unsigned long long>(s.cycles), s.last_pc, s.last_quantum);
}

namespace {

// The lockstep verifiers' shared arguments: "record_only" of 0 or more, and a window when "lo"
// and "hi" are both 0 or more.
void lockstep_args(const char* line, void (*record_only)(int), void (*window)(uint32_t, uint32_t)) {
    // -1 marks a missing argument, so 0 is still passed on as a real setting.
    const int only = json_get_int(line, "record_only", -1);
    if (only >= 0) record_only(only);
    const int lo = json_get_int(line, "lo", -1);
    const int hi = json_get_int(line, "hi", -1);
    // One bound alone changes nothing: lo=0 with hi=0 sets a window, while lo=16 without hi leaves
    // the old one in place.
    if (lo >= 0 && hi >= 0) window(static_cast<uint32_t>(lo), static_cast<uint32_t>(hi));
}

} // namespace

void debug_cmd_lockstep(int id, const char* line) {
    // The same argument reader serves both verifiers; only the two setters handed to it differ, so
    // this command can't change the function verifier's settings.
    lockstep_args(line, ls_set_record_only, ls_set_window);
    debug_send_embedded(id, "\"lockstep\":", kLockstepJson, ls_get_diverge_json);
}

void debug_cmd_lockstep_func(int id, const char* line) {
    lockstep_args(line, ls_func_set_record_only, ls_func_set_window);
    debug_send_embedded(id, "\"lockstep_func\":", kLockstepFuncJson, ls_get_func_json);
}

void debug_cmd_vk_perf(int id, const char* line) {
    const int count = json_get_int(line, "count", kVkPerfCountDefault);
    debug_send_embedded(id, "\"vk_perf\":", kVkPerfJson,
                        [count](char* b, size_t n) { return vk_perf_json(b, n, count); });
}

void debug_cmd_stack_profile(int id, const char*) {
    // The lambda adapts the size type: the producer takes an int, and the buffer size passed here
    // fits one easily.
    debug_send_embedded(id, "\"sp\":", kStackProfileJson, [](char* b, size_t n) {
        return stack_profile_json(b, static_cast<int>(n));
    });
}

void debug_cmd_xprobe(int id, const char*) {
    debug_send_embedded(id, "\"xprobe\":", kXprobeJson, dirty_ram_xprobe_json);
}

void debug_cmd_xprobe_arm(int id, const char* line) {
    // Missing arguments reach the probe as 0 and are not skipped, so each arm request sets all
    // three values.
    const int frame_trip = json_get_int(line, "frame_trip", 0);
    const int stk_kb = json_get_int(line, "stk_kb", 0);
    const int warmup = json_get_int(line, "warmup", 0);
    dirty_ram_xprobe_arm(frame_trip, stk_kb, warmup);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}",
                          id, frame_trip, stk_kb, warmup);
}

void debug_cmd_xprobe_watch(int id, const char* line) {
    // Only a request with the key changes the watch list; without it the command just reports.
    if (json_key_present(line, "targets")) {
        char targets[kWatchTargetsMax] = {};
        json_get_str(line, "targets", targets, sizeof targets);
        dirty_ram_xprobe_watch_set(targets);
    }
    const int count = dirty_ram_xprobe_watch_count();
    std::string list;
    for (int i = 0; i < count; ++i) {
        uint32_t address = 0;
        // An entry that can't be read is skipped, so the list may be shorter than "count". The
        // comma therefore depends on the list being empty and not on the index.
        if (!dirty_ram_xprobe_watch_get(i, &address)) continue;
        // Exactly large enough: a comma, two quotes and ten address characters make 13, plus the
        // terminator.
        char item[sizeof "\"0x00000000\","] = {};
        std::snprintf(item, sizeof item, "%s\"0x%08X\"", list.empty() ? "" : ",", address);
        // Ends the list before it reaches 744 bytes. The first item takes 12 bytes and later ones
        // 13, so 57 addresses fit (740 bytes) and the 58th is left out, while "count" still gives
        // the full number.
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
    debug_send_embedded(id, "\"ce\":", kCeProfileJson,
                        [](char* b, size_t n) { return ce_profile_json(b, static_cast<int>(n)); });
}

void debug_cmd_xlate(int id, const char* line) {
    // Preset to "stats", which is the report a request without "sub" gets.
    char sub[kXlateSubMax] = "stats";
    if (json_key_present(line, "sub")) json_get_str(line, "sub", sub, sizeof sub);
    // The name is captured by reference, so the producer has to run before this handler returns.
    debug_send_embedded(id, "\"xlate\":", kXlateJson, [&sub](char* b, size_t n) {
        return text_xlate_debug_json(sub, b, static_cast<int>(n));
    });
}

// This system records no starvation events (the ring's hooks are without effect), so the walk
// finds nothing: the reply carries the ring's total and an empty list.
void debug_cmd_starv_ring(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"returned\":0,\"entries\":[]}",
                          id, static_cast<unsigned long long>(starvation_ring_total()));
}

namespace {

constexpr unsigned kGcpPathBytes = 512;
constexpr unsigned kGcpKeyBytes = 16;
constexpr int kGcpTopDefault = 32;
constexpr int kGcpTopMax = 256;
constexpr uint32_t kGcpSlots = 16384;
// An odd factor with a power-of-two table size gives 16384 consecutive word addresses 16384
// different home slots.
constexpr uint32_t kGcpHashFactor = 14769;
// Bounds the work for one sample when the table is crowded; a value that finds no place within
// this many slots counts as dropped.
constexpr uint32_t kGcpProbe = 64;

// The grouping field a key's first letter picks: r the return address, n the native function,
// b the last compiled block, d the dispatched function, anything else the last function entered.
uint32_t gcp_group_value(const GuestCycleSample& s, char key) {
    switch (key) {
    case 'r':
        return s.ra;
    case 'n':
        return s.native;
    case 'b':
        return s.block;
    case 'd':
        return s.disp;
    default:
        return s.fn;
    }
}

// An open-addressing hash table held in three parallel arrays, which sums weights by 32-bit value.
// The separate used flag is needed because 0 is a valid value. Slots are never freed, so the first
// unused slot on a probe path proves that the value isn't stored yet. init must succeed before add
// is called.
struct GcpGroups {
    std::vector<uint32_t> value;
    std::vector<uint64_t> weight;
    std::vector<uint8_t> used;
    uint64_t drops = 0;

    bool init() {
        // Running out of memory becomes a false result, so the command can answer with an error
        // and the exception doesn't leave this function.
        try {
            value.assign(kGcpSlots, 0);
            weight.assign(kGcpSlots, 0);
            used.assign(kGcpSlots, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // Probes slot pairs from the value's home slot for up to kGcpProbe slots.
    void add(uint32_t v, uint64_t w) {
        // Dividing by 4 drops the two low bits, which are zero in aligned addresses. 0x80010000
        // has home slot 0 and 0x80010004 has 14769. Values that differ only in those two bits
        // share a home but stay separate, since the full value is compared.
        const uint32_t home = (v / 4) * kGcpHashFactor; // wraps in 32 bits by design
        for (uint32_t i = 0; i < kGcpProbe; ++i) {
            const uint32_t slot = (home + i) % kGcpSlots;
            if (used[slot] && value[slot] == v) {
                weight[slot] += w;
                return;
            }
            // The search for the value ends here, and the sample starts a new group in this slot.
            if (!used[slot]) {
                used[slot] = 1;
                value[slot] = v;
                weight[slot] = w;
                return;
            }
        }
        // Reached when the probed slots are all taken by other values. The weight is kept apart,
        // so the reply can tell how much is absent from the groups.
        drops += w;
    }
};

} // namespace

void debug_cmd_gcp_ring(int id, const char* line) {
    const uint64_t total = guest_cycle_profile_total();
    const uint64_t oldest = guest_cycle_profile_oldest();
    GuestCycleSample first{}, last{};
    // The test on total comes first because total - 1 would wrap around on an empty ring.
    const bool held = total > 0 && guest_cycle_profile_get(oldest, &first) &&
                      guest_cycle_profile_get(total - 1, &last);
    // If either end can't be read, both are zeroed, so the header never mixes a real sample with
    // an empty one.
    if (!held) first = last = GuestCycleSample{};
    // Built without braces, because the three forms of the reply below each wrap it and add their
    // own members.
    char header[384];
    std::snprintf(header, sizeof header,
                  "\"id\":%d,\"ok\":true,\"period\":%u,\"total\":%llu,\"capacity\":%u,"
                  "\"oldest_frame\":%u,\"newest_frame\":%u,\"oldest_cycle\":%llu,"
                  "\"newest_cycle\":%llu",
                  id, guest_cycle_profile_period(), static_cast<unsigned long long>(total),
                  static_cast<unsigned>(guest_cycle_profile_capacity()), first.frame, last.frame,
                  static_cast<unsigned long long>(first.cycle),
                  static_cast<unsigned long long>(last.cycle));
    const int lo_arg = json_get_int(line, "frame_lo", 0);
    const int hi_arg = json_get_int(line, "frame_hi", -1);
    // Both limits are inclusive. A negative lower limit becomes 0, and a missing or negative upper
    // limit means no limit.
    const uint32_t frame_lo = lo_arg < 0 ? 0 : static_cast<uint32_t>(lo_arg);
    const uint32_t frame_hi = hi_arg < 0 ? UINT32_MAX : static_cast<uint32_t>(hi_arg);
    char path[kGcpPathBytes] = {};
    json_get_str(line, "path", path, sizeof path);
    // A path wins over a key: the rows go to the file and no grouping is done.
    if (path[0] != '\0') {
        uint64_t rows = 0, weight = 0;
        if (!debug_path_accept(path) ||
            !guest_cycle_profile_write_csv(path, frame_lo, frame_hi, &rows, &weight))
            return send_error(id, "cannot open path");
        debug_server_send_fmt("{%s,\"rows\":%llu,\"weight\":%llu}", header,
                              static_cast<unsigned long long>(rows),
                              static_cast<unsigned long long>(weight));
        return;
    }
    char key[kGcpKeyBytes] = {};
    json_get_str(line, "key", key, sizeof key);
    // With neither path nor key the command is a cheap status query that doesn't walk the ring.
    if (key[0] == '\0') {
        debug_server_send_fmt("{%s}", header);
        return;
    }
    const int top = debug_clamp(json_get_int(line, "top", kGcpTopDefault), 1, kGcpTopMax);
    GcpGroups groups;
    if (!groups.init()) return send_error(id, "oom");
    uint64_t rows = 0, weight_sum = 0;
    // The end was fixed by the total read at the start, so samples added later are not followed. A
    // sequence number that can no longer be read is skipped.
    for (uint64_t seq = oldest; total > 0 && seq < total; ++seq) {
        GuestCycleSample sample{};
        if (!guest_cycle_profile_get(seq, &sample)) continue;
        if (sample.frame < frame_lo || sample.frame > frame_hi) continue;
        // Counted before grouping, so both sums include samples the table drops, and the shares
        // below are parts of the whole weight.
        ++rows;
        weight_sum += sample.weight;
        groups.add(gcp_group_value(sample, key[0]), sample.weight);
    }
    // The heaviest groups first; an equal weight keeps the lower slot ahead.
    std::vector<uint32_t> order;
    for (uint32_t slot = 0; slot < kGcpSlots; ++slot)
        if (groups.used[slot]) order.push_back(slot);
    std::stable_sort(order.begin(), order.end(), [&groups](uint32_t a, uint32_t b) {
        return groups.weight[a] > groups.weight[b];
    });
    // Cut only after sorting, so that the groups left are the heaviest.
    if (order.size() > static_cast<size_t>(top)) order.resize(static_cast<size_t>(top));
    std::string out;
    // The key is text from the request, so it is quoted for JSON. It is echoed whole although only
    // its first letter chose the field.
    text_appendf(out, "{%s,\"key\":%s", header, json_quote(key).c_str());
    text_appendf(out, ",\"rows\":%llu,\"weight\":%llu,\"drops\":%llu,\"top\":[",
                 static_cast<unsigned long long>(rows), static_cast<unsigned long long>(weight_sum),
                 static_cast<unsigned long long>(groups.drops));
    for (size_t i = 0; i < order.size(); ++i) {
        const uint32_t slot = order[i];
        const uint64_t w = groups.weight[slot];
        // A group of weight 25 out of 200 shows 0.1250. With no weight at all the share is 0,
        // which avoids dividing by zero.
        text_appendf(out, "%s{\"addr\":\"0x%08X\",\"weight\":%llu,\"share\":%.4f}",
                     i == 0 ? "" : ",", groups.value[slot], static_cast<unsigned long long>(w),
                     weight_sum == 0 ? 0.0
                                     : static_cast<double>(w) / static_cast<double>(weight_sum));
    }
    out += "]}";
    // The text is complete by now, so it is sent as it stands and not formatted a second time.
    debug_server_send_line(out.c_str());
}
