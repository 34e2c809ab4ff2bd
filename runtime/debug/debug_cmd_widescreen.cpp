// Widescreen tuning and probes: ws_aspect_cone_site, ws_margin, ws_hud_mode, ws_tag_stats,
// ws_aspect, ws_backdrop_ring, ws_ui_groups, ws_backdrop_margin, ws_backdrop_stretch,
// ws_dbg_stretch, ws_far_threshold, ws_dome, ws_dome_probe, ws_census and tkp9_freshfix. Most set
// a value of the widescreen engine and report it back, so the engine can be retuned while the
// game runs.
#include "debug/debug_commands.h"
#include "debug/debug_pictures.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "gl/gl_renderer.h"
#include "host_base/host_frame_count.h"
#include "psx/geometry/gte_projection.h"
#include "psx/geometry/ws_backdrop.h"
#include "psx/geometry/ws_bdsite.h"
#include "psx/geometry/ws_bg2d.h"
#include "psx/geometry/ws_cone.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_diag.h"
#include "psx/geometry/ws_tags.h"
#include "psx/gpu/gpu_diag.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr unsigned kAddressArg = 32;
constexpr unsigned kMatchArg = 40;
constexpr unsigned kActionArg = 16;
constexpr unsigned kCensusPathArg = 256;
// Two leading words and then two for each of the eight counters: 2 + 2 * 8 = 18. A ninth counter
// needs 20.
constexpr int kConeWords = 18;
constexpr int kConeCounters = 8;
// The value the margin and threshold commands take as "not given".
constexpr int kNotGiven = -123456789;
constexpr int kBackdropAdaptive = -2;
// Drops the top three address bits, so 0x80123456 and 0x00123456 become the same value.
constexpr uint32_t kAddress29 = 0x1FFFFFFFu;
constexpr uint32_t kClutMask = 0xFFFFu;
constexpr int kDomeOn = 1, kDomeNum = 16, kDomeDen = 9;
constexpr int kDomeProbeEntries = 48;
constexpr size_t kDomeProbeText = 4016;
constexpr int kBackdropRingText = 65536;
constexpr int kUiGroupsText = 524288;
constexpr uint32_t kCensusFailed = 0xFFFFFFFFu;

// The buffer comes from calloc and so must go back through free; the default deleter would use
// delete.
struct FreeChars {
    void operator()(char* p) const { std::free(p); }
};

// A reply object holding the members a producer writes into a fixed buffer of `size` bytes.
void send_members(int id, int size, int (*produce)(char*, int)) {
    // On the heap because callers ask for up to 524288 bytes.
    const std::unique_ptr<char, FreeChars> buffer(static_cast<char*>(std::calloc(size, 1)));
    if (!buffer) {
        send_error(id, "alloc failed");
        return;
    }
    const int n = std::min(produce(buffer.get(), size), size - 1);
    buffer.get()[std::max(n, 0)] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, n > 0 ? "," : "", buffer.get());
}

// Writes one nested object with a leading comma, so a member must already stand before it. Several
// reply names differ from the fields: requests go out as "tag_calls", refused as "tag_rejected",
// matches as "hit" and changed as "guard_mismatch".
void append_tag_stats(std::string& out, const char* key, const WsTagStats& s) {
    text_appendf(out,
                 ",\"%s\":{\"tag_calls\":%llu,\"tag_rejected\":%llu,\"hit\":%llu,\"stale\":%llu,"
                 "\"guard_mismatch\":%llu,\"last_tag_frame\":%u,\"last_hit_frame\":%u}",
                 key, static_cast<unsigned long long>(s.requests),
                 static_cast<unsigned long long>(s.refused),
                 static_cast<unsigned long long>(s.matches),
                 static_cast<unsigned long long>(s.stale),
                 static_cast<unsigned long long>(s.changed), s.last_tag_frame, s.last_match_frame);
}

// An integer argument that counts as given unless it holds the "not given" value.
bool tuning_value(const char* line, const char* key, int* out) {
    // Sending the marker itself has the same effect as leaving the key out. Callers use the output
    // only when the result is true.
    return json_int_present(line, key, out) && *out != kNotGiven;
}

// The adaptive value is itself negative, so it has to be tested before the general negative case:
// -2 is "adaptive", -1 "whole-row", 0 "off" and 8 "widen-cols".
const char* backdrop_margin_mode(int margin) {
    if (margin == kBackdropAdaptive) return "adaptive";
    if (margin < 0) return "whole-row";
    return margin > 0 ? "widen-cols" : "off";
}

// A hexadecimal text argument of at most `size` - 1 characters, when given.
bool hex_text(const char* line, const char* key, unsigned size, uint32_t* out) {
    // The string serves as a writable buffer whose size includes the terminator. Parsing reads it
    // through c_str and so stops at the first zero byte.
    std::string text(size, '\0');
    // An absent key leaves the output untouched, so a caller may keep its earlier value.
    if (json_get_str(line, key, text.data(), size) == nullptr) return false;
    *out = debug_parse_hex(text.c_str());
    return true;
}

} // namespace

