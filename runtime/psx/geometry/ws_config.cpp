/*
 * Turns the host's widescreen settings into the numbers other code asks for: cull margin, extra
 * columns, split-screen layout and view shift. The setters write g_ws_config, and the getters work
 * their results out again on each call from that record, the current display and the GPU state.
 * Mode 1 squeezes x by ws_xnum/ws_xden, while mode 2 draws additional columns on both sides.
 * ws_local_viewport_layout comes first in most width questions, and the full display is used when
 * it reports no layout. Setters that affect the wide render target finish with ws_nw_sync_target,
 * which pushes the new state to the renderer.
 */
#include "psx/geometry/ws_config.h"

#include "psx/geometry/gte_precision.h"
#include "psx/geometry/pgxp_gte.h"
#include "psx/geometry/ws_decision.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gpu_state.h"
#include "psx/gpu/gr_backend.h"

#include <psx_cycles.h>

#include <algorithm>

// Constant initialisation puts the defaults in place before any dynamic initialiser runs, so an
// early setter call is not overwritten later.
constinit WsConfigRecord g_ws_config;

namespace {

GpuDisplayInfo display_info() {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info;
}

int display_width_or_320() {
    const int w = display_info().width;
    // A display that reports no width counts as 320, so the aspect arithmetic still gives usable
    // columns.
    return w == 0 ? 320 : w;
}

int flag01(int on) {
    return on ? 1 : 0;
}

bool presenting_43() {
    return gpu_ws_present_native_43() != 0;
}

struct Layout {
    int base_x = 0, width = 0, present_width = 0, offset = 0;
};

bool layout_active(Layout& out) {
    // The layout call can fill its outputs and still return 0, so the fields count only when this
    // is true.
    return ws_local_viewport_layout(&out.base_x, &out.width, &out.present_width, &out.offset) != 0;
}

int16_t guest_half(int32_t address) {
    // The cast makes the halfword signed: 0xFFF0 is read as -16, which camera positions and bounds
    // left of the origin need.
    return static_cast<int16_t>(psx_read_half(static_cast<uint32_t>(address)));
}

} // namespace

void gpu_ws_configure(int num, int den, int anchor, int hud, int mode) {
    g_ws_config.process.ws_cfg_num = num <= 0 ? 4 : num;
    g_ws_config.process.ws_cfg_den = den <= 0 ? 3 : den;
    g_ws_config.process.ws_mode = mode;
    if (mode == 1) {
        // The squeeze is 4:3 divided by the target aspect, in lowest terms. For 16:9, a = 36 and b
        // = 48, their greatest common divisor is 12, and the ratio becomes 3/4. Both terms are
        // positive, so the divisor x never ends at zero.
        int32_t a = 4 * g_ws_config.process.ws_cfg_den, b = 3 * g_ws_config.process.ws_cfg_num;
        int32_t x = a, y = b;
        while (y != 0) {
            const int32_t r = x % y;
            x = y;
            y = r;
        }
        g_ws_config.process.ws_xnum = a / x;
        g_ws_config.process.ws_xden = b / x;
    } else {
        // Equal terms mean no squeeze, and psx_ws_x_margin tests for exactly that to return 0.
        g_ws_config.process.ws_xnum = g_ws_config.process.ws_xden = 1;
    }
    g_ws_config.process.ws_anchor_addr = anchor;
    g_ws_config.process.ws_hud_sprt = hud;
    // Must come last, because it reads the mode and aspect stored above.
    ws_nw_sync_target();
}

