/*
 * Classifies the packet held in g_gpu as backdrop, textured edge or neither, and stores the
 * switches that steer the choice. The sources are asked in order of precedence: background tags,
 * the debug selection, the world role, textured edges, and last the background phase of the frame.
 * That phase lives in g_gpu_ws_adapt and is shared: both the classification and ws_bg_phase_note
 * restart it when they see a new frame number, and a command from 0x30 to 0x3F ends it. The
 * remaining functions answer layout questions from the same switches, the tag tables and the
 * split-screen state.
 */
#include "psx/geometry/ws_backdrop.h"

#include "psx/core/psx_mod_arenas.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_decision.h"
#include "psx/geometry/ws_hud.h"
#include "psx/geometry/ws_tags.h"
#include "psx/gpu/gpu_state.h"
#include "psx/gpu/gpu_ws_adapt.h"

constinit WsBackdropRecord g_ws_backdrop;

namespace {

constexpr uint32_t PHYS_MASK = 0x1FFFFFFF;
// Background tags are looked up for packets in the first 2 MiB of RAM only.
constexpr uint32_t BACKGROUND_LIMIT = 0x200000;

enum DbgMode {
    DBG_RANGE = 1,
    DBG_CLUT = 2,
    DBG_PAGE = 3,
    DBG_TAGGED = 4,
    DBG_TEXTURED_UNTAGGED = 5,
    DBG_TEXTURED = 6,
    DBG_ALL = 7,
    DBG_UNTEXTURED = 8,
};

int flag01(int on) {
    return on != 0 ? 1 : 0;
}

uint32_t now_frame() {
    return static_cast<uint32_t>(ws_frame_number());
}

bool has_source() {
    return g_gpu.gp0_cmd_source_addr != kGp0NoSource;
}

// The mask keeps the three primitive-type bits and the texture bit of the command byte. 0x2C
// reduces to 0x24 and matches; 0x28, an untextured quad, reduces to 0x20 and does not.
bool textured_polygon(uint32_t w0) {
    return (w0 & 0xE4000000) == 0x24000000;
}

// Of the rectangle commands only 0x64 to 0x67 match, since the mask keeps the size bits too.
bool textured_packet(uint32_t w0) {
    return textured_polygon(w0) || (w0 & 0xFC000000) == 0x64000000;
}

// Tags count only in mode 2, while no native 4:3 picture is presented, and while the table's frame
// stamp is still fresh, so a scene that stops tagging falls back to the other rules.
bool background_tags_apply() {
    const WsTagTables& t = g_ws_tags.ws_tag_tables;
    return t.background_used && g_ws_config.process.ws_mode == 2 &&
           gpu_ws_present_native_43() == 0 &&
           ws_tag_fresh(static_cast<uint32_t>(t.background_frame), now_frame());
}

int background_tag_match() {
    const uint32_t src = g_gpu.gp0_cmd_source_addr;
    const int words = g_gpu.gp0_words_needed;
    // The lookup works on word-aligned packets of 1 to kWsMaxPacketWords words; anything else is
    // answered as no match before it reaches the table or the statistics.
    if (!has_source() || words < 1 || words > kWsMaxPacketWords || (src & 3) != 0 ||
        (src & PHYS_MASK) >= BACKGROUND_LIMIT)
        return 0;
    const uint32_t now = now_frame();
    const int r =
        ws_hud_anchor_lookup_result_ex(g_ws_tags.ws_tag_tables.background, src & PHYS_MASK,
                                       static_cast<uint32_t>(words), now, nullptr, nullptr);
    ws_tag_stats_count(&g_ws_tags.stats.ws_background_tag_stats, r, now);
    // Every lookup result is counted, but only 1 is a match; other values are folded to 0.
    return r == 1 ? 1 : 0;
}

void note_source_range() {
    const uint32_t src = g_gpu.gp0_cmd_source_addr;
    const int32_t frame = ws_frame_number();
    if (g_ws_backdrop.bdg_src_frame != frame) {
        g_ws_backdrop.bdg_src_frame = frame;
        // Zeroing the high end lets the last line of the function raise it to this first source,
        // so a new frame starts with lo and hi both equal to src.
        g_ws_backdrop.g_bdg_src_hi = 0;
        g_ws_backdrop.g_bdg_src_lo = src;
    } else if (src < g_ws_backdrop.g_bdg_src_lo) {
        g_ws_backdrop.g_bdg_src_lo = src;
    }
    if (src > g_ws_backdrop.g_bdg_src_hi) g_ws_backdrop.g_bdg_src_hi = src;
}

bool dbg_selected() {
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    // A packet without a source gets the highest physical address, so a range selects it only when
    // its upper end reaches 0x1FFFFFFF.
    const uint32_t phys = has_source() ? g_gpu.gp0_cmd_source_addr & PHYS_MASK : PHYS_MASK;
    const bool textured = textured_packet(w[0]);
    switch (g_ws_backdrop.process.g_dbg_mode) {
    case DBG_RANGE:
        // Both ends are inclusive, yet lo must be strictly below hi: the default 0 and 0 selects
        // nothing, and neither does a range of one address.
        return g_ws_backdrop.process.g_dbg_lo < g_ws_backdrop.process.g_dbg_hi &&
               g_ws_backdrop.process.g_dbg_lo <= phys && phys <= g_ws_backdrop.process.g_dbg_hi;
    case DBG_CLUT:
        return textured && (w[2] >> 16) == g_ws_backdrop.process.g_dbg_clut;
    case DBG_PAGE:
        // This mode reuses g_dbg_clut as the page to look for and compares only the low 9 bits.
        return textured && ((w[4] >> 16) & 0x1FF) == (g_ws_backdrop.process.g_dbg_clut & 0x1FF);
    case DBG_TAGGED:
        return psx_ws_prim_is_tagged() != 0;
    case DBG_TEXTURED_UNTAGGED:
        return textured && !psx_ws_prim_is_tagged();
    case DBG_TEXTURED:
        return textured;
    case DBG_ALL:
        return true;
    case DBG_UNTEXTURED:
        return !textured;
    default:
        return false;
    }
}

// True when the frame changed: the phase starts afresh.
bool restart_phase_on_new_frame() {
    const uint32_t frame = now_frame();
    if (frame == g_gpu_ws_adapt.s_bg_phase_frame) return false;
    g_gpu_ws_adapt.s_bg_phase_frame = frame;
    g_gpu_ws_adapt.s_bg_phase_over = 0;
    return true;
}

} // namespace

