/*
 * Feeds each GP0 packet to the widescreen logic and answers the questions the GPU asks about the
 * wide view. gpu_ws_packet_work is the hub: it finds the view that applies to the packet, hands it
 * to the renderer, then gathers evidence from drawing packets, namely overhanging geometry and the
 * backdrop's coverage. The packet is read from g_gpu.gp0_cmd_buf and its guest address from
 * gp0_cmd_source_addr, so both must still describe the current packet. Evidence is stamped with
 * frame numbers, and "recent" usually means this frame or the one before. The capture and apply
 * pair lets a caller put the detection state back after an extra pass.
 */
#include "psx/gpu/gpu_ws_adapt.h"

#include "host_base/host_frame_count.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mod_arenas.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_decision.h"
#include "psx/geometry/ws_engine.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gpu_commands.h"
#include "psx/gpu/gpu_diag.h"
#include "psx/gpu/gpu_state.h"
#include "psx/gpu/gr_backend.h"

#include <psx_cycles.h>

#include <cstring>

GpuWsAdaptRecord g_gpu_ws_adapt;

namespace {

// Screen positions more than this far outside the view count as overhang (3D geometry that the
// game lets run past the 4:3 edges, a sign of a scene worth widening).
constexpr int32_t OVERHANG_SLACK = 24;
constexpr uint32_t OVERHANG_SUSTAIN = 3;
// Scratchpad halfwords where the game keeps its camera position.
constexpr uint32_t CAMERA_X_OFFSET = 0x176;
constexpr uint32_t CAMERA_Y_OFFSET = 0x186;
// Wider views than this are not split-screen halves or 4:3 frames: no margin clears.
constexpr int MAX_CLEARED_VIEW_WIDTH = 384;
// The backdrop grid covers at most this many pixels across, in 8-pixel columns of 32 rows.
constexpr int BDX_MAX_SPAN = 8192;

bool view_is_fresh() {
    // Last frame's view still counts, so packets that arrive before this frame's view is stored
    // are not left without one.
    const int32_t f = ws_frame_number();
    return g_ws_config.ws_view_frame == f || g_ws_config.ws_view_frame == f - 1;
}

int16_t scratch_half(uint32_t offset) {
    int16_t v;
    std::memcpy(&v, memory_get_scratchpad_ptr() + offset, sizeof v);
    return v;
}

int32_t sign16(uint32_t v) {
    // Only the low halfword matters: 0x1234FFFF gives -1.
    return static_cast<int16_t>(v & 0xFFFF);
}

bool host_buffer_on() {
    return g_ws_bg2d.process.g_bg2d_host_size != 0;
}

void census_append(uint32_t opcode, int tagged) {
    int32_t x = 0, y = 0, xmin = 0, xmax = 0;
    gp0_decode_vertex(g_gpu.gp0_cmd_buf[1], &x, &y);
    prim_sx_extent(opcode, &xmin, &xmax);
    gpu_ws_census_record({static_cast<uint32_t>(s_frame_count), g_gpu.gp0_cmd_source_addr,
                          scratch_half(CAMERA_X_OFFSET), scratch_half(CAMERA_Y_OFFSET),
                          static_cast<int16_t>(x), static_cast<int16_t>(y),
                          static_cast<int16_t>(xmin), static_cast<int16_t>(xmax),
                          static_cast<int16_t>(g_gpu.draw_area_left), static_cast<uint8_t>(opcode),
                          static_cast<uint8_t>(tagged != 0)});
}

// Blackens both margins of the draw area's buffer once per frame (once per host-buffer
// generation when the background plugin streams the margins itself), so a view that moves within
// the wide surface leaves no stale columns behind.
void clear_view_margins() {
    const bool host = host_buffer_on();
    const bool enabled = ws_view_enabled() != 0;
    if (!enabled &&
        !(host && gpu_ws_native_wide() && gpu_ws_view_width() <= MAX_CLEARED_VIEW_WIDTH))
        return;
    // draw_area_top indexes the stamp arrays below, so a value outside 0-511 must leave here.
    if (g_gpu.draw_area_top < 0 || g_gpu.draw_area_top >= 512) return;
    const bool fresh_pads =
        enabled && view_is_fresh() &&
        (g_ws_config.ws_view.left_pad != 0 || g_ws_config.ws_view.right_pad != 0);
    if (!host && !fresh_pads) return;
    uint32_t& cleared = host ? g_gpu_ws_adapt.s_clear_generation[g_gpu.draw_area_top]
                             : g_gpu_ws_adapt.s_clear_frame[g_gpu.draw_area_top];
    // Adding 1 keeps the stamp of frame or generation 0 apart from a zero entry, which would
    // otherwise look already cleared.
    const uint32_t stamp = (host ? g_ws_bg2d.process.g_bg2d_host_generation : s_frame_count) + 1;
    // The origin test comes before the stamp is stored. A draw area that is not a recent display
    // buffer therefore does not use up the clear of a real buffer with the same top line.
    if (cleared == stamp || !gpu_ws_is_fb_base(g_gpu.draw_area_left)) return;
    cleared = stamp;
    gr_wide_clear_margins(g_gpu.draw_area_left, g_gpu.draw_area_top,
                          g_gpu.draw_area_bottom - g_gpu.draw_area_top + 1, 0, 3);
}

// The HUD of the left split-screen half, and packets anchored to the HUD, stay in the 4:3 frame:
// their view is neutral.
bool view_neutral_for_packet() {
    if (!gpu_ws_native_wide()) return false;
    const bool known = g_gpu.gp0_cmd_source_addr != kGp0NoSource;
    // Masking drops the segment bits, so 0x80012340 and 0xA0012340 compare as the same physical
    // address. An unknown source also masks to an ordinary-looking number, which is why `known` is
    // tested separately.
    const uint32_t a = g_gpu.gp0_cmd_source_addr & 0x1FFFFFFF;
    const bool range = g_ws_backdrop.process.ws_nw_left_hud_packet_lo <
                       g_ws_backdrop.process.ws_nw_left_hud_packet_hi;
    if (known && range && a >= g_ws_backdrop.process.ws_nw_left_hud_packet_lo &&
        a < g_ws_backdrop.process.ws_nw_left_hud_packet_hi)
        return true;
    // With the host buffer on, a tagged world primitive keeps its view even if the anchor test
    // below would claim it for the HUD.
    if (host_buffer_on() && ws_tagged_world_primitive() != 0) return false;
    return ws_explicit_hud_anchor_ex(nullptr, nullptr) != 0;
}

void note_overhang(uint32_t opcode) {
    int32_t xmin = 0, xmax = 0;
    prim_sx_extent(opcode, &xmin, &xmax);
    // For a 320-pixel view, extents within -24 to 344 are ignored; reaching -25 or 345 counts.
    if (xmin >= -OVERHANG_SLACK && xmax <= gpu_ws_view_width() + OVERHANG_SLACK) return;
    const int32_t frame = static_cast<int32_t>(s_frame_count);
    if (g_gpu_ws_adapt.ws_ovh_frame == frame) {
        ++g_ws_decision.ws_ovh_count;
        // The fourth overhanging primitive of a frame stamps it, once. The previous stamp must be
        // compared before it is overwritten: if frame 99 was stamped, frame 100 is also marked as
        // sustained, while a gap of one frame starts the run again.
        if (g_ws_decision.ws_ovh_count > OVERHANG_SUSTAIN &&
            g_ws_decision.ws_last_ovh_stamp != frame) {
            if (g_ws_decision.ws_last_ovh_stamp == frame - 1)
                g_ws_decision.ws_sust_ovh_stamp = frame;
            g_ws_decision.ws_last_ovh_stamp = frame;
        }
        return;
    }
    // First overhang of a new frame: the old count becomes the previous frame's only if the frames
    // are adjacent, otherwise that is 0. This has to happen before the count restarts at 1.
    g_ws_decision.ws_ovh_prev =
        g_gpu_ws_adapt.ws_ovh_frame == frame - 1 ? g_ws_decision.ws_ovh_count : 0;
    g_ws_decision.ws_ovh_count = 1;
    g_gpu_ws_adapt.ws_ovh_frame = frame;
}

void bdx_reset(int32_t frame) {
    WsBdx& g = g_ws_decision.ws_bdx;
    // A frame number that ran backwards makes the old results meaningless, so they are dropped.
    // Otherwise a set of rectangles still open from the earlier frame is evaluated now, before the
    // grid is wiped below.
    if (g.active && frame < g.frame) {
        g.eval_frame = g.eval_rects = g.eval_min_x = g.eval_max_x = g.eval_margin = 0;
        g.full = g.positive = 0;
        g.coverage_pct = g.left_pct = g.right_pct = 0;
        g.had_positive = g.sustained = 0;
        g.last_positive_frame = g.last_sustained_frame = 0;
        g.evaluations = g.positives = 0;
    } else if (g.open) {
        ws_bdx_evaluate();
    }
    const int w = gpu_ws_view_width(), h = gpu_ws_view_height();
    const int m = ws_nw_configured_offset();
    g.active = g.open = 1;
    g.frame = frame;
    g.width = w;
    g.height = h;
    g.margin = m;
    // The grid spans the view and both margins. A 320-pixel view with margin 53 gives 426 pixels,
    // origin -53 and 54 columns, the last one partly used. Beyond 8192 pixels the grid is centred
    // on the view and held at 1024 columns.
    const int total = w + 2 * m;
    if (total <= BDX_MAX_SPAN) {
        g.origin_x = -m;
        g.columns = total + 7 > 0 ? (total + 7) / 8 : 0;
    } else {
        g.origin_x = (w - BDX_MAX_SPAN) / 2;
        g.columns = BDX_MAX_SPAN / 8;
    }
    // Rounding the row height up keeps the grid within 32 rows: 240 lines give height 8 and 30
    // rows, 33 lines give height 2 and 17 rows. A view without height gets no rows, but the row
    // height stays 1 and so can still be divided by.
    g.row_height = h > 0 ? (h + 31) >> 5 : 1;
    g.rows = h > 0 ? (h + g.row_height - 1) / g.row_height : 0;
    g.rect_count = 0;
    // The empty extent is inverted, minimum above maximum, so any rectangle lies inside both
    // limits.
    g.min_x = 0x7FFFFFFF;
    g.max_x = -0x7FFFFFFF - 1;
    std::memset(g.cells, 0, sizeof g.cells);
}

void bdx_packet(uint32_t opcode, int tagged) {
    if (g_ws_config.process.ws_mode != 2 || ws_nw_configured_offset() <= 0) return;
    const int32_t frame = static_cast<int32_t>(s_frame_count);
    if (!g_ws_decision.ws_bdx.active || g_ws_decision.ws_bdx.frame != frame) bdx_reset(frame);
    // The first polygon or line of the frame ends the backdrop. `open` goes to 0 before the
    // evaluation, so further polygons do not evaluate it again.
    if (opcode < 0x60) {
        if (g_ws_decision.ws_bdx.open) {
            g_ws_decision.ws_bdx.open = 0;
            ws_bdx_evaluate();
        }
        return;
    }
    const uint32_t word0 = g_gpu.gp0_cmd_buf[0];
    // Only textured rectangles (bit 26) can be backdrop tiles. Those already tagged, already known
    // as backdrop or coming from the host buffer are left out of the measurement.
    if (!(word0 & 0x04000000) || tagged || psx_ws_prim_in_backdrop() != 0 ||
        gpu_ws_host_packet_tag() != 0)
        return;
    int32_t x = 0, y = 0;
    gp0_decode_vertex(g_gpu.gp0_cmd_buf[1], &x, &y);
    int32_t w = 0, h = 0;
    // Bits 27-28 choose the size: opcode 0x65 takes it from word 3, after colour, position and
    // texture coordinates, while 0x6D is 1x1, 0x75 is 8x8 and 0x7D is 16x16.
    switch ((word0 >> 27) & 3) {
    case 0:
        w = static_cast<int32_t>(g_gpu.gp0_cmd_buf[3] & 0x3FF);
        h = static_cast<int32_t>((g_gpu.gp0_cmd_buf[3] >> 16) & 0x1FF);
        break;
    case 1:
        w = h = 1;
        break;
    case 2:
        w = h = 8;
        break;
    default:
        w = h = 16;
        break;
    }
    ws_bdx_rect(x, y, x + w, y + h);
}

} // namespace