void gpu_ws_set_full_2d(int on) {
    g_ws_config.process.ws_full_2d = flag01(on);
}
void gpu_ws_set_auto_ui_in_place(int on) {
    g_ws_config.process.ws_auto_ui_in_place = flag01(on);
}
void gpu_ws_set_auto_ui_proportional(int on) {
    g_ws_config.process.ws_auto_ui_proportional = flag01(on);
}
void gpu_ws_set_clear_reveal(int on) {
    g_ws_config.process.ws_clear_reveal = flag01(on);
}
void gpu_ws_set_gte_game_mode(int on) {
    g_ws_config.process.ws_gte_game_mode_cfg = flag01(on);
}
void gpu_ws_set_local_view_only(int on) {
    g_ws_config.process.ws_local_view_only = flag01(on);
}
void gpu_ws_set_local_view_scope(int on) {
    g_ws_config.process.ws_local_view_scope = flag01(on);
}
void gpu_ws_set_local_viewport_native_wide(int on) {
    g_ws_config.process.ws_local_viewport_native = flag01(on);
}

void gpu_ws_set_auto_ui_squash(int on) {
    g_ws_config.process.ws_auto_ui_squash = flag01(on);
    // Every call drops the grouping state, even if the switch keeps its value. The generation
    // counts up instead of returning to zero, so a number noted before the call no longer matches.
    WsUiPrepassState& p = g_ws_config.ws_ui_prepass_state;
    p.item_count = 0;
    p.node_count = 0;
    ++p.generation;
    p.rank = 0xFFFF;
    p.dense = 0;
    p.candidates = 0;
    p.transforms = 0;
}

void gpu_ws_set_precise_nclip(int on) {
    g_ws_config.process.ws_precise_nclip_cfg = flag01(on);
    gpu_pgxp_rederive_enable();
}

void gpu_pgxp_rederive_enable() {
    // Four features share one PGXP switch. Taking the OR of them all means that turning one off
    // cannot disable tracking another still needs, so a setter for any of them has to come back
    // through here.
    const bool need = g_gpu.process.s_texture_correction_enabled ||
                      gte_geometry_correction_enabled() ||
                      g_ws_config.process.ws_precise_nclip_cfg ||
                      g_gpu.process.s_native_wide_projection_correction;
    pgxp_set_enabled(need ? 1 : 0);
}

int gpu_ws_precise_nclip_enabled() {
    // The setting alone is not enough: with no margin there are no widened columns, and the answer
    // is 0.
    return g_ws_config.process.ws_precise_nclip_cfg && psx_ws_x_margin() > 0;
}
int gpu_ws_local_view_only() {
    return g_ws_config.process.ws_local_view_only;
}
void gpu_ws_set_margin_override(int value) {
    // A negative value turns the override off. Zero is a real override and forces a zero margin.
    g_ws_config.process.ws_margin_override = value;
}
void gpu_ws_set_cull_guard_pixels(int pixels) {
    g_ws_config.process.ws_cull_guard_pixels = std::clamp(pixels, 0, 256);
}
void gpu_ws_set_activation_guard_pixels(int pixels) {
    g_ws_config.process.ws_activation_guard_pixels = std::clamp(pixels, 0, 256);
}

int ws_margin_width() {
    Layout l;
    if (layout_active(l)) return l.width;
    return display_info().width;
}

// The order of tests is the precedence: local-view-only outside its scope beats the override, and
// the override beats anything derived from the aspect. The override is returned as it is, without
// the cull guard added.
int psx_ws_x_margin() {
    if (g_ws_config.process.ws_local_view_only && !g_ws_config.process.ws_local_view_scope)
        return 0;
    if (g_ws_config.process.ws_margin_override >= 0) return g_ws_config.process.ws_margin_override;
    if (g_ws_config.process.ws_mode == 2 &&
        ws_aspect_wider(g_ws_config.process.ws_cfg_num, g_ws_config.process.ws_cfg_den)) {
        const int o = ws_nw_configured_offset();
        // An anchored view can slide until all the additional columns lie on one side, so the
        // margin has to cover 2 * o there. A centred view shows only o on each side. This branch
        // returns before the 4:3 test below, so that test affects mode 1 only.
        const bool anchored =
            g_ws_config.process.ws_view_manual || g_ws_config.process.ws_view_camera_addr;
        return (anchored ? 2 * o : o) + g_ws_config.process.ws_cull_guard_pixels;
    }
    if (g_ws_config.process.ws_xnum == g_ws_config.process.ws_xden) return 0;
    if (presenting_43()) return 0;
    const int w = ws_margin_width();
    // Widths under 64, including 0 from a display with no width, fall back to half of 320.
    const int half = w >= 64 ? (w >> 1) : 160;
    // This is half the width times (xden - xnum) / xnum, rounded by adding half the divisor. With
    // width 320 and ratio 3/4 it is (160 * 1 + 1) / 3 = 53, plus the guard. An aspect narrower
    // than 4:3 makes the first part negative, so callers cannot assume a positive margin.
    return (half * (g_ws_config.process.ws_xden - g_ws_config.process.ws_xnum) +
            g_ws_config.process.ws_xnum / 2) /
               g_ws_config.process.ws_xnum +
           g_ws_config.process.ws_cull_guard_pixels;
}

