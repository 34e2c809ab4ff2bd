// GPU state, geometry correction and PGXP: gpu_state, geom_correction, pgxp, nclip_stats and the
// PGXP trace rings and shadow slots (pgxp_tri_ring, pgxp_store_ring, pgxp_shadow, pgxp_miss_ring).
// Everything here only reads, except the switches of pgxp and nclip_stats.
#include "debug/debug_commands.h"
#include "debug/debug_decimal.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "gl/gl_renderer.h"
#include "psx/geometry/gte_nclip.h"
#include "psx/geometry/gte_precision.h"
#include "psx/geometry/pgxp.h"
#include "psx/geometry/ws_backdrop.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_diag.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gpu_diag.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kDepth24 = 24;
constexpr int kDepth15 = 15;
// Capacity of each of the two tables in debug_cmd_nclip_stats, used for the vectors, the queries
// and the clamps alike; the three must agree.
constexpr int kNclipTable = 256;
constexpr int kTriCountDefault = 4096;
constexpr int kTriCountMax = 16384;
constexpr int kBoxLow = -2048;
constexpr int kBoxHigh = 2047;
constexpr int kStoreCountDefault = 1024;
constexpr int kStoreCountMax = 65536;
constexpr unsigned kHexArgSize = 32;
constexpr unsigned kSpaceArgSize = 16;
constexpr int kShadowCountMax = 256;
// A soft limit tested before an entry is appended, so the last slot can carry the text past it.
constexpr size_t kShadowText = 28671;
constexpr int kMissCountDefault = 256;
constexpr uint32_t kAddrAll = 0xFFFFFFFFu;
constexpr int kShadowMemory = 0;
constexpr int kShadowGpr = 1;
constexpr int kShadowGte = 2;
constexpr int kVertices = 3;

// On some platforms uint64_t is unsigned long, which does not match %llu; converting in one place
// keeps the variadic arguments correct.
unsigned long long ull(uint64_t v) {
    return static_cast<unsigned long long>(v);
}