bool gpu_ws_native_wide() {
    return g_ws_config.process.ws_mode == 2 && gpu_ws_present_native_43() == 0;
}

int gpu_ws_view_x() {
    int x = 0;
    return ws_local_viewport_layout(&x, nullptr, nullptr, nullptr) ? x : 0;
}

int gpu_ws_view_width() {
    int w = 0;
    // A local viewport wins over the display width, and 320 stands in when the display reports 0,
    // so callers do not get a zero width.
    if (ws_local_viewport_layout(nullptr, &w, nullptr, nullptr) && w > 0) return w;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return d.width != 0 ? d.width : 320;
}

int gpu_ws_view_height() {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return d.visible_height != 0 ? d.visible_height : 240;
}

bool gpu_ws_is_fb_base(int x) {
    for (int i = 0; i < g_gpu.ws_fb_n; ++i)
        if (g_gpu.ws_fb_base[i] == x) return true;
    return false;
}

uint32_t gpu_ws_host_packet_tag() {
    if (!host_buffer_on() || g_gpu.gp0_cmd_source_addr == kGp0NoSource) return 0;
    const uint32_t a = g_gpu.gp0_cmd_source_addr & 0x1FFFFFFF;
    const uint32_t base = g_ws_bg2d.process.g_bg2d_host_base & 0x1FFFFFFF;
    // These tests must precede the subtractions: they keep both `a - base - 4` and `size - 32`
    // from wrapping around as unsigned values.
    if (a == 4 || g_ws_bg2d.process.g_bg2d_host_size < 32 || a < base + 4) return 0;
    const uint32_t off = a - base - 4;
    // Slots are 32 bytes and the packet's first word sits 4 bytes into its slot. With the base at
    // 0x100000, source 0x100044 gives offset 0x40, the third slot; an offset that is not a
    // multiple of 32, or a slot that does not fit whole, is refused.
    if ((off & 31) != 0 || off > g_ws_bg2d.process.g_bg2d_host_size - 32) return 0;
    // The tag is the slot's last word, 24 bytes after the source address. Its top bit is ignored
    // for the comparison but kept in the returned value.
    const uint32_t tag = psx_read_word(g_gpu.gp0_cmd_source_addr + 24);
    const uint32_t t = tag & 0x7FFFFFFF;
    return t == kWsHostSlotTag || t == kWsHostSlotTag + 1 ? tag : 0;
}