int ws_margin_320(int m, int w) {
    if (w / 2 == 160 || w < 64) return m;
    // At width 640 a margin of 107 becomes (17120 + 160) / 320 = 54. The 64-bit product keeps a
    // large override from overflowing.
    return static_cast<int>((int64_t{m} * 160 + w / 4) / (w / 2));
}

int psx_ws_x_margin_320() {
    return ws_margin_320(psx_ws_x_margin(), ws_margin_width());
}

int ws_nw_configured_offset() {
    if (g_ws_config.process.ws_mode != 2 ||
        !ws_aspect_wider(g_ws_config.process.ws_cfg_num, g_ws_config.process.ws_cfg_den))
        return 0;
    Layout l;
    if (layout_active(l)) return l.offset;
    const int64_t w = display_width_or_320();
    const int64_t num = g_ws_config.process.ws_cfg_num, den = g_ws_config.process.ws_cfg_den;
    // This is the number of added columns on one side, rounded to nearest. For 16:9 at width 320
    // it is (12 * 320 + 36) / 72 = 53, so the full picture is 320 + 106 = 426 columns. The
    // wider-than-4:3 check above keeps the numerator positive.
    return static_cast<int>(((3 * num - 4 * den) * w + 4 * den) / (8 * den));
}

int gpu_ws_configured_x_reveal() {
    return ws_nw_configured_offset();
}

int ws_nw_extra() {
    return (g_ws_config.process.ws_mode == 2 && !presenting_43()) ? 2 * ws_nw_configured_offset()
                                                                  : 0;
}

int ws_nw_present_width() {
    Layout l;
    if (layout_active(l)) return l.present_width;
    const int w = display_width_or_320();
    if (g_ws_config.process.ws_mode == 2 && !presenting_43())
        return w + 2 * ws_nw_configured_offset();
    return w;
}

int ws_native_wide_active() {
    return (g_ws_config.process.ws_mode == 2 && !presenting_43()) ? 1 : 0;
}

// Picks the VRAM x base that wide drawing is tied to, from the most specific match to the least:
// split-screen half, displayed area, then known framebuffer bases. It depends on the current draw
// area, so an answer holds only until that area, the display or the settings change.
void ws_nw_sync_target() {
    if (g_ws_config.process.ws_mode != 2 || presenting_43()) {
        gr_wide_set_view(0, 0, 0, 0);
        gr_wide_disable_target();
        return;
    }
    gr_wide_configure(ws_nw_present_width(), ws_nw_configured_offset());
    const GpuDisplayInfo d = display_info();
    Layout l;
    // The draw area's right and bottom edges are inclusive, hence >= against the left base and <
    // against the far end.
    if (layout_active(l) && l.width > 0 && d.visible_height > 0 &&
        g_gpu.draw_area_right >= l.base_x && g_gpu.draw_area_left < l.base_x + l.width &&
        g_gpu.draw_area_bottom >= g_gpu.draw_area_top) {
        gr_wide_set_target(l.base_x);
        return;
    }
    // With a local viewport configured but not matched, the wide target goes off instead of
    // falling through to the full display.
    if (g_ws_config.process.ws_local_viewport_cfg) {
        gr_wide_disable_target();
        return;
    }
    if (!d.depth24 && !d.disabled && d.width > 0 && d.visible_height > 0 &&
        g_gpu.draw_area_right >= d.x && g_gpu.draw_area_left < d.x + d.width &&
        g_gpu.draw_area_bottom >= d.y && g_gpu.draw_area_top < d.y + d.visible_height) {
        gr_wide_set_target(d.x);
        return;
    }
    // Catches drawing into a buffer that is not on display, as with double buffering. Only an
    // exact left edge counts, and at most four bases are looked at.
    for (int i = 0; i < std::min(g_gpu.ws_fb_n, 4); ++i) {
        if (g_gpu.draw_area_left == g_gpu.ws_fb_base[i]) {
            gr_wide_set_target(g_gpu.ws_fb_base[i]);
            return;
        }
    }
    gr_wide_disable_target();
}

