/*
 * Moves, stretches or redraws single GPU primitives so that they use the margin the native-wide
 * mode adds at either side of the view. The functions read the packet from g_gpu and find its tags
 * by source address, then change the caller's coordinates in place or return a shift, margin or
 * edge code; with the mode off, coordinates stay as they are. An explicit HUD anchor is preferred
 * to guessing from the position on the screen. native_wide_projective_draw works differently: it
 * sends triangles to the OpenGL back end itself, and its result tells the caller to skip the
 * normal draw.
 */
#include "psx/geometry/ws_native.h"

#include "mods/api/mod_counters.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_mod_arenas.h"
#include "psx/geometry/pgxp.h"
#include "psx/geometry/pgxp_gte.h"
#include "psx/geometry/ws_backdrop.h"
#include "psx/geometry/ws_bg2d.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_decision.h"
#include "psx/geometry/ws_hud.h"
#include "psx/geometry/ws_tags.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gpu_commands.h"
#include "psx/gpu/gpu_diag.h"
#include "psx/gpu/gpu_state.h"
#include "psx/gpu/gpu_ws_adapt.h"
#include "psx/gpu/gr_backend.h"
#include "psx/ports/mod_core_hooks.h"

#include <algorithm>
#include <cmath>

namespace {

// A backdrop quad reaches this close to the display edges and its vertices this close to the
// corners of its box; it is at least this tall.
constexpr int32_t BACKDROP_SLACK = 24;
constexpr int32_t BACKDROP_MIN_HEIGHT = 64;
constexpr double MIN_RADIAL_SCALE = 1.0, MAX_RADIAL_SCALE = 64.0;

uint32_t now_frame() {
    return static_cast<uint32_t>(ws_frame_number());
}

bool has_source() {
    return g_gpu.gp0_cmd_source_addr != kGp0NoSource;
}

int sign_of(int v) {
    return (v > 0) - (v < 0);
}

// The OpenGL back end of the GPU core.
constexpr int BACKEND_OPENGL = 1;
// A vertex decoded at the ends of the 11-bit range was clamped there by the game's GTE.
constexpr int32_t VERTEX_MIN = -1024, VERTEX_MAX = 1023;
// Doubles per vertex handed to the back end: x, y, w, u, v, then red, green and blue as 0 to 1.
constexpr int PROJECTED_VALUES = 8;
constexpr double COLOUR_SCALE = 255.0;
const char* const kProjectiveMiss[] = {"vr.projective.miss0", "vr.projective.miss1",
                                       "vr.projective.miss2"};

// Accepts a sample from this frame or the one before. The unsigned cast turns a sample stamped
// later than the current frame into a huge difference, which is rejected.
bool view_sample_fresh() {
    return static_cast<uint32_t>(ws_frame_number() - g_ws_config.ws_view_frame) < 2;
}

} // namespace

// opcode is the command byte alone. The vertex stride grows by one word for a colour and one for a
// texture coordinate: 0x3C has stride 3, so its four vertices are words 1, 4, 7 and 10.
void prim_sx_extent(uint32_t opcode, int32_t* min_x, int32_t* max_x) {
    int32_t lo = 0, hi = 0, y = 0;
    if ((opcode & 0xE0) == 0x20) {
        const int n = (opcode & 0x08) ? 4 : 3;
        const int stride = 1 + ((opcode & 0x10) ? 1 : 0) + ((opcode & 0x04) ? 1 : 0);
        for (int i = 0; i < n; ++i) {
            int32_t x = 0;
            gp0_decode_vertex(g_gpu.gp0_cmd_buf[1 + i * stride], &x, &y);
            lo = i == 0 ? x : std::min(lo, x);
            hi = i == 0 ? x : std::max(hi, x);
        }
    } else {
        gp0_decode_vertex(g_gpu.gp0_cmd_buf[1], &lo, &y);
        hi = lo;
    }
    if (min_x != nullptr) *min_x = lo;
    if (max_x != nullptr) *max_x = hi;
}