int gpu_ws_vertex_x_bits() {
    if (!host_buffer_on()) return 11;
    if (gpu_ws_host_packet_tag() != 0) return 16;
    return gpu_ws_native_wide() && ws_tagged_world_primitive() != 0 ? 16 : 11;
}

void ws_view_packet(WsPacketView* view) {
    const bool nw = gpu_ws_native_wide();
    const int32_t o = nw ? ws_nw_configured_offset() : 0;
    // The most specific view wins: the slot's own words, then a recent layer whose address range
    // holds the packet, then the fresh global view, and last an even reveal of the configured
    // offset on both sides.
    if (const uint32_t tag = gpu_ws_host_packet_tag()) {
        const uint32_t a = g_gpu.gp0_cmd_source_addr;
        const uint32_t ew = psx_read_word(a + 12);
        // The second tag form holds the shift as a signed halfword, so the upper half of the word
        // must not reach the result.
        const int32_t e =
            (tag & 0x7FFFFFFF) == kWsHostSlotTag + 1 ? sign16(ew) : static_cast<int32_t>(ew);
        const int32_t f = static_cast<int32_t>(psx_read_word(a + 16));
        const int32_t g = static_cast<int32_t>(psx_read_word(a + 20));
        // The shift moves reveal from one side to the other and each pad reduces its own side.
        // With offset 53, shift 10 and pads 4 and 6, the left reveal is 63 - 4 = 59 and the right
        // one is 106 - 6 - 63 = 37.
        const int32_t e2 = e + o, h = 2 * o;
        *view = WsPacketView{e2 - f, h - g - e2, e, f, g};
        return;
    }
    if (ws_view_enabled()) {
        const int32_t frame = ws_frame_number();
        const uint32_t a = g_gpu.gp0_cmd_source_addr & 0x1FFFFFFF;
        for (const WsViewLayer& l : g_ws_bg2d.ws_view_layers) {
            if (l.frame != frame && l.frame != frame - 1) continue;
            // The end address is exclusive, and the first matching layer is taken, so the order of
            // the layers matters where ranges overlap.
            if (a < static_cast<uint32_t>(l.start) || a >= static_cast<uint32_t>(l.end)) continue;
            *view = WsPacketView{l.view.left_reveal, l.view.right_reveal, l.view.shift,
                                 l.view.left_pad, l.view.right_pad};
            return;
        }
        if (view_is_fresh()) {
            *view = WsPacketView{g_ws_config.ws_view.left_reveal, g_ws_config.ws_view.right_reveal,
                                 g_ws_config.ws_view.shift, g_ws_config.ws_view.left_pad,
                                 g_ws_config.ws_view.right_pad};
            return;
        }
    }
    *view = WsPacketView{o, o, 0, 0, 0};
}