int ws_split_recent() {
    return g_gpu.split_recent_left_age <= 8 && g_gpu.split_recent_right_age <= 8;
}

int ws_local_viewport_gate_matches() {
    if (g_ws_config.process.ws_local_viewport_state_addr == 0 ||
        g_ws_config.process.ws_local_viewport_state_count == 0)
        return 1;
    const int32_t word = static_cast<int32_t>(
        psx_read_word(static_cast<uint32_t>(g_ws_config.process.ws_local_viewport_state_addr)));
    for (int i = 0; i < g_ws_config.process.ws_local_viewport_state_count; ++i)
        if (g_ws_config.process.ws_local_viewport_state_values[i] == word) return 1;
    return 0;
}

void gpu_ws_set_local_viewport_state_gate(int address, const int* values, int count) {
    // A null or empty list removes the gate, and ws_local_viewport_gate_matches then returns 1.
    // Values beyond the sixteenth are dropped.
    const bool given = values && count > 0;
    g_ws_config.process.ws_local_viewport_state_addr = given ? address : 0;
    g_ws_config.process.ws_local_viewport_state_count =
        given ? std::min(count, kWsLocalViewportGateValues) : 0;
    for (int i = 0; i < g_ws_config.process.ws_local_viewport_state_count; ++i)
        g_ws_config.process.ws_local_viewport_state_values[i] = values[i];
}

// Widens one half of a vertical split to the aspect of the whole screen. Any output pointer may be
// null. Outputs are written before the final test, so a caller must check the return value before
// using them.
int ws_local_viewport_layout(int* base_x, int* width, int* present_width, int* offset) {
    if (!g_ws_config.process.ws_local_viewport_cfg || g_ws_config.process.ws_mode != 2 ||
        !ws_aspect_wider(g_ws_config.process.ws_cfg_num, g_ws_config.process.ws_cfg_den) ||
        !ws_split_recent() || !ws_local_viewport_gate_matches())
        return 0;
    const GpuDisplayInfo d = display_info();
    // An odd width cannot be cut into two equal halves, so it gives no layout.
    if (d.depth24 || d.disabled || d.visible_height <= 0 || d.width < 2 || (d.width & 1)) return 0;
    const int64_t w = d.width;
    const int h = d.width / 2;
    // For a 320-wide display at 16:9, e is first 15378 / 36 = 427 columns. Taking off the half
    // width of 160 leaves 267, so each side gains 133 and the presented width is 160 + 266 = 426.
    // Halving drops the odd column, which keeps the two sides equal.
    int64_t e = (w * g_ws_config.process.ws_cfg_num * 3 + 2LL * g_ws_config.process.ws_cfg_den) /
                (4LL * g_ws_config.process.ws_cfg_den);
    e = std::max<int64_t>(e, h) - h;
    const int half_extra = static_cast<int>(e / 2);
    if (base_x) *base_x = d.x + (g_ws_config.process.ws_local_viewport_slot == 1 ? h : 0);
    if (width) *width = h;
    if (present_width) *present_width = h + 2 * half_extra;
    if (offset) *offset = half_extra;
    // Below 2 there is not one whole column for each side.
    return e >= 2 ? 1 : 0;
}

