/*
 * Reports widescreen state without taking part in drawing: one function fills a flat record, the
 * other writes the auto-UI groups as text. Both read the shared globals of the decision,
 * configuration, tag, pre-pass and cone code directly, so they show whatever those hold at the
 * moment of the call. Both also ask gpu_ws_present_native_43, which can update the scene latch and
 * hold, so taking a report is not purely a read.
 */
#include "psx/geometry/ws_diag.h"

#include "host_base/host_frame_count.h"
#include "psx/core/psx_text_out.h"
#include "psx/geometry/ws_bg2d.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_cull.h"
#include "psx/geometry/ws_decision.h"
#include "psx/geometry/ws_prepass.h"
#include "psx/geometry/ws_tags.h"
#include "psx/gpu/gpu_ws_adapt.h"

#include <algorithm>

namespace {

// Room a rank-drop record and an item record need before they are started (the stop rules:
// length < size - 120 and length < size - 220).
constexpr size_t RANKDROP_ROOM = 121;
constexpr size_t ITEM_ROOM = 221;
constexpr int BAND_LINES = 24;
constexpr int FIRST_RECT_COMMAND = 0x60;
// A sustained detection vetoes widening for this many frames after its last positive.
constexpr int32_t kBdxVetoFrames = 7;

// Turns the "no rank" sentinel into -1, so that readers need not know its unsigned value.
int rank_or_none(uint16_t rank) {
    return rank == kWsNoRank ? -1 : rank;
}

} // namespace

void gpu_ws_get_debug(GpuWsDebug* out) {
    if (out == nullptr) return;
    // The record is built in a zeroed local and copied out in one assignment at the end, so the
    // caller's record is not touched while the queries run.
    GpuWsDebug d{};
    const int32_t frame = ws_frame_number();
    // Asked once and reused, so that native43, active and the fallback view below agree with each
    // other within one record.
    const int native43 = gpu_ws_present_native_43();
    d.frame = static_cast<uint32_t>(frame);
    d.game_mode = ws_game_mode();
    d.native43 = native43;
    d.nw_extra = ws_nw_extra();
    d.last_tag_frame = static_cast<uint32_t>(g_ws_decision.ws_last_tag_stamp);
    d.prev_vertices = g_ws_decision.ws_gte_prev_verts;
    d.prev_overhead = g_ws_decision.ws_ovh_prev;
    d.backdrop_frame = g_ws_tags.ws_tag_tables.background_used
                           ? static_cast<uint32_t>(g_ws_tags.ws_tag_tables.background_frame)
                           : 0;

    // Equal numerator and denominator mean a scale of 1, which counts as not configured.
    d.configured = g_ws_config.process.ws_xnum != g_ws_config.process.ws_xden ? 1 : 0;
    d.active = d.configured && !native43 ? 1 : 0;
    d.x_margin = psx_ws_x_margin();
    d.activation_margin = psx_ws_activation_margin();
    d.squash_num = g_ws_config.process.ws_xnum;
    d.squash_den = g_ws_config.process.ws_xden;
    d.mode = g_ws_config.process.ws_mode;
    d.view_anchor = ws_view_enabled();
    // The fallback view reveals the same number of columns on both sides, and none outside mode 2
    // or at 4:3.
    const int32_t a = g_ws_config.process.ws_mode == 2 && !native43 ? ws_nw_configured_offset() : 0;
    // A stored view counts only if it was set in this frame or the one before. The unsigned cast
    // turns a view frame that lies ahead into a large distance, which selects the fallback.
    const bool fresh =
        d.view_anchor && static_cast<uint32_t>(frame - g_ws_config.ws_view_frame) <= 1;
    const WsView v = fresh ? g_ws_config.ws_view : WsView{a, a, 0, 0, 0};
    d.view_left = v.left_reveal;
    d.view_right = v.right_reveal;
    d.view_shift = v.shift;
    d.view_pad_left = v.left_pad;
    d.view_pad_right = v.right_pad;
    d.cur_frame = s_frame_count;
    d.bg2d_generations = g_ws_bg2d.process.g_bg2d_host_generation;
    d.last_3d_frame = static_cast<uint32_t>(g_gpu_ws_adapt.ws_last_3d_stamp);
    // This and the overhang field carry the sustained stamps, so a single isolated frame of
    // evidence does not move them.
    d.last_world3d_frame = static_cast<uint32_t>(g_ws_decision.ws_sust_world3d_stamp);
    d.last_ovh_frame = static_cast<uint32_t>(g_ws_decision.ws_sust_ovh_stamp);

    const WsUiPrepassState& S = g_ws_config.ws_ui_prepass_state;
    d.auto_ui_configured = g_ws_config.process.ws_auto_ui_squash;
    d.auto_ui_in_place = g_ws_config.process.ws_auto_ui_in_place;
    d.auto_ui_dense = S.dense;
    d.ot_rank = rank_or_none(S.rank);
    d.auto_ui_candidates = S.candidates;
    d.auto_ui_transforms = S.transforms;

    d.cone = g_ws_cone.stats.ws_aspect_cone_counters;
    std::copy(g_ws_cone.stats.ws_aspect_cone_queue_highwater,
              g_ws_cone.stats.ws_aspect_cone_queue_highwater + 3, d.cone_queue_max);
    d.angle_calls = g_ws_cone.stats.ws_angle_calls;
    d.angle_identity_43 = g_ws_cone.stats.ws_angle_43_identity;
    d.angle_max_vanilla = g_ws_cone.stats.ws_angle_max_vanilla;
    d.angle_max_widened = g_ws_cone.stats.ws_angle_max_widened;

    const WsBdx& b = g_ws_decision.ws_bdx;
    const int32_t since = frame - b.last_sustained_frame;
    // Shows the detector's side of the veto in evidence_decision. The overhang and vertex-count
    // exception is not applied here, so 1 can appear on a frame that is widened. The subtraction
    // is signed, hence the explicit test against a stamp ahead of the frame.
    d.bdx_veto = b.sustained && b.last_positive_frame == b.last_sustained_frame && since >= 0 &&
                         since < kBdxVetoFrames
                     ? 1
                     : 0;
    d.bdx_eval_frame = static_cast<uint32_t>(b.eval_frame);
    d.bdx_rects = static_cast<uint32_t>(b.eval_rects);
    d.bdx_last_short = static_cast<uint32_t>(b.last_positive_frame);
    d.bdx_full = b.full;
    d.bdx_short = b.positive;
    // The extents are reported as 0 when the evaluation counted no rectangles.
    d.bdx_x0 = b.eval_rects != 0 ? b.eval_min_x : 0;
    d.bdx_x1 = b.eval_rects != 0 ? b.eval_max_x : 0;
    d.bdx_reveal = b.eval_margin;
    d.bdx_canon_pct = b.coverage_pct;
    d.bdx_left_pct = b.left_pct;
    d.bdx_right_pct = b.right_pct;
    d.bdx_evaluations = b.evaluations;
    d.bdx_short_frames = b.positives;
    *out = d;
}