// Appends the "ws" member with neither a leading nor a trailing comma. The caller's text must
// already end in a comma, and the caller closes the outer object. All values come from one
// GpuWsDebug, zeroed before it is filled.
void append_ws_status(std::string& out) {
    GpuWsDebug w{};
    gpu_ws_get_debug(&w);
    // "gte_verts" prints prev_vertices and "ovh_prims" prints prev_overhead. The "ws" object stays
    // open through the next four appends.
    text_appendf(out,
                 "\"ws\":{\"configured\":%d,\"active\":%d,\"game_mode\":%d,"
                 "\"present_native_43\":%d,\"x_margin\":%d,\"activation_margin\":%d,"
                 "\"squash\":[%d,%d],\"mode\":%d,\"nw_extra\":%d,\"view_anchor\":%d,"
                 "\"view_left\":%d,\"view_right\":%d,\"view_shift\":%d,\"view_padding\":[%d,%d],"
                 "\"bg2d_generations\":%u,\"cur_frame\":%llu,\"last_tag_frame\":%u,"
                 "\"last_3d_frame\":%u,\"gte_verts\":%u,\"last_world3d_frame\":%u,"
                 "\"ovh_prims\":%u,\"last_ovh_frame\":%u,",
                 w.configured, w.active, w.game_mode, w.native43, w.x_margin, w.activation_margin,
                 w.squash_num, w.squash_den, w.mode, w.nw_extra, w.view_anchor, w.view_left,
                 w.view_right, w.view_shift, w.view_pad_left, w.view_pad_right, w.bg2d_generations,
                 ull(w.cur_frame), w.last_tag_frame, w.last_3d_frame, w.prev_vertices,
                 w.last_world3d_frame, w.prev_overhead, w.last_ovh_frame);
    text_appendf(out,
                 "\"auto_ui\":{\"configured\":%d,\"in_place\":%d,\"dense\":%d,\"ot_rank\":%u,"
                 "\"candidates\":%llu,\"transforms\":%llu},",
                 w.auto_ui_configured, w.auto_ui_in_place, w.auto_ui_dense,
                 static_cast<uint32_t>(w.ot_rank), ull(w.auto_ui_candidates),
                 ull(w.auto_ui_transforms));
    const WsAspectConeCounters& c = w.cone;
    text_appendf(out,
                 "\"aspect_cone\":{\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,"
                 "\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,"
                 "\"outside_reject\":%llu,\"queue_reject\":%llu,\"queue_highwater\":[%u,%u,%u]},",
                 ull(c.calls), ull(c.identity_43), ull(c.vanilla_keep), ull(c.visible_keep),
                 ull(c.guard_keep), ull(c.hysteresis_keep), ull(c.outside_reject),
                 ull(c.queue_reject), w.cone_queue_max[0], w.cone_queue_max[1],
                 w.cone_queue_max[2]);
    text_appendf(out,
                 "\"terrain_angle\":{\"calls\":%llu,\"identity_43\":%llu,\"max_vanilla\":%u,"
                 "\"max_widened\":%u},",
                 ull(w.angle_calls), ull(w.angle_identity_43), w.angle_max_vanilla,
                 w.angle_max_widened);
    // The last two braces close "backdrop" and then "ws", so a new group belongs before this
    // append, or has to take over the final brace.
    text_appendf(out,
                 "\"backdrop\":{\"veto\":%d,\"eval_frame\":%u,\"rects\":%u,\"full\":%d,"
                 "\"short\":%d,\"x\":[%d,%d],\"reveal\":%d,\"canon_pct\":%u,\"left_pct\":%u,"
                 "\"right_pct\":%u,\"last_short\":%u,\"evaluations\":%llu,\"short_frames\":%llu}}",
                 w.bdx_veto, w.bdx_eval_frame, w.bdx_rects, w.bdx_full, w.bdx_short, w.bdx_x0,
                 w.bdx_x1, w.bdx_reveal, w.bdx_canon_pct, w.bdx_left_pct, w.bdx_right_pct,
                 w.bdx_last_short, ull(w.bdx_evaluations), ull(w.bdx_short_frames));
}

// The PGXP switches as "enabled","cpu_mode","tolerance","position_fallback",
// "preserve_projection","culling".
void append_pgxp_switches(std::string& out) {
    text_appendf(out,
                 "\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"position_fallback\":%d,"
                 "\"preserve_projection\":%d,\"culling\":%d",
                 pgxp_enabled(), pgxp_cpu_mode(), static_cast<double>(pgxp_tolerance()),
                 pgxp_position_fallback(), pgxp_preserve_projection(), pgxp_culling());
}

// One NCLIP table entry as ["0x%08X",calls,sign changes,no precise value,last frame].
void append_nclip_table(std::string& out, const char* key, const GteNclipStat* items, int n) {
    // Starts with a comma, so it must follow another member of the same object. With n equal to 0
    // the list is empty.
    text_appendf(out, ",\"%s\":[", key);
    for (int i = 0; i < n; ++i)
        text_appendf(out, "%s[\"0x%08X\",%u,%u,%u,%u]", i > 0 ? "," : "", items[i].key,
                     items[i].count, items[i].first, items[i].second, items[i].frame);
    out += ']';
}

// The newest records of a ring back over at most the held ones, kept while `keep` says so, up
// to `count` of them; returned oldest first.
template <typename Keep>
std::vector<uint64_t> ring_matches(uint64_t total, uint32_t capacity, int count, Keep keep) {
    std::vector<uint64_t> seqs;
    const uint64_t oldest = debug_ring_oldest(total, capacity);
    // s stays one above the record under test, which lets the unsigned counter run down to 0
    // without wrapping. If total is 10 and the oldest held is 6, the loop tests 9, 8, 7 and 6.
    // With total 0 keep is not called at all, so a keep that divides by the capacity is not
    // reached.
    for (uint64_t s = total; s > oldest && static_cast<int>(seqs.size()) < count; --s)
        if (keep(s - 1)) seqs.push_back(s - 1);
    // The matches were collected newest first; turning them round gives the order promised to the
    // callers.
    std::reverse(seqs.begin(), seqs.end());
    return seqs;
}