int gpu_ws_netplay_local_viewport_base_x() {
    Layout l;
    return layout_active(l) ? l.base_x : 0;
}

int ws_disp_x() {
    return gpu_ws_netplay_local_viewport_base_x();
}

int gpu_ws_netplay_local_viewport_width() {
    Layout l;
    return layout_active(l) ? l.present_width : 0;
}

// Gives the source width of the half, 160 in the layout example, where
// gpu_ws_netplay_local_viewport_width gives the presented 426.
int ws_disp_w() {
    Layout l;
    if (layout_active(l)) return l.width;
    return display_width_or_320();
}

int ws_vertical_split_active() {
    // Looks at neither the mode nor the viewport switch, so it can be true when no local layout is
    // active.
    return ws_split_recent() && ws_local_viewport_gate_matches();
}

void gpu_ws_set_netplay_local_viewport(int on, int slot) {
    g_ws_config.process.ws_local_viewport_cfg = on != 0;
    // Any slot other than 1 selects the left half.
    g_ws_config.process.ws_local_viewport_slot = slot == 1;
    ws_nw_sync_target();
}

void gpu_ws_set_local_viewport_width_sites(const int* sites, int count) {
    const int n = sites ? std::clamp(count, 0, kWsLocalViewportWidthSites) : 0;
    for (int i = 0; i < n; ++i)
        g_ws_config.process.ws_local_viewport_width_sites[i] =
            static_cast<uint32_t>(sites[i]) & 0x1FFFFFFFu;
    g_ws_config.process.ws_local_viewport_width_site_count = n;
}

int psx_ws_is_local_viewport_width_site(int address) {
    const uint32_t a = static_cast<uint32_t>(address) & 0x1FFFFFFFu;
    for (int i = 0; i < g_ws_config.process.ws_local_viewport_width_site_count; ++i)
        if (g_ws_config.process.ws_local_viewport_width_sites[i] == a) return 1;
    return 0;
}

int psx_ws_local_viewport_width(int loaded) {
    // This is the mode 1 counterpart of the local layout, which needs mode 2. Only a loaded width
    // of exactly half the display is changed.
    if (!g_ws_config.process.ws_local_viewport_cfg || g_ws_config.process.ws_mode != 1 ||
        !ws_split_recent() || !ws_local_viewport_gate_matches() || loaded <= 0 ||
        2 * loaded != display_info().width)
        return loaded;
    const int64_t num = int64_t{loaded} * g_ws_config.process.ws_xden;
    // Rounds up so the squeezed view still covers the half: 160 at ratio 3/4 becomes (640 + 2) / 3
    // = 214.
    return static_cast<int>((num + g_ws_config.process.ws_xnum - 1) / g_ws_config.process.ws_xnum);
}

void gpu_ws_set_view_anchor(int camera, int min, int max, int active) {
    // Installing addresses clears the manual anchor and the bounds override, so either one has to
    // be set after this call. Frame -1 marks the view as not yet sampled.
    g_ws_config.process.ws_view_manual = 0;
    g_ws_config.process.ws_view_bounds_override = 0;
    g_ws_config.process.ws_view_camera_addr = camera;
    g_ws_config.process.ws_view_min_addr = min;
    g_ws_config.process.ws_view_max_addr = max;
    g_ws_config.process.ws_view_active_addr = active;
    g_ws_config.ws_view_frame = -1;
    g_ws_config.ws_view = WsView{0, 0, 0, 0, 0};
    gr_wide_set_view(0, 0, 0, 0);
}

int gpu_ws_set_view_bounds_override(int on, int min, int max) {
    // An inverted range switches the override off, and the return value tells the caller whether
    // it was accepted.
    g_ws_config.process.ws_view_bounds_override = (on != 0 && max >= min) ? 1 : 0;
    g_ws_config.process.ws_view_bounds_min = min;
    g_ws_config.process.ws_view_bounds_max = max;
    return g_ws_config.process.ws_view_bounds_override;
}