void debug_cmd_ws_aspect_cone_site(int id, const char* line) {
    uint32_t address = 0;
    if (!hex_text(line, "address", kAddressArg, &address)) {
        send_error(id, "missing address");
        return;
    }
    // Word 0 is the address that the reply shows; word 1 is not reported. The counters follow from
    // word 2 on, low half first.
    uint32_t words[kConeWords] = {};
    if (!gpu_ws_get_aspect_cone_site_debug(address, words)) {
        send_error(id, "aspect-cone site not configured");
        return;
    }
    // The order has to match the counter pairs. "hysteresis_keep" fills its 16 characters exactly
    // with the terminator, so a longer name needs a wider array.
    static constexpr char kNames[kConeCounters][16] = {
        "calls",      "identity_43",     "vanilla_keep",   "visible_keep",
        "guard_keep", "hysteresis_keep", "outside_reject", "queue_reject"};
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\"", id, words[0]);
    // Counter 3, for example, is made of words 8 and 9. The high half is widened before the shift,
    // which would otherwise lose it: a low word of 5 and a high word of 1 give 4294967301.
    for (int c = 0; c < kConeCounters; ++c)
        text_appendf(out, ",\"%s\":%llu", kNames[c],
                     static_cast<unsigned long long>(words[2 + 2 * c]) |
                         static_cast<unsigned long long>(words[3 + 2 * c]) << 32);
    out += '}';
    debug_server_send_line(out.c_str());
}

void debug_cmd_ws_margin(int id, const char* line) {
    int value = 0;
    // 0 forces a margin of zero, and only -1 clears the override; anything lower is refused like a
    // missing value.
    if (!json_int_present(line, "value", &value) || value < -1) {
        send_error(id, "missing value (>=0 to force, -1 to clear)");
        return;
    }
    gpu_ws_set_margin_override(value);
    // Read after the override is set. The reply's "override" repeats the request, while the other
    // members come from this structure.
    GpuWsDebug w{};
    gpu_ws_get_debug(&w);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,"
                          "\"activation_margin\":%d,\"active\":%d}",
                          id, value, w.x_margin, w.activation_margin, w.active);
}

void debug_cmd_ws_hud_mode(int id, const char* line) {
    int on = 0;
    // Any number from 0 up is accepted and passed on as given; only the reply reduces it to 0 or
    // 1, so 5 is reported as 1.
    if (!json_int_present(line, "tag_rects", &on) || on < 0) {
        send_error(id, "missing tag_rects (0|1)");
        return;
    }
    gpu_ws_set_nw_hud_tag_rects(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, on != 0 ? 1 : 0);
}

void debug_cmd_ws_tag_stats(int id, const char*) {
    WsTagStats hud{}, background{}, hud_roles{}, world_roles{};
    gpu_ws_get_tag_stats(&hud, &background);
    gpu_ws_get_role_stats(&hud_roles, &world_roles);
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"frame\":%llu", id,
                 static_cast<unsigned long long>(s_frame_count));
    // Each call starts with a comma, which is why "frame" is written first.
    append_tag_stats(out, "hud", hud);
    append_tag_stats(out, "background", background);
    append_tag_stats(out, "hud_roles", hud_roles);
    append_tag_stats(out, "world_roles", world_roles);
    out += '}';
    debug_server_send_line(out.c_str());
}