void gpu_ws_packet_work(uint32_t opcode) {
    ws_bg_phase_note(opcode);
    const bool drawing = opcode >= 0x20 && opcode <= 0x7F;
    if (g_ws_config.process.ws_view_camera_addr != 0 || g_ws_config.process.ws_view_manual != 0 ||
        host_buffer_on()) {
        if (drawing) clear_view_margins();
        WsPacketView v{};
        ws_view_packet(&v);
        // A neutral packet loses its shift and pads before the renderer gets them, and the next
        // packet computes its view afresh.
        if (view_neutral_for_packet()) v.shift = v.pad_left = v.pad_right = 0;
        gr_wide_set_view(ws_view_enabled(), v.shift, v.pad_left, v.pad_right);
    }
    if (!drawing) return;
    const int tagged = psx_ws_prim_is_tagged();
    if (gpu_ws_census_on()) census_append(opcode, tagged);
    // Only untagged polygons (0x20-0x3F) count as overhang; lines and rectangles do not.
    if (opcode <= 0x3F && !tagged) note_overhang(opcode);
    bdx_packet(opcode, tagged);
}

int gpu_ws_shared_ui_packet(uint32_t opcode) {
    const bool rect = opcode >= 0x60 && opcode <= 0x7F;
    // Both ranges are four-point polygons, flat shaded and Gouraud shaded; triangles and lines are
    // turned away.
    const bool flat_quad = (opcode >= 0x28 && opcode <= 0x2F) || (opcode >= 0x38 && opcode <= 0x3F);
    if (!rect && !flat_quad) return 0;
    if (!g_ws_config.process.ws_local_viewport_cfg || g_ws_config.process.ws_mode == 2 ||
        !ws_split_recent())
        return 0;
    if (!ws_local_viewport_gate_matches()) return 0;
    if (psx_ws_prim_is_tagged() != 0 || ws_auto_ui_item() == nullptr) return 0;
    if (g_gpu.gp0_cmd_source_addr == kGp0NoSource) return 0;
    const uint32_t key = psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr);
    // The loop is bounded by the array size as well as the item count. The first entry with the
    // packet's key decides, and a packet without an entry is not shared.
    for (int i = 0; i < g_ws_config.ws_ui_prepass_state.item_count && i < kWsUiMaxItems; ++i)
        if (g_ws_prepass.ws_ui_prepass[i].key == key)
            return g_ws_prepass.ws_ui_prepass[i].shared != 0;
    return 0;
}