// The result is the x distance to add, from the first rule that applies: the packet's role entry,
// an explicit anchor, then the third of the display the box centre lies in. A margin of zero or
// less gives no shift.
int ws_nw_hud_shift(int32_t x, int32_t w) {
    if (!gpu_ws_native_wide()) return 0;
    if (g_ws_bg2d.process.g_bg2d_host_size != 0 && ws_tagged_world_primitive()) return 0;
    const int o = ws_nw_configured_offset();
    if (o <= 0) return 0;
    if (const WsRoleEntry* role = ws_packet_role(); role != nullptr && role->hud_side != 0) {
        int shift = o * role->hud_side;
        if (ws_view_enabled() && view_sample_fresh()) shift -= g_ws_config.ws_view.shift;
        return shift;
    }
    int side = 0;
    if (ws_explicit_hud_anchor_ex(&side, nullptr)) return o * sign_of(side);
    // Dropping the top three address bits makes the cached and uncached mirrors of RAM compare
    // equal with the configured half-open range.
    const uint32_t a = g_gpu.gp0_cmd_source_addr & 0x1FFFFFFF;
    const bool in_range = has_source() &&
                          g_ws_backdrop.process.ws_nw_left_hud_packet_lo <
                              g_ws_backdrop.process.ws_nw_left_hud_packet_hi &&
                          a >= g_ws_backdrop.process.ws_nw_left_hud_packet_lo &&
                          a < g_ws_backdrop.process.ws_nw_left_hud_packet_hi;
    if (!in_range && !g_ws_backdrop.process.ws_nw_hud_corners) return 0;
    if (g_ws_config.process.ws_anchor_addr != 0 && !g_ws_backdrop.process.ws_nw_hud_tag_rects &&
        psx_ws_prim_is_tagged())
        return 0;
    // v is six times the box centre measured from the display's left edge, which avoids fractions.
    // On a 320-pixel display, x 10 and w 40 give 180, below 640, so the box moves left; x 140
    // gives 960 and stays.
    const int64_t v = 6LL * (x - ws_disp_x()) + 3LL * w;
    const int64_t D = ws_disp_w();
    if (v < 2 * D) return -o;
    if (v > 4 * D) return o;
    return 0;
}

void ws_nw_hud_shift_vertices(int32_t* xs, int n) {
    if (n < 1) return;
    int shift = 0;
    int side = 0;
    if (gpu_ws_native_wide() && ws_explicit_hud_anchor_ex(&side, nullptr)) {
        const int o = ws_nw_configured_offset();
        shift = o > 0 ? o * sign_of(side) : 0;
    } else if (g_ws_config.process.ws_anchor_addr == 0) {
        const int32_t lo = *std::min_element(xs, xs + n), hi = *std::max_element(xs, xs + n);
        shift = ws_nw_hud_shift(lo, hi - lo);
    }
    for (int i = 0; i < n; ++i)
        xs[i] += shift;
}

int draw_area_wide_x_margin() {
    if (!gpu_ws_native_wide()) return 0;
    const int o = ws_nw_configured_offset();
    const GpuState& g = g_gpu;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    int bx = 0, bw = 0;
    if (ws_local_viewport_layout(&bx, &bw, nullptr, nullptr) && bw > 0 && d.visible_height > 0 &&
        g.draw_area_right >= bx && g.draw_area_left < bx + bw &&
        g.draw_area_bottom >= g.draw_area_top)
        return o;
    if (!d.depth24 && !d.disabled && d.width > 0 && d.visible_height > 0 &&
        g.draw_area_right >= d.x && g.draw_area_left < d.x + d.width && g.draw_area_bottom >= d.y &&
        g.draw_area_top < d.y + d.visible_height)
        return o;
    // An area that misses the shown rectangle can still be a frame drawn for later display, so a
    // left edge on a framebuffer base also gets the margin.
    return gpu_ws_is_fb_base(g.draw_area_left) ? o : 0;
}

void ws_expand_fullscreen_rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    if (!gpu_ws_native_wide()) return;
    const int lx = gpu_ws_view_x(), U = gpu_ws_view_width(), H = gpu_ws_view_height();
    // A rectangle that leaves part of the view uncovered is left alone. With a 320-wide view at 0
    // and a margin of 53, one at x 0 with width 320 becomes x -53, width 426.
    if (*x > lx || *y > 0 || *x + *w < lx + U || *y + *h < H) return;
    const int o = ws_nw_configured_offset();
    *x -= o;
    *w += 2 * o;
}