void debug_cmd_ws_aspect(int id, const char* line) {
    // The default of -1 makes a missing number fail the same test as zero or a negative one. Both
    // are needed, and the aspect stays as it was on error.
    const int num = json_get_int(line, "num", -1);
    const int den = json_get_int(line, "den", -1);
    if (num <= 0 || den <= 0) {
        send_error(id, "need num>0 den>0 (4 3 = squash off)");
        return;
    }
    gte_set_display_aspect(num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

void debug_cmd_ws_backdrop_ring(int id, const char*) {
    send_members(id, kBackdropRingText, psx_ws_backdrop_ring_json);
}

void debug_cmd_ws_ui_groups(int id, const char*) {
    send_members(id, kUiGroupsText, psx_ws_ui_groups_json);
}

void debug_cmd_ws_backdrop_margin(int id, const char* line) {
    int margin = 0;
    // Without "m" the command only reports the margin. Negative margins are stored too, as they
    // select the modes that backdrop_margin_mode names.
    if (tuning_value(line, "m", &margin)) g_ws_bdsite.process.g_ws_bd_margin = margin;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id,
                          g_ws_bdsite.process.g_ws_bd_margin,
                          backdrop_margin_mode(g_ws_bdsite.process.g_ws_bd_margin));
}

void debug_cmd_ws_backdrop_stretch(int id, const char* line) {
    // Pairs an argument name with the global it changes, so that all four follow one rule.
    struct Setting {
        const char* key;
        int32_t* value;
    };
    const Setting settings[] = {{"on", &g_ws_backdrop.process.g_ws_bd_stretch_on},
                                {"pct", &g_ws_backdrop.process.g_ws_bd_stretch_pct},
                                {"thresh", &g_ws_bd_phase_thresh},
                                {"mode", &g_ws_bd_phase_mode}};
    for (const Setting& s : settings) {
        // A missing or negative number leaves its setting alone: a request with only "pct" changes
        // the percentage, and one without arguments just reads the state.
        const int v = json_get_int(line, s.key, -1);
        if (v >= 0) *s.value = v;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,"
        "\"dbg\":{\"applied\":%d,\"prims\":%d,\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,"
        "\"off\":%d,\"bd_lo\":\"%08x\",\"bd_hi\":\"%08x\",\"src_lo\":\"%08x\",\"src_hi\":\"%08x\"}"
        "}",
        id, g_ws_backdrop.process.g_ws_bd_stretch_on, g_ws_backdrop.process.g_ws_bd_stretch_pct,
        g_ws_bd_phase_thresh, g_ws_bd_phase_mode, g_gl_perf.g_bdg_applied, g_gl_perf.g_bdg_prims,
        g_gl_perf.g_bdg_cur, g_gl_perf.g_bdg_base, g_gl_perf.g_bdg_w, g_gl_perf.g_bdg_off,
        g_ws_bdsite.g_ws_backdrop_lo, g_ws_bdsite.g_ws_backdrop_hi, g_ws_backdrop.g_bdg_src_lo,
        g_ws_backdrop.g_bdg_src_hi);
}

void debug_cmd_ws_dbg_stretch(int id, const char* line) {
    const int mode = json_get_int(line, "mode", -1);
    // Giving a mode, 0 included, also switches the stretch on and sets the phase mode to 1,
    // replacing what ws_backdrop_stretch stored in the same globals. The arguments below work
    // without it.
    if (mode >= 0) {
        g_ws_backdrop.process.g_dbg_mode = mode;
        g_ws_backdrop.process.g_ws_bd_stretch_on = 1;
        g_ws_bd_phase_mode = 1;
    }
    const int pct = json_get_int(line, "pct", -1);
    if (pct >= 0) g_ws_backdrop.process.g_ws_bd_stretch_pct = pct;
    // Shared by the three arguments below. Each assignment depends on its own key being present,
    // so a value left from the one before is never stored.
    uint32_t v = 0;
    if (hex_text(line, "lo", kMatchArg, &v)) g_ws_backdrop.process.g_dbg_lo = v & kAddress29;
    if (hex_text(line, "hi", kMatchArg, &v)) g_ws_backdrop.process.g_dbg_hi = v & kAddress29;
    // Keeps the low 16 bits: 12347FC0 is stored as 7FC0.
    if (hex_text(line, "clut", kMatchArg, &v)) g_ws_backdrop.process.g_dbg_clut = v & kClutMask;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,"
        "\"lo\":\"%08x\",\"hi\":\"%08x\",\"clut\":\"%04x\",\"matched\":%d,"
        "\"matched_tagged\":%d,\"applied\":%d}",
        id, g_ws_backdrop.process.g_dbg_mode, g_ws_backdrop.process.g_ws_bd_stretch_on,
        g_ws_backdrop.process.g_ws_bd_stretch_pct, g_ws_backdrop.process.g_dbg_lo,
        g_ws_backdrop.process.g_dbg_hi, g_ws_backdrop.process.g_dbg_clut,
        static_cast<int>(g_ws_backdrop.stats.g_dbg_match_n),
        static_cast<int>(g_ws_backdrop.stats.g_dbg_match_tagged), g_gl_perf.g_bdg_applied);
}

void debug_cmd_ws_far_threshold(int id, const char* line) {
    int t = 0;
    // Without "t" the threshold is left alone. The reply reads it back through its getter instead
    // of repeating the argument.
    if (tuning_value(line, "t", &t)) gte_ws_set_far_threshold(t);
    int sz_min = 0, sz_max = 0, sz_n = 0, sz_far = 0;
    gte_ws_get_sz_stats(&sz_min, &sz_max, &sz_n, &sz_far);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,"
                          "\"sz_n\":%u,\"sz_far\":%u}",
                          id, gte_ws_get_far_threshold(), sz_min, sz_max,
                          static_cast<unsigned>(sz_n), static_cast<unsigned>(sz_far));
}