// The box is x0, y0, x1, y1 with inclusive edges, and one vertex inside is enough. For the box
// 0,0,100,100 a triangle with a corner at (50,50) matches, while one that covers the box with all
// corners outside does not.
bool tri_in_box(const PgxpTriangleRecord& r, const int box[4]) {
    for (int v = 0; v < kVertices; ++v)
        if (r.x[v] >= box[0] && r.x[v] <= box[2] && r.y[v] >= box[1] && r.y[v] <= box[3])
            return true;
    return false;
}

// A hexadecimal text argument, `fallback` when absent.
uint32_t hex_arg(const char* line, const char* key, uint32_t fallback, bool* present = nullptr) {
    char text[kHexArgSize] = {};
    const bool found = json_get_str(line, key, text, sizeof text) != nullptr;
    // Lets the caller tell an argument that was given from one that took the fallback, which the
    // returned number alone cannot show when both are 0.
    if (present != nullptr) *present = found;
    return found ? debug_parse_hex(text) : fallback;
}

const char* miss_reason_name(uint8_t reason) {
    // The position in the table is the reason code, so 2 reads as "mismatch". Code 0 and codes
    // past the end both read as "?". The width of 10 is "untracked" plus its terminator.
    static constexpr char kNames[][10] = {"?", "untracked", "mismatch", "partial", "no_z"};
    return reason < std::size(kNames) ? kNames[reason] : "?";
}

} // namespace

// Queries the display, CRTC, draw area, command counters and split state one after another, then
// formats them together and lets append_ws_status add the widescreen part.
void debug_cmd_gpu_state(int id, const char*) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    int hx1 = 0, hx2 = 0, vy1 = 0, vy2 = 0, hres1 = 0, hres2 = 0;
    gpu_get_crtc_debug(&hx1, &hx2, &vy1, &vy2, &hres1, &hres2);
    GpuDrawAreaInfo area{};
    gpu_get_draw_area(&area);
    uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    int split_left = 0, split_right = 0;
    // The first output is declined with a null pointer; the return value supplies "active" and the
    // two outputs supply the ages.
    const int split = gpu_vertical_split_debug(nullptr, &split_left, &split_right);
    std::string out;
    // "height" is visible_height and "screen_offset_y" is vertical_centre_offset. "depth" spells
    // out the depth24 flag as 24 or 15. The text ends in a comma because the "ws" member follows
    // directly.
    text_appendf(out,
                 "{\"id\":%d,\"ok\":true,\"display_x\":%d,\"display_y\":%d,\"width\":%d,"
                 "\"height\":%d,\"screen_offset_y\":%d,\"depth\":%d,\"depth24\":%d,"
                 "\"disabled\":%d,\"h_display\":[%u,%u],\"v_display\":[%u,%u],\"hres1\":%u,"
                 "\"hres2\":%u,\"gpustat\":\"0x%08X\",\"gp0_writes\":%llu,\"gp0_nop\":%llu,"
                 "\"gp0_fill\":%llu,\"gp0_draw\":%llu,\"gp0_env\":%llu,\"gp0_copy\":%llu,"
                 "\"draw_area\":[%u,%u,%u,%u],\"draw_offset\":[%d,%d],"
                 "\"vertical_split\":{\"active\":%d,\"left_age\":%d,\"right_age\":%d},",
                 id, d.x, d.y, d.width, d.visible_height, d.vertical_centre_offset,
                 d.depth24 ? kDepth24 : kDepth15, d.depth24, d.disabled, static_cast<unsigned>(hx1),
                 static_cast<unsigned>(hx2), static_cast<unsigned>(vy1), static_cast<unsigned>(vy2),
                 static_cast<unsigned>(hres1), static_cast<unsigned>(hres2), gpu_read_gpustat(),
                 ull(gpu_get_gp0_count()), ull(nop), ull(fill), ull(draw), ull(env), ull(copy),
                 static_cast<unsigned>(area.left), static_cast<unsigned>(area.top),
                 static_cast<unsigned>(area.right), static_cast<unsigned>(area.bottom),
                 area.offset_x, area.offset_y, split, split_left, split_right);
    append_ws_status(out);
    out += '}';
    debug_server_send_line(out.c_str());
}

