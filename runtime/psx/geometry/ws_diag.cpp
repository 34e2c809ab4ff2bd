#include "psx/geometry/ws_diag.h"

#include "psx/core/psx_text_out.h"
#include "psx/geometry/ws_config.h"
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

int rank_or_none(uint16_t rank) {
    return rank == kWsNoRank ? -1 : rank;
}

} // namespace

void gpu_ws_get_debug(GpuWsDebug* out) {
    if (out == nullptr) return;
    GpuWsDebug d{};
    d.frame = static_cast<uint32_t>(ws_frame_number());
    d.game_mode = ws_game_mode();
    d.native43 = gpu_ws_present_native_43();
    d.nw_extra = ws_nw_extra();
    d.last_tag_frame = static_cast<uint32_t>(ws_last_tag_stamp);
    d.prev_vertices = ws_gte_prev_verts;
    d.prev_overhead = ws_ovh_prev;
    d.backdrop_frame =
        ws_tag_tables.background_used ? static_cast<uint32_t>(ws_tag_tables.background_frame) : 0;
    *out = d;
}

int psx_ws_ui_groups_json(char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    PsxTextOut out(buffer, static_cast<size_t>(size));
    const WsUiPrepassState& S = ws_ui_prepass_state;
    const int active = ws_xnum != ws_xden && gpu_ws_present_native_43() == 0 ? 1 : 0;
    const uint32_t* r = ws_ui_reject;
    const uint32_t* why = ws_ui_stale_why;
    out.add("\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,"
            "\"join_gap\":%d,\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,"
            "\"too_big\":%u,\"cap\":%u,\"rank\":%u,\"stale\":%u},\"stale_why\":[%u,%u,%u,%u,%u],"
            "\"stale_addr\":\"0x%08X\",\"backing_panels\":%u,\"enclosed_parts\":%u,\"n\":%u,",
            active, ws_auto_ui_squash, S.dense, rank_or_none(S.rank), gpu_ws_view_x(), ws_disp_w(),
            kWsUiJoinGap, r[0], r[1], r[2], r[3], r[4], r[5], r[6], why[1], why[2], why[3], why[4],
            why[5], ws_ui_stale_addr, r[7], r[8], static_cast<unsigned>(S.item_count));
    out.add("\"rank_dropped\":[");
    for (int i = 0; i < ws_ui_rankdrop_count && out.room(RANKDROP_ROOM); ++i) {
        const WsUiRankDrop& d = ws_ui_rankdrop[i];
        out.add("%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}",
                i == 0 ? "" : ",", d.command, d.rank, d.x, d.w, d.y, d.h);
    }
    out.add("],\"items\":[");
    for (int i = 0; i < S.item_count && out.room(ITEM_ROOM); ++i) {
        const WsUiItem& it = ws_ui_prepass[i];
        const unsigned band = static_cast<unsigned>(std::max(it.y + it.h / 2, 0) / BAND_LINES) & 31;
        out.add("%s{\"i\":%d,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,"
                "\"y\":%d,\"h\":%d,\"band\":%u,\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
                i == 0 ? "" : ",", i, it.command, it.key, it.group, it.x, it.w, it.y, it.h, band,
                it.command < FIRST_RECT_COMMAND ? 1u : 2u, it.anchor_x, it.key);
    }
    out.add("]");
    return out.length();
}