void ws_nw_backdrop_stretch_quad(int32_t* xs, int32_t* ys) {
    if (!g_ws_backdrop.process.ws_nw_backdrop || !gpu_ws_native_wide()) return;
    if (ws_explicit_hud_anchor_ex(nullptr, nullptr)) return;
    const int o = ws_nw_configured_offset();
    if (o <= 0) return;
    const int lx = gpu_ws_view_x(), U = gpu_ws_view_width();
    const int32_t x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    const int32_t y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    if (x0 > lx + BACKDROP_SLACK || x1 < lx + U - BACKDROP_SLACK || y1 - y0 < BACKDROP_MIN_HEIGHT)
        return;
    // Each vertex has to be near a left or right edge and near a top or bottom edge of the box,
    // which turns away diamond shapes that merely span the view.
    for (int i = 0; i < 4; ++i) {
        const bool near_x = xs[i] - x0 <= BACKDROP_SLACK || x1 - xs[i] <= BACKDROP_SLACK;
        const bool near_y = ys[i] - y0 <= BACKDROP_SLACK || y1 - ys[i] <= BACKDROP_SLACK;
        if (!near_x || !near_y) return;
    }
    // Scales x about the view centre by (U + 2o) / U and leaves y alone. With U 320, lx 0 and o
    // 53, x 0 becomes 160 - 213 = -53 and x 320 becomes 373.
    const int64_t m = lx + U / 2, S = U + 2LL * o;
    for (int i = 0; i < 4; ++i)
        xs[i] = static_cast<int32_t>(m + ws_round_div((xs[i] - m) * S, U));
}

// Returns 1 when the packet carries a matching radial tag, even if the vertices were left
// unchanged because the scale or view size is unusable.
int ws_nw_radial_mask_transform(int32_t* xs, int32_t* ys) {
    if (!gpu_ws_native_wide() || psx_ws_x_margin() <= 0 || !has_source()) return 0;
    const uint32_t key = psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr);
    if (key == 0) return 0;
    // Probing wraps with a mask, so the capacity has to be a power of two. An unused or stale slot
    // does not end the search; the probe limit does.
    const uint32_t mask = kWsTagCapacity - 1, h = (key >> 2) & mask;
    const WsRadialTag* tag = nullptr;
    for (int i = 0; i < kWsTagProbes && tag == nullptr; ++i) {
        const WsRadialTag& r = g_ws_tags.ws_tag_tables.radial_mask[(h + i) & mask];
        if (r.used && r.key == key && ws_tag_fresh(r.stamp, now_frame())) tag = &r;
    }
    if (tag == nullptr ||
        !ws_guard_matches_packet(tag->guard, static_cast<uint32_t>(g_gpu.gp0_words_needed)))
        return 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const double U = gpu_ws_view_width(), H = gpu_ws_view_height(), k = tag->scale;
    if (U <= 0 || d.visible_height < 0 || !std::isfinite(k) || k < MIN_RADIAL_SCALE ||
        k > MAX_RADIAL_SCALE)
        return 1;
    for (int i = 0; i < 4; ++i) {
        xs[i] = static_cast<int32_t>(std::llround((xs[i] - U / 2) * k + U / 2));
        ys[i] = static_cast<int32_t>(std::llround((ys[i] - H / 2) * k + H / 2));
    }
    return 1;
}

int ws_nw_reveal_edges(int words) {
    if (!g_ws_tags.ws_tag_tables.reveal_edge_used || !gpu_ws_native_wide() || !has_source())
        return 0;
    int side = 0;
    const int r = ws_hud_anchor_lookup_result_ex(
        g_ws_tags.ws_tag_tables.reveal_edge, psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr),
        static_cast<uint32_t>(words), now_frame(), &side, nullptr);
    // An explicit HUD anchor wins over a reveal-edge tag. The result is a bit set: 1 for the left
    // side, 2 for the right, 3 for both when the tag's side is 0.
    if (r != 1 || ws_explicit_hud_anchor_ex(nullptr, nullptr)) return 0;
    return side < 0 ? 1 : side > 0 ? 2 : 3;
}

int ws_feedback_rect_spans(int32_t a, int32_t b, int32_t s, int32_t d, int32_t e, int32_t f,
                           WsFeedbackSpan* spans) {
    if (b <= 0 || e <= 0 || spans == nullptr) return 0;
    int n = 0;
    // The left strip exists if the display's left edge d falls inside the rectangle, the right one
    // if the edge d + e does, so spans needs room for two. With a 0, b 320, s 320, d 0, e 320 and
    // f 53 they are {-53, 267, 53} and {320, 640, 53}.
    if (d >= a && d < a + b) spans[n++] = {d - f, s + d - a - f, f};
    if (d + e > a && d + e <= a + b) spans[n++] = {d + e, s + d + e - a, f};
    return n;
}

