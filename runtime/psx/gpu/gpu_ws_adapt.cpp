#include "psx/gpu/gpu_ws_adapt.h"

#include "psx/core/psx_memory.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_decision.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gpu_commands.h"
#include "psx/gpu/gpu_diag.h"
#include "psx/gpu/gpu_state.h"
#include "psx/gpu/gr_backend.h"
#include "stubs/stub_debug.h"
#include "stubs/stub_widescreen.h"

#include <cstring>

uint32_t s_bg_phase_frame = 0;
int32_t s_bg_phase_over = 0;
int32_t ws_last_3d_stamp = -1000;
int32_t ws_ovh_frame = -1000;

namespace {

// Screen positions more than this far outside the view count as overhang (3D geometry that the
// game lets run past the 4:3 edges, a sign of a scene worth widening).
constexpr int32_t OVERHANG_SLACK = 24;
constexpr uint32_t OVERHANG_SUSTAIN = 3;
// Scratchpad halfwords where the game keeps its camera position.
constexpr uint32_t CAMERA_X_OFFSET = 0x176;
constexpr uint32_t CAMERA_Y_OFFSET = 0x186;

bool native_wide() {
    return ws_mode == 2 && gpu_ws_present_native_43() == 0;
}

// Width the widescreen rules work against: the local viewport of a split screen, else the
// display.
int view_width() {
    int w = 0;
    if (ws_local_viewport_layout(nullptr, &w, nullptr, nullptr) && w > 0) return w;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return d.width != 0 ? d.width : 320;
}

// Frame (+1) in which the wide margins of the draw area starting at each row were last cleared.
uint32_t s_margin_clear_frame[512] = {};

bool view_is_fresh() {
    const int32_t f = ws_frame_number();
    return ws_view_frame == f || ws_view_frame == f - 1;
}

int16_t scratch_half(uint32_t offset) {
    int16_t v;
    std::memcpy(&v, memory_get_scratchpad_ptr() + offset, sizeof v);
    return v;
}

bool is_fb_base(int x) {
    for (int i = 0; i < ws_fb_n; ++i)
        if (ws_fb_base[i] == x) return true;
    return false;
}

void census_append(uint32_t opcode, int tagged) {
    int32_t x = 0, y = 0, xmin = 0, xmax = 0;
    gp0_decode_vertex(gp0_cmd_buf[1], &x, &y);
    prim_sx_extent(opcode, &xmin, &xmax);
    gpu_ws_census_record({s_frame_count, gp0_cmd_source_addr, scratch_half(CAMERA_X_OFFSET),
                          scratch_half(CAMERA_Y_OFFSET), static_cast<int16_t>(x),
                          static_cast<int16_t>(y), static_cast<int16_t>(xmin),
                          static_cast<int16_t>(xmax), static_cast<int16_t>(draw_area_left),
                          static_cast<uint8_t>(opcode), static_cast<uint8_t>(tagged != 0)});
}

// Blackens both margins of the draw area's buffer once per frame, so a view that moves within
// the wide surface leaves no stale columns behind.
void clear_view_margins() {
    if (!ws_view_enabled() || draw_area_top >= 512 || !view_is_fresh()) return;
    if (ws_view.left_pad == 0 && ws_view.right_pad == 0) return;
    uint32_t& cleared = s_margin_clear_frame[draw_area_top];
    if (cleared == s_frame_count + 1 || !is_fb_base(draw_area_left)) return;
    cleared = s_frame_count + 1;
    gr_wide_clear_margins(draw_area_left, draw_area_top, draw_area_bottom - draw_area_top + 1, 0,
                          3);
}

void note_overhang(uint32_t opcode) {
    int32_t xmin = 0, xmax = 0;
    prim_sx_extent(opcode, &xmin, &xmax);
    if (xmin >= -OVERHANG_SLACK && xmax <= view_width() + OVERHANG_SLACK) return;
    const int32_t frame = static_cast<int32_t>(s_frame_count);
    if (ws_ovh_frame == frame) {
        ++ws_ovh_count;
        if (ws_ovh_count > OVERHANG_SUSTAIN && ws_last_ovh_stamp != frame) {
            if (ws_last_ovh_stamp == frame - 1) ws_sust_ovh_stamp = frame;
            ws_last_ovh_stamp = frame;
        }
        return;
    }
    ws_ovh_prev = ws_ovh_frame == frame - 1 ? ws_ovh_count : 0;
    ws_ovh_count = 1;
    ws_ovh_frame = frame;
}

} // namespace

void ws_view_packet(WsPacketView* view) {
    if (ws_view_enabled() && view_is_fresh()) {
        *view = WsPacketView{ws_view.left_reveal, ws_view.right_reveal, ws_view.shift,
                             ws_view.left_pad, ws_view.right_pad};
        return;
    }
    const int32_t o = native_wide() ? ws_nw_configured_offset() : 0;
    *view = WsPacketView{o, o, 0, 0, 0};
}

void gpu_ws_packet_work(uint32_t opcode) {
    if (s_frame_count != s_bg_phase_frame) {
        s_bg_phase_frame = s_frame_count;
        s_bg_phase_over = 0;
    }
    if (opcode >= 0x30 && opcode <= 0x3F) {
        s_bg_phase_over = 1;
        ws_last_3d_stamp = static_cast<int32_t>(s_frame_count);
    }
    const bool drawing = opcode >= 0x20 && opcode <= 0x7F;
    if (ws_view_camera_addr != 0 || ws_view_manual != 0) {
        if (drawing) clear_view_margins();
        WsPacketView v{};
        ws_view_packet(&v);
        gr_wide_set_view(ws_view_enabled(), v.shift, v.pad_left, v.pad_right);
    }
    if (!drawing) return;
    const int tagged = psx_ws_prim_is_tagged();
    if (gpu_ws_census_on()) census_append(opcode, tagged);
    if (opcode <= 0x3F && !tagged) note_overhang(opcode);
}

void split_trace_note_draw_area() {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if ((d.width & 1) || d.width < 256 || d.visible_height < 128 || d.depth24 || d.disabled) return;
    if (d.x + d.width > 1024 || d.y + d.visible_height > 512) return;
    if (draw_area_left >= draw_area_right || draw_area_top >= draw_area_bottom) return;
    const int b = d.width < 288 ? 8 : d.width / 32;
    if (split_trace_this.display_w != d.width || split_trace_this.display_h != d.visible_height) {
        split_trace_this.left = split_trace_this.right = 0;
        split_trace_this.display_w = static_cast<uint16_t>(d.width);
        split_trace_this.display_h = static_cast<uint16_t>(d.visible_height);
    }
    const int c = d.x + d.width / 2;
    const int l = draw_area_left, r = draw_area_right;
    if (d.x + b >= l && r >= c - b - 1 && r <= c + b - 1) split_trace_this.left = 1;
    if (l >= c - b && l <= c + b && r >= d.x + d.width - b - 1) split_trace_this.right = 1;
}

void gpu_ws_fill_wide_clear(int x, int y, int h, uint16_t colour) {
    if (!native_wide()) return;
    if (is_fb_base(x)) {
        gr_wide_clear(x, y, h, colour);
        return;
    }
    int x0 = 0, w0 = 0;
    if (!ws_local_viewport_layout(&x0, &w0, nullptr, nullptr) || w0 <= 0) return;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const bool overlaps =
        draw_area_left < x0 + w0 && draw_area_right >= x0 && draw_area_bottom >= draw_area_top;
    if (d.visible_height > 0 && overlaps && x == x0) gr_wide_clear(x, y, h, colour);
}