void debug_cmd_geom_correction(int id, const char*) {
    uint64_t lookups = 0, hits = 0, unrecorded = 0, ambiguous = 0;
    gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
    uint64_t tc[5] = {};
    gpu_texture_correction_stats(&tc[0], &tc[1], &tc[2], &tc[3], &tc[4]);
    PgxpStats s{};
    pgxp_get_stats(&s);
    std::string out;
    // The lookup, hit and miss counters are cut to 32 bits for %u, so they start again from 0
    // after 4294967295, while the "texcorr" counters are printed in full. The "pgxp" object is
    // left open for the switches and counters below.
    text_appendf(out,
                 "{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"texture_correction\":%d,"
                 "\"geometry_vertex_hits\":%u,\"perspective_triangles\":%u,"
                 "\"texcorr\":{\"attempts\":%llu,\"armed\":%llu,\"no_correction\":%llu,"
                 "\"no_source\":%llu,\"no_depth\":%llu},\"lookups\":%u,\"miss_unrecorded\":%u,"
                 "\"miss_ambiguous\":%u,\"pgxp\":{",
                 id, gte_geometry_correction_enabled(), gpu_texture_correction_enabled(),
                 static_cast<uint32_t>(hits), static_cast<uint32_t>(gpu_texture_correction_hits()),
                 ull(tc[0]), ull(tc[1]), ull(tc[2]), ull(tc[3]), ull(tc[4]),
                 static_cast<uint32_t>(lookups), static_cast<uint32_t>(unrecorded),
                 static_cast<uint32_t>(ambiguous));
    append_pgxp_switches(out);
    // Reads the counters as a run of uint64_t starting at lookups. The order of the fields in
    // PgxpStats must therefore match kPgxpStatNames; a field inserted in one and not in the other
    // would print values under the wrong names.
    const uint64_t* counters = &s.lookups;
    // Six fewer than the whole table, because the six word_ counters are written by name in the
    // "word" object below.
    constexpr int kMainCounters = kPgxpStatCount - 6;
    for (int i = 0; i < kMainCounters; ++i)
        text_appendf(out, ",\"%s\":%llu", kPgxpStatNames[i], ull(counters[i]));
    // The three closing braces end "word", "pgxp" and the reply, in that order.
    text_appendf(out,
                 ",\"word\":{\"lookups\":%llu,\"hit\":%llu,\"untracked\":%llu,\"mismatch\":%llu,"
                 "\"partial\":%llu,\"no_z\":%llu}}}",
                 ull(s.word_lookups), ull(s.word_hit), ull(s.word_untracked), ull(s.word_mismatch),
                 ull(s.word_partial), ull(s.word_no_z));
    debug_server_send_line(out.c_str());
}