void split_trace_note_draw_area() {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if ((d.width & 1) || d.width < 256 || d.visible_height < 128 || d.depth24 || d.disabled) return;
    if (d.x + d.width > 1024 || d.y + d.visible_height > 512) return;
    if (g_gpu.draw_area_left >= g_gpu.draw_area_right ||
        g_gpu.draw_area_top >= g_gpu.draw_area_bottom)
        return;
    // The tolerance grows with the display: 8 pixels at width 256, 10 at 320, 20 at 640.
    const int b = d.width < 288 ? 8 : d.width / 32;
    // Sides seen at another display size say nothing about this one, so a size change forgets
    // both.
    if (g_gpu.split_trace_this.display_w != d.width ||
        g_gpu.split_trace_this.display_h != d.visible_height) {
        g_gpu.split_trace_this.left = g_gpu.split_trace_this.right = 0;
        g_gpu.split_trace_this.display_w = static_cast<uint16_t>(d.width);
        g_gpu.split_trace_this.display_h = static_cast<uint16_t>(d.visible_height);
    }
    const int c = d.x + d.width / 2;
    const int l = g_gpu.draw_area_left, r = g_gpu.draw_area_right;
    // At width 320 and origin 0 the centre is 160. An area of 0-159 marks the left side and
    // 160-319 the right one. A full-width area of 0-319 marks neither, since its right edge is
    // past the centre band and its left edge before it.
    if (d.x + b >= l && r >= c - b - 1 && r <= c + b - 1) g_gpu.split_trace_this.left = 1;
    if (l >= c - b && l <= c + b && r >= d.x + d.width - b - 1) g_gpu.split_trace_this.right = 1;
}