int psx_ws_prim_in_backdrop() {
    if (background_tags_apply() && background_tag_match()) return 1;
    // Packets already accepted by their background tag returned above, so the recorded range
    // covers only the others.
    if (has_source()) note_source_range();
    // An active debug selection replaces all the rules below: its answer is final, and the phase
    // is not touched.
    if (g_ws_backdrop.process.g_dbg_mode != 0) {
        if (!dbg_selected()) return 0;
        ++g_ws_backdrop.stats.s_dbg_match_n;
        if (psx_ws_prim_is_tagged()) ++g_ws_backdrop.stats.s_dbg_match_tagged;
        return 1;
    }
    // World packets must leave before the edge and phase rules, which could otherwise claim them.
    if (ws_tagged_world_primitive()) return 0;
    if (g_ws_backdrop.process.ws_nw_textured_edges && textured_polygon(g_gpu.gp0_cmd_buf[0]))
        return 2;
    if (g_ws_backdrop.process.ws_nw_phase_backdrop) {
        // With this switch on, each packet that gets here before the phase ends is backdrop,
        // tagged or not. Once the phase is over, control falls through and the checks below return
        // 0.
        if (restart_phase_on_new_frame() || !g_gpu_ws_adapt.s_bg_phase_over) return 1;
    }
    // Without the phase switch a packet needs a tag as well as an open phase. The restart must
    // come before the flag is read, or a value left from the previous frame would decide.
    if (restart_phase_on_new_frame()) return psx_ws_prim_is_tagged();
    if (g_gpu_ws_adapt.s_bg_phase_over) return 0;
    return psx_ws_prim_is_tagged();
}

int ws_tagged_world_primitive() {
    const WsRoleEntry* r = ws_packet_role();
    return r != nullptr ? r->world : 0;
}