// Applies the switches given in the request and then reports, so the reply shows the state after
// the change, the opposite of debug_cmd_nclip_stats. A request without arguments is a plain query.
void debug_cmd_pgxp(int id, const char* line) {
    // Shared by all the integer switches. Each use first checks that the key is present, so a
    // value left from an earlier key is not applied; a negative value leaves the switch alone.
    int v = -1;
    bool geometry_changed = false;
    if (json_int_present(line, "geometry", &v) && v >= 0) {
        gte_geometry_correction_set(v != 0);
        geometry_changed = true;
    }
    if (json_int_present(line, "texture", &v) && v >= 0)
        gpu_texture_correction_set(v != 0);
    else if (geometry_changed)
        gpu_texture_correction_set(gpu_texture_correction_enabled());
    // Pairs a request key with its setter, so a further on/off switch needs just one more row. The
    // setters receive 0 or 1: "cpu_mode" given as 2 arrives as 1.
    struct Switch {
        const char* key;
        int (*set)(int);
    };
    static const Switch kSwitches[] = {{"cpu_mode", pgxp_set_cpu_mode},
                                       {"position_fallback", pgxp_set_position_fallback},
                                       {"preserve_projection", pgxp_set_preserve_projection},
                                       {"culling", pgxp_set_culling}};
    for (const Switch& s : kSwitches)
        if (json_int_present(line, s.key, &v) && v >= 0) s.set(v != 0);
    double tolerance = 0;
    // The tolerance is a decimal number and so has its own parser instead of the integer path
    // above. If none is read, the current tolerance stays.
    if (debug_json_decimal(line, "tolerance", DebugDecimalForm::lenient_key, &tolerance))
        pgxp_set_tolerance(static_cast<float>(tolerance));

    uint64_t depth_tris = 0, depth_clears = 0, seam_tris = 0;
    gl_renderer_pgxp_render_stats(&depth_tris, &depth_clears, &seam_tris);
    uint64_t reasons[kGlDepthClearReasons] = {};
    // The slots are printed by position as config, area, fill, threshold and present, so the
    // renderer's numbering of reasons must keep that order, and kGlDepthClearReasons must be at
    // least 5.
    gl_renderer_pgxp_depth_clear_reasons(reasons);
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,", id);
    append_pgxp_switches(out);
    text_appendf(out,
                 ",\"suppress\":%u,\"active\":%d,\"depth_buffer\":%d,\"depth_tris\":%llu,"
                 "\"depth_clears\":%llu,\"seam_tris\":%llu,\"depth_clear_reasons\":{"
                 "\"config\":%llu,\"area\":%llu,\"fill\":%llu,\"threshold\":%llu,"
                 "\"present\":%llu}}",
                 static_cast<unsigned>(pgxp_test_suppress_depth()), pgxp_test_active(),
                 gl_renderer_get_pgxp_depth(), ull(depth_tris), ull(depth_clears), ull(seam_tris),
                 ull(reasons[0]), ull(reasons[1]), ull(reasons[2]), ull(reasons[3]),
                 ull(reasons[4]));
    debug_server_send_line(out.c_str());
}

void debug_cmd_nclip_stats(int id, const char* line) {
    uint64_t hits = 0, fallbacks = 0, disagreements = 0;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    std::vector<GteNclipStat> funcs(kNclipTable), sites(kNclipTable);
    // The returned number is clamped to the vector's size before it is used as a length, so
    // append_nclip_table cannot read past the 256 entries, and a negative result gives an empty
    // table.
    const int nf = std::clamp(gte_nclip_func_stats(funcs.data(), kNclipTable), 0, kNclipTable);
    const int ns = std::clamp(gte_nclip_site_stats(sites.data(), kNclipTable), 0, kNclipTable);
    // The reply shows the state before a reset or a switch of this request.
    std::string out;
    text_appendf(out,
                 "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"exact\":%d,\"hits\":%llu,"
                 "\"fallbacks\":%llu,\"disagreements\":%llu",
                 id, gpu_ws_precise_nclip_enabled(), gte_nclip_exact_enabled(), ull(hits),
                 ull(fallbacks), ull(disagreements));
    append_nclip_table(out, "funcs", funcs.data(), nf);
    append_nclip_table(out, "sites", sites.data(), ns);
    out += '}';
    // Runs after the text is built, so one request can fetch the final counts and start again from
    // zero. Moving it up would report the cleared counters.
    if (json_get_int(line, "reset", 0) != 0) gte_nclip_stats_reset();
    // Starts at -1, and a negative argument changes nothing; 0 turns the exact mode off and any
    // positive value turns it on.
    int exact = -1;
    if (json_int_present(line, "exact", &exact) && exact >= 0)
        gte_nclip_exact_set_enabled(exact != 0);
    debug_server_send_line(out.c_str());
}