int native_wide_projective_draw() {
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    const uint32_t cmd = w[0] >> 24;
    if ((cmd & 0xE4) != 0x24) return 0; // textured polygons only
    const bool gl = gr_backend() == BACKEND_OPENGL && gr_opengl().projective_supported();
    const bool pass = gl && gpu_render_projective_enabled();
    if (!pass &&
        !(gl && pgxp_projection_tracking() && g_gpu.process.s_native_wide_projection_correction &&
          gpu_ws_native_wide() && ws_nw_configured_offset() > 0 && has_source()))
        return 0;
    if (pass && has_source()) mod_hooks().counter_add("vr.projective.packet", 1);
    if (!has_source()) return 0;
    const int n = (cmd & 0x08) ? 4 : 3;
    const bool shaded = (cmd & 0x10) != 0;
    const int stride = shaded ? 3 : 2;
    float rec[4][4] = {};
    bool needed = pass;
    for (int i = 0; i < n; ++i) {
        const int word = 1 + i * stride;
        const uint32_t address = g_gpu.gp0_cmd_source_addr + 4 * static_cast<uint32_t>(word);
        // The record is looked up by the vertex word's address and value. One vertex without a
        // record leaves the whole polygon to the normal draw.
        if (!pgxp_load_projection(address, w[word], rec[i])) {
            if (pass) mod_hooks().counter_add(kProjectiveMiss[std::min(i, 2)], 1);
            return 0;
        }
        int32_t x = 0, y = 0;
        gp0_decode_vertex(w[word], &x, &y);
        // Outside a projective pass, a polygon is redrawn if a vertex was clamped or its w is
        // below the record's fourth value; otherwise the normal draw keeps it.
        if (rec[i][3] > rec[i][2] || x == VERTEX_MIN || x == VERTEX_MAX || y == VERTEX_MIN ||
            y == VERTEX_MAX)
            needed = true;
    }
    if (!needed) return 0;
    if (pass) mod_hooks().counter_add("vr.projective.draw", 1);
    const uint32_t attr = w[shaded ? 5 : 4] >> 16;
    g_gpu.texpage_x = static_cast<int32_t>(attr & 0xF);
    g_gpu.texpage_y = static_cast<int32_t>((attr >> 4) & 1);
    g_gpu.semi_transparency = static_cast<int32_t>((attr >> 5) & 3);
    g_gpu.texpage_colors = static_cast<int32_t>((attr >> 7) & 3);
    double v[4][PROJECTED_VALUES];
    for (int i = 0; i < n; ++i) {
        const int word = 1 + i * stride;
        const uint32_t colour = shaded ? w[word - 1] : w[0];
        const uint32_t tex = w[word + 1];
        const double x = rec[i][0], y = rec[i][1], ww = rec[i][2];
        // Coordinates are homogeneous, so the drawing offset is multiplied by w to survive the
        // division: x 200, w 2 and offset 10 give 220 / 2 = 110, the same as 100 + 10.
        const double values[PROJECTED_VALUES] = {x + ww * g_gpu.draw_offset_x,
                                                 y + ww * g_gpu.draw_offset_y,
                                                 ww,
                                                 static_cast<double>(tex & 0xFF),
                                                 static_cast<double>((tex >> 8) & 0xFF),
                                                 (colour & 0xFF) / COLOUR_SCALE,
                                                 ((colour >> 8) & 0xFF) / COLOUR_SCALE,
                                                 ((colour >> 16) & 0xFF) / COLOUR_SCALE};
        std::copy(values, values + PROJECTED_VALUES, v[i]);
    }
    const int clut_x = static_cast<int>((w[2] >> 12) & 0x3F0);
    const int clut_y = static_cast<int>((w[2] >> 22) & 0x1FF);
    const int raw = (cmd & 0x01) ? 1 : 0;
    const int semi = (cmd & 0x02) ? g_gpu.semi_transparency : -1;
    const int perspective = pass || g_gpu.process.s_texture_correction_enabled ? 1 : 0;
    const int page = static_cast<int>(attr & 0x1FF);
    auto draw = [&](int a, int b, int c) {
        double tri[3 * PROJECTED_VALUES];
        std::copy(v[a], v[a] + PROJECTED_VALUES, tri);
        std::copy(v[b], v[b] + PROJECTED_VALUES, tri + PROJECTED_VALUES);
        std::copy(v[c], v[c] + PROJECTED_VALUES, tri + 2 * PROJECTED_VALUES);
        gr_opengl().draw_projected_triangle(tri, page, clut_x, clut_y, raw, semi, perspective);
    };
    // PSX quads store their vertices in strip order; 2, 1, 3 gives the second triangle the same
    // winding as the first.
    draw(0, 1, 2);
    if (n == 4) draw(2, 1, 3);
    return 1;
}