int psx_ws_ui_groups_json(char* buffer, int size) {
    // The result is a run of members without enclosing braces, so the caller has to supply the
    // object around it. An unusable buffer yields length 0 and no output.
    if (buffer == nullptr || size <= 0) return 0;
    PsxTextOut out(buffer, static_cast<size_t>(size));
    const WsUiPrepassState& S = g_ws_config.ws_ui_prepass_state;
    const int active = g_ws_config.process.ws_xnum != g_ws_config.process.ws_xden &&
                               gpu_ws_present_native_43() == 0
                           ? 1
                           : 0;
    // Slots 0 to 6 are printed as the rejection reasons, 7 and 8 as backing panels and enclosed
    // parts. In the stale reasons, slots 1 to 5 are printed and slot 0 is left out.
    const uint32_t* r = g_ws_prepass.stats.ws_ui_reject;
    const uint32_t* why = g_ws_prepass.stats.ws_ui_stale_why;
    out.add("\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,"
            "\"join_gap\":%d,\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,"
            "\"too_big\":%u,\"cap\":%u,\"rank\":%u,\"stale\":%u},\"stale_why\":[%u,%u,%u,%u,%u],"
            "\"stale_addr\":\"0x%08X\",\"backing_panels\":%u,\"enclosed_parts\":%u,\"n\":%u,",
            active, g_ws_config.process.ws_auto_ui_squash, S.dense, rank_or_none(S.rank),
            gpu_ws_view_x(), ws_disp_w(), kWsUiJoinGap, r[0], r[1], r[2], r[3], r[4], r[5], r[6],
            why[1], why[2], why[3], why[4], why[5], g_ws_prepass.stats.ws_ui_stale_addr, r[7], r[8],
            static_cast<unsigned>(S.item_count));
    out.add("\"rank_dropped\":[");
    for (int i = 0; i < g_ws_prepass.stats.ws_ui_rankdrop_count && out.room(RANKDROP_ROOM); ++i) {
        const WsUiRankDrop& d = g_ws_prepass.stats.ws_ui_rankdrop[i];
        out.add("%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}",
                i == 0 ? "" : ",", d.command, d.rank, d.x, d.w, d.y, d.h);
    }
    out.add("],\"items\":[");
    // Room is checked before each record, so the list ends between records rather than inside one.
    // The earlier "n" holds the full item count, so a reader can tell when the list was cut short.
    for (int i = 0; i < S.item_count && out.room(ITEM_ROOM); ++i) {
        const WsUiItem& it = g_ws_prepass.ws_ui_prepass[i];
        // The band comes from the item's middle line: y 100 and height 16 give 108 / 24 = band 4.
        // A middle above the screen counts as 0, and the mask keeps the number within 0 to 31.
        const unsigned band = static_cast<unsigned>(std::max(it.y + it.h / 2, 0) / BAND_LINES) & 31;
        // The family is 1 for commands below 0x60 and 2 from there on; "key" and "src" both print
        // the item's key.
        out.add("%s{\"i\":%d,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,"
                "\"y\":%d,\"h\":%d,\"band\":%u,\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
                i == 0 ? "" : ",", i, it.command, it.key, it.group, it.x, it.w, it.y, it.h, band,
                it.command < FIRST_RECT_COMMAND ? 1u : 2u, it.anchor_x, it.key);
    }
    out.add("]");
    return out.length();
}