void debug_cmd_pgxp_tri_ring(int id, const char* line) {
    // For the frame and the pass a negative value, which is also the default, means no filter.
    const int frame = json_get_int(line, "frame", -1);
    const int pass = json_get_int(line, "pass", -1);
    const int count = debug_clamp(json_get_int(line, "count", kTriCountDefault), 1, kTriCountMax);
    // Without "x0" no box applies, even when the other corners are given.
    const bool boxed = json_key_present(line, "x0");
    const int box[4] = {json_get_int(line, "x0", kBoxLow), json_get_int(line, "y0", kBoxLow),
                        json_get_int(line, "x1", kBoxHigh), json_get_int(line, "y1", kBoxHigh)};
    const PgxpTriangleRecord* ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_tri_ring(&ring, &capacity);
    // Treating a null ring as holding nothing keeps the filter below from being called, so neither
    // the pointer nor the remainder by capacity is used. "total" still shows the real number.
    const uint64_t held = ring != nullptr ? total : 0;
    const auto seqs = ring_matches(held, capacity, count, [&](uint64_t s) {
        const PgxpTriangleRecord& r = ring[s % capacity];
        return (frame < 0 || r.frame == static_cast<uint32_t>(frame)) &&
               (pass < 0 || r.pass == static_cast<uint8_t>(pass)) && (!boxed || tri_in_box(r, box));
    });
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"tris\":[", id,
                 ull(total), static_cast<int>(seqs.size()));
    for (size_t i = 0; i < seqs.size(); ++i) {
        const PgxpTriangleRecord& r = ring[seqs[i] % capacity];
        text_appendf(out,
                     "%s{\"seq\":%llu,\"f\":%u,\"a\":\"0x%08X\",\"op\":\"0x%02X\",\"pass\":%u,"
                     "\"v\":[",
                     i > 0 ? "," : "", ull(r.sequence), r.frame, r.address, r.opcode, r.pass);
        for (int v = 0; v < kVertices; ++v)
            text_appendf(out, "%s[%u,\"0x%08X\",%d,%d,%d,%d,%u,%u]", v > 0 ? "," : "", r.word[v],
                         r.raw[v], r.x[v], r.y[v], r.px[v], r.py[v], r.hit[v], r.z[v]);
        out += "]}";
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void debug_cmd_pgxp_store_ring(int id, const char* line) {
    const PgxpStoreRecord* ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_store_ring(&ring, &capacity);
    // A missing ring is an error here, while debug_cmd_pgxp_tri_ring and debug_cmd_pgxp_miss_ring
    // answer with an empty list.
    if (ring == nullptr) {
        send_error(id, "pgxp store ring not allocated (engine never armed)");
        return;
    }
    const uint32_t lo = hex_arg(line, "addr_lo", 0);
    const uint32_t hi = hex_arg(line, "addr_hi", kAddrAll);
    bool pc_given = false;
    // The flag makes "pc" given as 0 a real filter for address 0, while leaving the key out
    // matches stores from any pc.
    const uint32_t pc = hex_arg(line, "pc", 0, &pc_given);
    const int frame = json_get_int(line, "frame", -1);
    const int count =
        debug_clamp(json_get_int(line, "count", kStoreCountDefault), 1, kStoreCountMax);
    // The address range is half open: addr_lo 80010000 with addr_hi 80010004 matches 0x80010000 to
    // 0x80010003. With the default upper bound, 0xFFFFFFFF itself is outside the range.
    const auto seqs = ring_matches(total, capacity, count, [&](uint64_t s) {
        const PgxpStoreRecord& r = ring[s % capacity];
        return (frame < 0 || r.frame == static_cast<uint32_t>(frame)) && r.address >= lo &&
               r.address < hi && (!pc_given || r.pc == pc);
    });
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"stores\":[", id,
                 ull(total), static_cast<int>(seqs.size()));
    for (size_t i = 0; i < seqs.size(); ++i) {
        const PgxpStoreRecord& r = ring[seqs[i] % capacity];
        text_appendf(out,
                     "%s{\"seq\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"a\":\"0x%08X\",\"v\":\"0x%08X\","
                     "\"op\":\"0x%02X\",\"reg\":%u,\"src_live\":%u,\"src_flags\":%u,"
                     "\"dst_flags\":%u,\"x16\":%d,\"y16\":%d}",
                     i > 0 ? "," : "", ull(r.sequence), r.frame, r.pc, r.address, r.value, r.opcode,
                     r.reg, r.source_live, r.source_flags, r.dest_flags, r.dest_x, r.dest_y);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void debug_cmd_pgxp_shadow(int id, const char* line) {
    char space_text[kSpaceArgSize] = {};
    json_get_str(line, "space", space_text, sizeof space_text);
    // An absent or unknown "space" leaves neither comparison true and so selects memory.
    const int space = std::strcmp(space_text, "gpr") == 0   ? kShadowGpr
                      : std::strcmp(space_text, "gte") == 0 ? kShadowGte
                                                            : kShadowMemory;
    // Memory slots are named by a hexadecimal text in "addr", register slots by an integer in
    // "index"; the key that belongs to the other kind is ignored.
    const uint32_t first = space == kShadowMemory
                               ? hex_arg(line, "addr", 0)
                               : static_cast<uint32_t>(json_get_int(line, "index", 0));
    // Memory is walked a word at a time and registers one by one. Address 80010000 with count 3
    // gives 0x80010000, 0x80010004 and 0x80010008; GTE index 12 with count 3 gives 12, 13 and 14.
    const uint32_t step = space == kShadowMemory ? 4 : 1;
    const int count = debug_clamp(json_get_int(line, "count", 1), 1, kShadowCountMax);
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"slots\":[", id);
    uint32_t key = first;
    for (int i = 0; i < count && out.size() <= kShadowText; ++i, key += step) {
        int live = 0;
        uint32_t word = 0;
        uint16_t flags = 0, z = 0;
        int32_t x = 0, y = 0;
        // The first key the query refuses ends the list, so fewer slots than asked for can come
        // back, with "ok" still true.
        if (!pgxp_debug_shadow(space, key, &live, &word, &flags, &x, &y, &z)) break;
        text_appendf(out,
                     "%s{\"key\":\"0x%08X\",\"live\":%d,\"value\":\"0x%08X\",\"flags\":%u,"
                     "\"x16\":%d,\"y16\":%d,\"z\":%u}",
                     i > 0 ? "," : "", key, live, word, flags, x, y, z);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void debug_cmd_pgxp_miss_ring(int id, const char* line) {
    // Not clamped to 1 as in the other ring commands: 0 or a negative count yields an empty list
    // and so serves to read "total" alone.
    const int count = json_get_int(line, "count", kMissCountDefault);
    const PgxpMissRecord* ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_miss_ring(&ring, &capacity);
    const uint64_t held = ring != nullptr ? std::min<uint64_t>(total, capacity) : 0;
    // With total 1000, capacity 256 and count 100, held is 256 and listed is 100, so the loop runs
    // from 900 to 999. As listed cannot exceed total, the subtraction does not wrap, and when
    // nothing is held the loop body with its remainder by capacity is skipped.
    const uint64_t listed = count > 0 ? std::min<uint64_t>(held, static_cast<uint64_t>(count)) : 0;
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(total));
    for (uint64_t s = total - listed; s < total; ++s) {
        const PgxpMissRecord& r = ring[s % capacity];
        // "packet" is the word field and "shadow" the shadow_word field, printed side by side so
        // that a mismatch can be seen in the entry itself.
        text_appendf(out,
                     "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"packet\":\"0x%08X\","
                     "\"shadow\":\"0x%08X\",\"flags\":%u,\"live\":%u,\"reason\":\"%s\"}",
                     s > total - listed ? "," : "", ull(r.sequence), r.address, r.word,
                     r.shadow_word, r.shadow_flags, r.live, miss_reason_name(r.reason));
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}