void gpu_ws_fill_wide_clear(int x, int y, int h, uint16_t colour) {
    if (!gpu_ws_native_wide()) return;
    if (gpu_ws_is_fb_base(x)) {
        gr_wide_clear(x, y, h, colour);
        return;
    }
    int x0 = 0, w0 = 0;
    if (!ws_local_viewport_layout(&x0, &w0, nullptr, nullptr) || w0 <= 0) return;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    // A fill that is not at a display origin clears the wide surface only if it starts exactly at
    // the viewport's left edge and the current draw area overlaps the viewport horizontally.
    const bool overlaps = g_gpu.draw_area_left < x0 + w0 && g_gpu.draw_area_right >= x0 &&
                          g_gpu.draw_area_bottom >= g_gpu.draw_area_top;
    if (d.visible_height > 0 && overlaps && x == x0) gr_wide_clear(x, y, h, colour);
}

// Copies the detection fields that drawing packets alter. gpu_ws_pass_apply must write back the
// same set, so a field added to one belongs in the other, and gpu_ws_detection_reset must then
// give it a starting value.
GpuWsPassState gpu_ws_pass_capture() {
    GpuWsPassState s{};
    s.gte_frame = g_ws_decision.ws_gte_frame;
    s.gte_count = g_ws_decision.ws_gte_count;
    s.gte_prev_verts = g_ws_decision.ws_gte_prev_verts;
    s.world_scale = g_ws_decision.ws_world_scale;
    s.last_world3d = g_ws_decision.ws_last_world3d_stamp;
    s.sust_world3d = g_ws_decision.ws_sust_world3d_stamp;
    s.last_gte = g_ws_decision.ws_last_gte_stamp;
    s.last_ovh = g_ws_decision.ws_last_ovh_stamp;
    s.sust_ovh = g_ws_decision.ws_sust_ovh_stamp;
    s.last_tag = g_ws_decision.ws_last_tag_stamp;
    s.ovh_count = g_ws_decision.ws_ovh_count;
    s.ovh_prev = g_ws_decision.ws_ovh_prev;
    s.ovh_frame = g_gpu_ws_adapt.ws_ovh_frame;
    s.latch = g_ws_decision.ws_scene_latch;
    s.hold = g_ws_decision.s_ws_scene_hold;
    s.bg_phase_frame = g_gpu_ws_adapt.s_bg_phase_frame;
    s.bg_phase_over = g_gpu_ws_adapt.s_bg_phase_over;
    s.last_3d = g_gpu_ws_adapt.ws_last_3d_stamp;
    return s;
}

void gpu_ws_pass_apply(const GpuWsPassState& s) {
    g_ws_decision.ws_gte_frame = s.gte_frame;
    g_ws_decision.ws_gte_count = s.gte_count;
    g_ws_decision.ws_gte_prev_verts = s.gte_prev_verts;
    g_ws_decision.ws_world_scale = s.world_scale;
    g_ws_decision.ws_last_world3d_stamp = s.last_world3d;
    g_ws_decision.ws_sust_world3d_stamp = s.sust_world3d;
    g_ws_decision.ws_last_gte_stamp = s.last_gte;
    g_ws_decision.ws_last_ovh_stamp = s.last_ovh;
    g_ws_decision.ws_sust_ovh_stamp = s.sust_ovh;
    g_ws_decision.ws_last_tag_stamp = s.last_tag;
    g_ws_decision.ws_ovh_count = s.ovh_count;
    g_ws_decision.ws_ovh_prev = s.ovh_prev;
    g_gpu_ws_adapt.ws_ovh_frame = s.ovh_frame;
    g_ws_decision.ws_scene_latch = s.latch;
    g_ws_decision.s_ws_scene_hold = s.hold;
    g_gpu_ws_adapt.s_bg_phase_frame = s.bg_phase_frame;
    g_gpu_ws_adapt.s_bg_phase_over = s.bg_phase_over;
    g_gpu_ws_adapt.ws_last_3d_stamp = s.last_3d;
}

void gpu_ws_detection_reset() {
    // Stamps start far in the past because 0 or -1 would pass for "this frame" or "last frame" at
    // frame 0.
    constexpr int32_t LONG_AGO = -1000;
    GpuWsPassState s{};
    s.gte_frame = -1;
    s.world_scale = WsWorldScale{LONG_AGO, LONG_AGO};
    s.last_world3d = s.sust_world3d = s.last_gte = LONG_AGO;
    s.last_ovh = s.sust_ovh = s.last_tag = LONG_AGO;
    s.ovh_frame = s.last_3d = LONG_AGO;
    s.bg_phase_frame = kWsNoPhaseFrame;
    // Going through the same apply function resets just what a checkpoint covers; members not set
    // above keep their initial values from `s{}`.
    gpu_ws_pass_apply(s);
    ws_engine_reset();
}