int gpu_ws_background_requires_full_composite() {
    if (g_ws_config.process.ws_mode != 2 ||
        !ws_aspect_wider(g_ws_config.process.ws_cfg_num, g_ws_config.process.ws_cfg_den))
        return 0;
    // Unlike background_tags_apply, this asks only whether background tags are in use, not whether
    // they are fresh.
    return g_ws_backdrop.process.ws_nw_phase_backdrop || g_ws_tags.ws_tag_tables.background_used ||
                   g_ws_backdrop.process.ws_nw_flat_backdrop
               ? 1
               : 0;
}

int gpu_ws_background_stretch_active() {
    return background_tags_apply() ? 1 : 0;
}

int gpu_ws_display_width() {
    return gpu_ws_view_width();
}

void gpu_ws_set_nw_phase_backdrop(int on) {
    g_ws_backdrop.process.ws_nw_phase_backdrop = flag01(on);
}

void gpu_ws_set_nw_hud_corners(int on) {
    g_ws_backdrop.process.ws_nw_hud_corners = flag01(on);
}

void gpu_ws_set_nw_backdrop(int on) {
    g_ws_backdrop.process.ws_nw_backdrop = flag01(on);
}

void gpu_ws_set_nw_flat_backdrop(int on) {
    g_ws_backdrop.process.ws_nw_flat_backdrop = flag01(on);
}

int gpu_ws_set_nw_hud_tag_rects(int on) {
    // Stored as 0 or 1 and returned in that form, so the caller sees the effective setting.
    g_ws_backdrop.process.ws_nw_hud_tag_rects = flag01(on);
    return g_ws_backdrop.process.ws_nw_hud_tag_rects;
}

void gpu_ws_set_nw_textured_edges(int on, int percentage) {
    g_ws_backdrop.process.ws_nw_textured_edges = flag01(on);
    g_ws_backdrop.process.g_ws_tex_edge_pct = percentage;
}

int gpu_ws_nw_flat_backdrop_enabled() {
    return g_ws_backdrop.process.ws_nw_flat_backdrop;
}

void gpu_ws_set_nw_left_hud_packet_range(int lo, int hi) {
    // Segment bits are dropped so both ends compare as physical addresses: 0x80012340 is stored as
    // 0x00012340.
    g_ws_backdrop.process.ws_nw_left_hud_packet_lo = static_cast<uint32_t>(lo) & PHYS_MASK;
    g_ws_backdrop.process.ws_nw_left_hud_packet_hi = static_cast<uint32_t>(hi) & PHYS_MASK;
}

int gpu_last_frame_vertical_split_screen() {
    return ws_split_recent() && ws_local_viewport_gate_matches() ? 1 : 0;
}

// Each output pointer may be null. The ages are written whatever the answer is.
int gpu_vertical_split_debug(int* out_answer, int* out_left_age, int* out_right_age) {
    const int answer = gpu_last_frame_vertical_split_screen();
    if (out_answer != nullptr) *out_answer = answer;
    if (out_left_age != nullptr) *out_left_age = g_gpu.split_recent_left_age;
    if (out_right_age != nullptr) *out_right_age = g_gpu.split_recent_right_age;
    return answer;
}

void psx_ws_dbg_gate_frame_snapshot() {
    // The running counts are copied before they are cleared, so the g_ fields hold the totals of
    // the finished interval while the s_ fields count the next one.
    g_ws_backdrop.stats.g_dbg_match_n = g_ws_backdrop.stats.s_dbg_match_n;
    g_ws_backdrop.stats.g_dbg_match_tagged = g_ws_backdrop.stats.s_dbg_match_tagged;
    g_ws_backdrop.stats.s_dbg_match_n = g_ws_backdrop.stats.s_dbg_match_tagged = 0;
}

void ws_bg_phase_note(uint32_t command) {
    // The restart has to precede the test: otherwise the next restart of this frame would clear
    // the flag just set. Commands 0x30 to 0x3F are the Gouraud-shaded polygons, so 0x34 ends the
    // phase and 0x2C leaves it open.
    restart_phase_on_new_frame();
    if (command >= 0x30 && command <= 0x3F) {
        g_gpu_ws_adapt.s_bg_phase_over = 1;
        g_gpu_ws_adapt.ws_last_3d_stamp = ws_frame_number();
    }
}