void debug_cmd_ws_dome(int id, const char* line) {
    // An absent argument takes its default here instead of leaving the setting alone, so this
    // command always writes all three values. Sent bare, it switches the expansion on with 16 and
    // 9.
    const int on = json_get_int(line, "on", kDomeOn);
    const int num = json_get_int(line, "num", kDomeNum);
    const int den = json_get_int(line, "den", kDomeDen);
    gte_ws_set_dome_expand(on, num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id,
                          on != 0 ? 1 : 0, num, den);
}

void debug_cmd_ws_dome_probe(int id, const char* line) {
    const int on = json_get_int(line, "on", -1);
    const int threshold = json_get_int(line, "thr", -1);
    // Without "on" the probe is only read, and "thr" is ignored. With it, a missing "thr" is
    // passed on as -1.
    if (on >= 0) gte_dome_probe(on, threshold);
    uint32_t sites[kDomeProbeEntries] = {}, counts[kDomeProbeEntries] = {},
             max_sz[kDomeProbeEntries] = {};
    // The clamp keeps the loops below inside the arrays, whatever count the dump returns.
    const int n = std::clamp(gte_dome_probe_dump(sites, counts, max_sz, kDomeProbeEntries), 0,
                             kDomeProbeEntries);
    // Largest count first; entries of equal count keep their table order.
    int order[kDomeProbeEntries] = {};
    // Positions are sorted instead of the data, which keeps the three arrays parallel. Counts of
    // 5, 9 and 5 give the order 1, 0, 2.
    for (int i = 0; i < n; ++i)
        order[i] = i;
    std::stable_sort(order, order + n, [&](int a, int b) { return counts[a] > counts[b]; });
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[", id, n);
    // An entry takes at most 56 characters with its comma, so 48 of them make 2688 and stay below
    // the text limit. The limit starts to matter if the table grows; the list could then be
    // shorter than the reported "n".
    for (int i = 0; i < n && out.size() < kDomeProbeText; ++i)
        text_appendf(out, "%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%d}", i > 0 ? "," : "",
                     sites[order[i]], counts[order[i]], static_cast<int>(max_sz[order[i]]));
    out += "]}";
    debug_server_send_line(out.c_str());
}

void debug_cmd_ws_census(int id, const char* line) {
    char action[kActionArg] = {};
    // Only "on" and "off" are handled here. With any other action the request goes on as a dump
    // and needs start and end.
    if (json_get_str(line, "action", action, sizeof action) != nullptr &&
        (std::strcmp(action, "on") == 0 || std::strcmp(action, "off") == 0)) {
        const int on = std::strcmp(action, "on") == 0 ? 1 : 0;
        gpu_ws_census_set(on);
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, on,
                              static_cast<unsigned long long>(gpu_ws_census_seq()));
        return;
    }
    const int start = json_get_int(line, "start", -1);
    const int end = json_get_int(line, "end", -1);
    // Both ends must be given, and neither may be negative, which also lets them be cast to
    // unsigned below.
    if (start < 0 || end < 0) {
        send_error(id, "missing start/end (or action on|off)");
        return;
    }
    // The default name is in place before the argument is read. The result of that read is
    // ignored, so the default relies on the buffer being left alone when "out" is absent.
    char path[kCensusPathArg] = "psx_census.csv";
    json_get_str(line, "out", path, sizeof path);
    // The name is checked here: with no census record the writer would write nothing and report
    // success for any name.
    if (!debug_path_accept(path)) {
        send_error(id, "census dump: cannot open file");
        return;
    }
    const uint32_t rows =
        gpu_ws_census_dump(static_cast<uint32_t>(start), static_cast<uint32_t>(end), path);
    // Tested before the count is cast to int, where this marker would show as -1 rows. A dump of 0
    // rows is a success.
    if (rows == kCensusFailed) {
        send_error(id, "census dump: cannot open file");
        return;
    }
    // The path goes in without quotes in the format, so debug_reply_path has to supply them.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%d,\"path\":%s,\"seq\":%llu}", id,
                          static_cast<int>(rows), debug_reply_path(path).c_str(),
                          static_cast<unsigned long long>(gpu_ws_census_seq()));
}

void debug_cmd_tkp9_freshfix(int id, const char* line) {
    const int on = json_get_int(line, "on", -1);
    // Set before the validation below, so one request can change the setting and validate under
    // it. A missing or negative "on" leaves it alone.
    if (on >= 0) gpu_ws_tkp9_set_freshfix(on);
    // These go out unchanged when no validation is asked for: a total of 0 and a bad value of -1.
    int total = 0, bad = -1;
    // Runs only for a number above 0; a missing "validate" counts as 0.
    if (json_get_int(line, "validate", 0) > 0) total = gpu_ws_tkp9_validate(&bad);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%ld,"
                          "\"validate_total\":%d,\"validate_bad\":%d}",
                          id, gpu_ws_tkp9_freshfix_get(),
                          static_cast<long>(gpu_ws_tkp9_refill_cols()), total, bad);
}