int ws_view_enabled() {
    // Zero means an address is not set, and tracking needs all four.
    const bool tracking =
        g_ws_config.process.ws_view_camera_addr && g_ws_config.process.ws_view_min_addr &&
        g_ws_config.process.ws_view_max_addr && g_ws_config.process.ws_view_active_addr;
    if (!(g_ws_config.process.ws_view_manual || tracking) || g_ws_config.process.ws_mode != 2 ||
        presenting_43())
        return 0;
    Layout l;
    const int w = layout_active(l) ? l.width : display_width_or_320();
    return w <= 384 ? 1 : 0;
}

// Shares the added columns between the sides so that the view does not pass the level bounds. A
// manual anchor is left as it was set.
void ws_view_sample() {
    if (g_ws_config.process.ws_view_manual || !ws_view_enabled()) return;
    const int a = presenting_43() ? 0 : ws_nw_configured_offset();
    const int cam = guest_half(g_ws_config.process.ws_view_camera_addr);
    const int min = g_ws_config.process.ws_view_bounds_override
                        ? g_ws_config.process.ws_view_bounds_min
                        : guest_half(g_ws_config.process.ws_view_min_addr);
    const int max = g_ws_config.process.ws_view_bounds_override
                        ? g_ws_config.process.ws_view_bounds_max
                        : guest_half(g_ws_config.process.ws_view_max_addr);
    // A camera outside its bounds, or no added columns, gives the plain centred view.
    if (max < cam || cam < min || a <= 0 || min > max) {
        g_ws_config.ws_view = WsView{a, a, 0, 0, 0};
    } else {
        // Here d and r are the room left and right of the camera, and 2 * a columns are to be
        // shared. With a = 53, d = 20 and ample room on the right, right is 86, left is 20 and
        // shift is -33. If both sides lack room, say d = 10 and r = 30, left and right take 10 and
        // 30, and the remaining 66 columns become 33 of padding on each side.
        const int d = cam - min, r = max - cam;
        const int right = std::min(2 * a - std::min(d, a), r);
        const int left = std::min(2 * a - right, d);
        const int left_over = 2 * a - right - left;
        const int left_pad = left_over / 2;
        const int right_pad = left_over - left_pad;
        g_ws_config.ws_view = WsView{left, right, left - a + left_pad, left_pad, right_pad};
    }
    // A zero active byte overrides the result above with the centred view.
    if ((psx_read_byte(static_cast<uint32_t>(g_ws_config.process.ws_view_active_addr)) & 0xFFu) ==
        0) {
        const int again = presenting_43() ? 0 : ws_nw_configured_offset();
        g_ws_config.ws_view = WsView{again, again, 0, 0, 0};
    }
    g_ws_config.ws_view_frame = ws_frame_number();
}

void gpu_ws_set_manual_view_anchor(int on, int anchor) {
    if (on) {
        // Set before ws_view_enabled is called below, since that function reads this flag.
        g_ws_config.process.ws_view_manual = 1;
        const int a = ws_nw_configured_offset();
        // The limit keeps both reveals from going negative: with a = 53, an anchor of 100 becomes
        // 53 and gives 106 columns left and 0 right.
        const int s = std::clamp(anchor, -a, a);
        g_ws_config.ws_view = WsView{a + s, a - s, s, 0, 0};
        g_ws_config.ws_view_frame = ws_frame_number();
        gr_wide_set_view(ws_view_enabled(), s, 0, 0);
        return;
    }
    const bool was = g_ws_config.process.ws_view_manual != 0;
    g_ws_config.process.ws_view_manual = 0;
    // With a camera address still installed the view is kept here, and ws_view_sample replaces it
    // once tracking is enabled.
    if (was && !g_ws_config.process.ws_view_camera_addr) {
        g_ws_config.ws_view_frame = -1;
        gr_wide_set_view(0, 0, 0, 0);
    }
}
