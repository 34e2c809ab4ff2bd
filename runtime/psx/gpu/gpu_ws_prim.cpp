/*
 * Fits GP0 polygons, lines and rectangles to the widescreen picture by moving, scaling, widening
 * or repeating them, using the draw state in g_gpu, the settings in g_ws_config and tags looked up
 * by the packet's guest address. The adapt functions edit the primitive in place: false leaves the
 * changed primitive to be drawn, true means nothing is left to draw because it was drawn here,
 * handled elsewhere or dropped. A rectangle goes through gpu_ws_adapt_rect, is drawn, and then
 * goes to gpu_ws_rect_after_draw, which undoes the texture bank choice and fills the margins.
 * Black split-screen dividers are recognised first and drawn without widening.
 */
#include "psx/gpu/gpu_ws_prim.h"

#include "host_base/host_frame_count.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mod_arenas.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_decision.h"
#include "psx/geometry/ws_engine.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gpu_state.h"
#include "psx/gpu/gpu_ws_adapt.h"
#include "psx/gpu/gr_backend.h"

#include <psx_cycles.h>

#include <algorithm>

namespace {

// Tiles, repeated copies and their pieces are bounded so a bad tag cannot stall a frame.
constexpr int64_t MAX_REPEATS = 128;
// Bit 25 of a GP0 drawing command turns semi-transparency on; rect_colour_and_blend reads the same
// bit by shifting.
constexpr uint32_t SEMI_BIT = 0x02000000;

// Both halves of the scale must be positive because tiled_rect divides by each of them: by ws_xden
// to scale, by ws_xnum to undo the scale.
bool xscale_ok() {
    return g_ws_config.process.ws_xnum > 0 && g_ws_config.process.ws_xden > 0;
}

GpuDisplayInfo display() {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return d;
}

// Either pointer may be null. Without a viewport the outputs are set to 0, so a caller never sees
// stale values.
bool local_viewport(int* x0, int* w0) {
    int x = 0, w = 0;
    const bool on = ws_local_viewport_layout(&x, &w, nullptr, nullptr) != 0;
    if (x0) *x0 = on ? x : 0;
    if (w0) *w0 = on ? w : 0;
    return on;
}

// A packet without a source address gets key 0; callers that must not look that up check the
// address first.
uint32_t packet_key() {
    return g_gpu.gp0_cmd_source_addr == kGp0NoSource
               ? 0
               : psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr);
}

// The packet's address is known, word-aligned and inside guest RAM.
bool source_in_ram() {
    // The address is tested for kGp0NoSource before its value is used for anything else.
    if (g_gpu.gp0_cmd_source_addr == kGp0NoSource || (g_gpu.gp0_cmd_source_addr & 3) != 0)
        return false;
    // The mask drops the segment bits, so 0x80001000 is compared as physical 0x1000. Adding 4
    // demands that the whole first word lies inside RAM.
    return (g_gpu.gp0_cmd_source_addr & 0x1FFFFFFF) + 4 <= memory_get_ram_bytes();
}

// Expects the PSX quad order: 0 and 1 on one row, 2 and 3 on the other, 0 above 2. It does not
// check direction, so a mirrored or empty quad passes and callers compare the edges themselves.
bool axis_aligned(const int32_t* x, const int32_t* y) {
    return x[0] == x[2] && x[1] == x[3] && y[0] == y[1] && y[2] == y[3];
}

// The split-screen divider is drawn only in native wide with a local viewport.
bool divider_context() {
    return gpu_ws_native_wide() && local_viewport(nullptr, nullptr);
}

// Looks only at the colour and the semi-transparency bit; the rest of the command byte is ignored.
bool opaque_black(uint32_t word0) {
    return (word0 & SEMI_BIT) == 0 && (word0 & 0xFFFFFF) == 0;
}

// The result is in VRAM coordinates, so callers add the draw offset to a vertex before comparing.
// A display at x 320 that is 320 wide gives 480.
int display_centre() {
    const GpuDisplayInfo d = display();
    return d.x + d.width / 2;
}

// The divider belongs to neither half's wide surface: it is drawn into VRAM only.
void draw_divider_rect(int32_t x, int32_t y, int32_t w, int32_t h) {
    // The wide target is off only for this one rectangle; ws_nw_sync_target must follow the draw,
    // or later primitives would miss the wide surface too.
    gr_wide_disable_target();
    gr_set_semi_transparency(0, g_gpu.semi_transparency);
    gr_draw_flat_rect(x + g_gpu.draw_offset_x, y + g_gpu.draw_offset_y, w, h, 0);
    ws_nw_sync_target();
}

// Draws one margin bar [x0, x1) x [y0, y1) in the primitive's colour and blend.
struct BarPainter {
    // Holds a reference, so the painter must not outlive the polygon it was made from.
    const GpuPolygon& p;
    void operator()(int32_t x0, int32_t x1, int32_t y0, int32_t y1) const {
        const int x = x0 + g_gpu.draw_offset_x, y = y0 + g_gpu.draw_offset_y, w = x1 - x0,
                  h = y1 - y0;
        // An empty or reversed bar is dropped here, which lets callers pass edges that already
        // meet.
        if (w <= 0 || h <= 0) return;
        if (p.textured) {
            // The bar repeats the quad's first texel, so an edge strip continues seamlessly.
            const uint32_t c = p.colour[0];
            gr_set_color_modulation(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, p.raw ? 1 : 0);
            gr_set_semi_transparency(p.semi ? 1 : 0, g_gpu.semi_transparency);
            gr_draw_textured_rect_scaled(x, y, w, h, p.u[0], p.v[0], p.u[0] + 1, p.v[0] + 1,
                                         p.clut_x, p.clut_y, p.page);
        } else {
            gr_set_semi_transparency(p.semi ? 1 : 0, g_gpu.semi_transparency);
            gr_draw_flat_rect(x, y, w, h, gp0_colour555(p.colour[0]));
        }
    }
};

// A reveal-edge quad touching the display's left or right edge is continued into that margin.
void reveal_bars(const GpuPolygon& p, int flags) {
    // Bit 0 of flags asks for the left bar, and any non-zero value other than 1 asks for the right
    // one: 1 is left, 2 is right, 3 is both.
    const int m = draw_area_wide_x_margin();
    if (flags == 0 || m <= 0 || !axis_aligned(p.x, p.y)) return;
    const int32_t minx = std::min(p.x[0], p.x[1]), maxx = std::max(p.x[0], p.x[1]);
    const int32_t miny = std::min(p.y[0], p.y[2]), maxy = std::max(p.y[0], p.y[2]);
    if (minx == maxx || miny == maxy) return;
    const int W = gpu_ws_view_width(), H = gpu_ws_view_height();
    // A quad that already covers the whole view gets no bars.
    if (minx <= 0 && maxx >= W && miny <= 0 && maxy >= H) return;
    const BarPainter bar{p};
    // With W 320 and a margin of 53, a quad ending at x 320 gets a bar from 320 to 373, and one
    // starting at 0 gets a bar from -53 to 0. An edge already past the margin adds nothing.
    if ((flags & 1) && minx > -m && minx <= 0) bar(-m, minx, miny, maxy);
    if (flags != 1 && maxx >= W && maxx < W + m) bar(maxx, W + m, miny, maxy);
}

// A tagged screen mask (a band over the top or bottom, or a full-height side panel) is
// continued into the margins so the masked area stays masked across the wide picture.
void anchored_mask_bars(const GpuPolygon& p) {
    // The bars are built from the vertices as they stand, so flat_quad calls this before it
    // transforms the quad.
    const int m = draw_area_wide_x_margin();
    if (m <= 0) return;
    const int32_t* x = p.x;
    const int32_t* y = p.y;
    const int W = gpu_ws_view_width(), H = gpu_ws_view_height();
    const BarPainter bar{p};
    // A band spans the full width but touches just one of top and bottom. With H 240, rows 0 to 24
    // or 216 to 240 qualify, while 0 to 240 does not.
    const bool band = axis_aligned(x, y) && y[0] < y[2] && x[0] <= 0 && x[1] >= W &&
                      ((y[0] <= 0 && y[2] < H) || (y[0] > 0 && y[2] >= H));
    if (band) {
        if (x[0] > -m) bar(-m, x[0], y[0], y[2]);
        if (x[1] < W + m) bar(x[1], W + m, y[0], y[2]);
        return;
    }
    // A side panel needs a vertical outer edge only; its inner edge may slant, since the bar
    // continues just the outer side over the full height.
    if (y[0] != 0 || y[2] != H || y[3] != H) return;
    if (x[0] == x[2] && -m < x[0] && x[0] <= 0 && x[0] < x[1] && x[0] < x[3])
        bar(-m, x[0], 0, H);
    else if (x[1] == x[3] && x[0] < x[1] && x[2] < x[1] && W <= x[1] && x[1] < W + m)
        bar(x[1], W + m, 0, H);
}

// The treatments exclude each other in order: radial mask, tagged screen mask, reveal edge, then
// automatic UI placement. Returns true only when the quad was drawn here as a full-screen
// rectangle.
bool flat_quad(GpuPolygon& p) {
    const bool radial = ws_nw_radial_mask_transform(p.x, p.y) != 0;
    bool anchored = false;
    if (gpu_ws_native_wide() && g_gpu.gp0_cmd_source_addr != kGp0NoSource)
        anchored = ws_hud_anchor_lookup_result_ex(g_ws_tags.ws_tag_tables.screen_mask, packet_key(),
                                                  5, s_frame_count, nullptr, nullptr) == 1;
    // Remembers that no special treatment claimed the quad, because only such quads get the
    // backdrop stretch and HUD shift at the end.
    bool auto_ui = false;
    if (!radial && !anchored) {
        const int flags = ws_nw_reveal_edges(5);
        if (flags != 0) {
            reveal_bars(p, flags);
        } else {
            ws_auto_ui_transform_quad(p.x, p.y);
            auto_ui = true;
        }
    }
    if (anchored) anchored_mask_bars(p);
    ws_screen_transform_quad(p.x);
    const int32_t* x = p.x;
    const int32_t* y = p.y;
    // A full-screen quad becomes one rectangle the widescreen engine can widen. With widescreen
    // off the quad keeps its two triangles.
    if (g_ws_config.process.ws_mode != 0 && axis_aligned(x, y) && x[0] <= 0 && x[0] < x[1] &&
        y[0] <= 0 && 0 < y[2] && x[1] >= ws_disp_w() && y[2] >= gpu_ws_view_height()) {
        // The quad's far edges are exclusive, so plain differences give the size: 0 to 320 is 320
        // columns.
        int32_t rx = x[0], ry = y[0], rw = x[1] - x[0], rh = y[2] - y[0];
        ws_expand_fullscreen_rect(&rx, &ry, &rw, &rh);
        gr_set_semi_transparency(p.semi ? 1 : 0, g_gpu.semi_transparency);
        gr_draw_flat_rect(rx + g_gpu.draw_offset_x, ry + g_gpu.draw_offset_y, rw, rh,
                          gp0_colour555(p.colour[0]));
        return true;
    }
    if (auto_ui) {
        ws_nw_backdrop_stretch_quad(p.x, p.y);
        ws_nw_hud_shift_vertices(p.x, 4);
    }
    return false;
}

// Scaling about a tagged anchor comes first, so reveal bars start from the scaled edges. A
// reveal-edge quad then skips the other transforms, which would pull it away from its bars.
void textured_quad(GpuPolygon& p) {
    int32_t a = 0;
    if (ws_tagged_anchor(&a) && xscale_ok())
        for (int k = 0; k < 4; ++k)
            p.x[k] = ws_scale_about(p.x[k], a);
    const int flags = ws_nw_reveal_edges(9);
    if (flags != 0) {
        reveal_bars(p, flags);
        return;
    }
    ws_auto_ui_transform_quad(p.x, p.y);
    ws_nw_backdrop_stretch_quad(p.x, p.y);
    ws_nw_hud_shift_vertices(p.x, 4);
}

// Widened horizontal bounds and the row test of a rectangle at screen position (x, y).
bool rect_visible(int32_t x, int32_t y, int32_t w, int32_t h) {
    // The rectangle's end is exclusive but the right and bottom bounds are inclusive, hence the
    // mix of comparisons. With a left bound of 0, a 16-wide rectangle at x -16 is rejected and one
    // at -15 is kept.
    int32_t l = 0, r = 0;
    gpu_ws_rect_bounds(&l, &r);
    return !(l >= x + w || r < x || g_gpu.draw_area_top >= y + h || g_gpu.draw_area_bottom < y);
}

// Bit 24 selects raw texels, which skip the colour modulation. An untextured rectangle leaves the
// modulation state alone.
void rect_colour_and_blend(const GpuRect& r) {
    const uint32_t w0 = r.word0;
    if (r.textured)
        gr_set_color_modulation(w0 & 0xFF, (w0 >> 8) & 0xFF, (w0 >> 16) & 0xFF, (w0 >> 24) & 1);
    gr_set_semi_transparency((w0 >> 25) & 1, g_gpu.semi_transparency);
}

// With the centre at 160 the rectangle must lie within 159 to 161, so it is at most two columns
// wide, and it must cover the full view height. Anything else is treated as an ordinary rectangle.
bool divider_rect(const GpuRect& r) {
    if (!divider_context() || !opaque_black(r.word0) || r.w <= 0) return false;
    const int c = display_centre();
    if (r.x + g_gpu.draw_offset_x < c - 1 || r.x + r.w + g_gpu.draw_offset_x > c + 1) return false;
    if (r.y > 0 || r.y + r.h < gpu_ws_view_height()) return false;
    draw_divider_rect(r.x, r.y, r.w, r.h);
    return true;
}

// Full-screen widening runs before scaling, and a screen tag replaces the automatic UI transform
// rather than adding to it. The HUD shift comes last, as it depends on the final x and width.
bool mono_rect(GpuRect& r) {
    if (divider_rect(r)) return true;
    ws_expand_fullscreen_rect(&r.x, &r.y, &r.w, &r.h);
    if (ws_xscale_frame() && r.w > 0) {
        if (const WsScreenTag* tag = ws_screen_tag()) {
            r.x = ws_scale_about(r.x, tag->anchor_x);
            r.w = ws_scale_width(r.w);
        } else {
            ws_auto_ui_transform_rect(&r.x, &r.y, &r.w, &r.h);
        }
    }
    r.x += ws_nw_hud_shift(r.x, r.w);
    return false;
}

// A tagged black rectangle that reveals part of the picture also blanks the margins beside it.
void reveal_clear(const GpuRect& r) {
    if (!gpu_ws_native_wide() || !source_in_ram() || r.h <= 0) return;
    if (ws_hud_anchor_lookup_result_ex(g_ws_tags.ws_tag_tables.reveal_clear, packet_key(),
                                       g_gpu.gp0_words_needed, s_frame_count, nullptr,
                                       nullptr) != 1)
        return;
    // draw_area_bottom is inclusive, so the last row is top plus height minus 1: y 0 and height
    // 240 give rows 0 to 239. The clear below adds the 1 back.
    const int32_t top = std::max(r.y + g_gpu.draw_offset_y, g_gpu.draw_area_top);
    const int32_t bottom = std::min(r.y + g_gpu.draw_offset_y + r.h - 1, g_gpu.draw_area_bottom);
    if (bottom < top) return;
    int fb = 0, x0 = 0, w0 = 0;
    // Chooses the buffer whose margins are cleared: the split-screen viewport if the draw area
    // touches it, otherwise the shown display, otherwise a known buffer base at the draw area's
    // left edge. If a local viewport is configured but not touched, nothing is cleared.
    if (local_viewport(&x0, &w0) && g_gpu.draw_area_right >= x0 && g_gpu.draw_area_left < x0 + w0) {
        fb = x0;
    } else if (!g_ws_config.process.ws_local_viewport_cfg) {
        // A 24-bit or disabled display does not count as shown, which leaves the buffer base test
        // to decide.
        const GpuDisplayInfo d = display();
        const bool shown = !d.depth24 && !d.disabled && g_gpu.draw_area_right >= d.x &&
                           g_gpu.draw_area_left < d.x + d.width && g_gpu.draw_area_bottom >= d.y &&
                           g_gpu.draw_area_top < d.y + d.visible_height;
        if (shown)
            fb = d.x;
        else if (gpu_ws_is_fb_base(g_gpu.draw_area_left))
            fb = g_gpu.draw_area_left;
        else
            return;
    } else {
        return;
    }
    gr_wide_clear_margins(fb, top, bottom - top + 1, 0, 3);
}

// A tiled strip repeats its tile across the narrowed picture; true when the tiles were drawn.
bool tiled_rect(GpuRect& r) {
    // Draws the copies itself and returns true. On false the caller goes on with the ordinary
    // path, possibly with the rectangle cut down to one tile.
    const WsScreenTag* tag = ws_screen_tag();
    if (tag == nullptr || tag->tile_period <= 0 || r.w <= 0 || r.h <= 0 || !xscale_ok())
        return false;
    // Without a tile width the whole rectangle is the tile.
    int32_t t = r.w;
    if (tag->tile_width > 0) {
        // A tile starts where the strip samples texel 0, or its last texel when the rectangle
        // runs its texels backwards: `into` columns from the strip's left edge; r.u becomes the
        // coordinate a command gives that column.
        t = tag->tile_width;
        // Unflipped, a strip at x 100 starting at texel 8 moves to x 92 and texel 0, so every copy
        // begins on a tile boundary.
        const int into = g_gpu.rect_flip_x ? gp0_rect_first_u(r.u) - (t - 1) : -r.u;
        r.x += into;
        r.u += g_gpu.rect_flip_x ? -into : into;
    }
    // 64-bit arithmetic keeps the products below from overflowing.
    const int64_t a = tag->anchor_x, p = tag->tile_period;
    const int64_t lv = gpu_ws_view_x(), W = gpu_ws_view_width();
    // Undoes the scale to find which unscaled columns land in the view. At 3/4 about anchor 160, a
    // view of 0 to 320 needs columns -53 to 373.
    const int64_t lb = a + (lv - a) * g_ws_config.process.ws_xden / g_ws_config.process.ws_xnum;
    const int64_t rb = a + (lv + W - a) * g_ws_config.process.ws_xden / g_ws_config.process.ws_xnum;
    // The division truncates toward zero, so one spare period is taken on each side and the loop
    // skips copies that miss the range. For period 64 from x 0, k runs from -1 to 6, and copy 6 at
    // 384 is skipped.
    const int64_t k0 = (lb - r.x) / p - 1, k1 = (rb - r.x) / p + 1;
    // Too many copies: only a single tile remains, already moved to its boundary, for the ordinary
    // path.
    if (k1 - k0 > MAX_REPEATS) {
        r.w = t;
        return false;
    }
    rect_colour_and_blend(r);
    const int32_t y = r.y + g_gpu.draw_offset_y;
    int u0 = 0, u1 = 0, v1 = 0;
    gp0_rect_texel_ends(r.u, r.v, t, r.h, &u0, &u1, &v1);
    for (int64_t k = k0; k <= k1; ++k) {
        const int64_t tx = r.x + k * p;
        if (tx + t <= lb || tx >= rb) continue;
        // Both edges are scaled and rounded on their own instead of scaling the width. When width
        // equals period, one tile's end and the next one's start round to the same column, so no
        // gap or overlap appears.
        const int64_t s0 =
            ws_round_div((tx - a) * g_ws_config.process.ws_xnum, g_ws_config.process.ws_xden) + a;
        const int64_t s1 =
            ws_round_div((tx + t - a) * g_ws_config.process.ws_xnum, g_ws_config.process.ws_xden) +
            a;
        const int32_t sw = static_cast<int32_t>(s1 - s0);
        // A tile narrowed to nothing has no columns to draw.
        if (sw < 1) continue;
        const int32_t sx = static_cast<int32_t>(s0) + g_gpu.draw_offset_x;
        if (!rect_visible(sx, y, sw, r.h)) continue;
        gr_draw_textured_rect_scaled(sx, y, sw, r.h, u0, r.v, u1, v1, r.clut_x, r.clut_y, r.page);
    }
    return true;
}

// reveal_clear must see the rectangle before any transform changes it. Tiling comes next because
// it does its own scaling, and the transforms below would apply the scale twice.
bool textured_rect(GpuRect& r) {
    reveal_clear(r);
    if (tiled_rect(r)) return true;
    if (ws_xscale_frame() && r.w > 0) {
        int32_t a = 0;
        if (ws_tagged_anchor(&a)) {
            r.x = ws_scale_about(r.x, a);
            r.w = ws_scale_width(r.w);
        } else if (ws_auto_ui_transform_rect(&r.x, &r.y, &r.w, &r.h) == 0 &&
                   g_ws_config.process.ws_hud_sprt) {
            // Untagged HUD sprites follow the third of the picture they sit in.
            const int lv = gpu_ws_view_x(), W = gpu_ws_view_width();
            // This is six times the sprite centre's distance from the view's left edge, so the
            // thirds fall at 2W and 4W without fractions. With W 320, a 16-wide sprite at x 280
            // gives 1728, above 1280, and is anchored to the right edge.
            const int v = 6 * (r.x - lv) + 3 * r.w;
            const int anchor = v < 2 * W ? lv : v > 4 * W ? lv + W : lv + W / 2;
            r.x = ws_scale_about(r.x, anchor);
            r.w = ws_scale_width(r.w);
        }
    }
    r.x += ws_nw_hud_shift(r.x, r.w);
    return false;
}

bool fixed_sprite(GpuRect& r) {
    const int size = r.w;
    const uint32_t tag = gpu_ws_host_packet_tag();
    if (r.textured && size == 16 && tag != 0) {
        // Host-buffer sprites are already in wide coordinates.
        if ((tag & 0x7FFFFFFF) == kWsHostSlotTag + 1) {
            // The upper half of the word 12 bytes into the packet is the texture bank; 0 means the
            // ordinary texture memory and needs no switch.
            const int bank = static_cast<int>(psx_read_word(g_gpu.gp0_cmd_source_addr + 12) >> 16);
            if (bank != 0) {
                // If the bank cannot be selected the sprite is dropped, since drawing it would
                // sample the wrong texels. Storing the bank in r.bank is what makes
                // gpu_ws_rect_after_draw switch back.
                if (gr_backend() != 1 || gr_opengl().select_texture_bank_live_clut(bank) == 0)
                    return true;
                r.bank = bank;
            }
        }
        // The tag's top bit asks for mirroring. Returning here also keeps the HUD transforms off a
        // sprite that is already placed.
        r.mirrored = (tag & 0x80000000u) != 0;
        return false;
    }
    int32_t h = r.h;
    const int result = ws_sprt_fixed_transform(&r.x, &r.y, size, &h);
    // From 0x70 up the sprites are 8 or 16 pixels wide: a negative result drops the sprite, a
    // positive one is its new width, and 0 keeps the width. Below that are single dots, which keep
    // their size.
    if (r.opcode >= 0x70) {
        if (result < 0) return true;
        if (result > 0) r.w = result;
        r.h = h;
    }
    r.x += ws_nw_hud_shift(r.x, size);
    return false;
}

// Copies of a tagged repeating rectangle fill the margins at its period.
void repeat_rect(const GpuRect& r, int m, int W) {
    const int P = ws_repeat_rect_tag_lookup(g_ws_tags.ws_tag_tables.repeat_rect, packet_key(),
                                            g_gpu.gp0_words_needed, s_frame_count);
    if (P <= 0) return;
    const int64_t sx = r.x + g_gpu.draw_offset_x, w = r.w, left = g_gpu.draw_area_left;
    // Keeps the products small and the texels within one 256-wide page; a rectangle outside these
    // limits is simply not repeated.
    if (w < 1 || w > 256 || sx < -8192 || sx > 8192 || left > 1023 || W > 1024 || r.u + w > 256 ||
        m > 2048 || P > 4096)
        return;
    struct Piece {
        int64_t x, w, copy_x;
    };
    // All pieces are gathered before any is drawn, so running into a limit leaves the margins
    // untouched instead of half filled.
    Piece pieces[MAX_REPEATS];
    int64_t copies = 0, n = 0;
    const int64_t lo = left - m, hi = left + W + m;
    // Copies k whose span [sx + kP, sx + kP + w) reaches into [lo, hi).
    auto floor_div = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    // For a rectangle at 0 with width and period 64, W 320 and margin 53, k runs from -1 to 5.
    // Plain division would turn -117 / 64 into -1 instead of -2 and lose the copy on the left.
    const int64_t kmin = floor_div(lo - w - sx, P) + 1, kmax = floor_div(hi - 1 - sx, P);
    const int64_t margins[2][2] = {{left - m, left}, {left + W, left + W + m}};
    for (int64_t k = kmin; k <= kmax; ++k) {
        if (k == 0) continue; // the rectangle itself was drawn
        const int64_t c = sx + k * P;
        bool any = false;
        for (const auto& mg : margins) {
            // Cuts the copy to the margin so it never paints over the 4:3 picture. In that example
            // copy -1 spans -64 to 0 and is cut to -53 to 0, so drawing starts 11 texels in.
            const int64_t a = std::max(c, mg[0]), b = std::min(c + w, mg[1]);
            if (a >= b) continue;
            if (n >= MAX_REPEATS) return;
            pieces[n++] = {a, b - a, c};
            any = true;
        }
        if (any && ++copies > MAX_REPEATS) return;
    }
    const int32_t y = r.y + g_gpu.draw_offset_y;
    for (int64_t i = 0; i < n; ++i) {
        const Piece& pc = pieces[i];
        const int32_t px = static_cast<int32_t>(pc.x), pw = static_cast<int32_t>(pc.w);
        if (!rect_visible(px, y, pw, r.h)) continue;
        // The piece's first column is that far into its copy, whose texels run as the flips say.
        const int into = static_cast<int>(pc.x - pc.copy_x);
        gp0_draw_rect_texels(r, px, y, pw, r.h, g_gpu.rect_flip_x ? r.u - into : r.u + into, r.v);
    }
}

// A rectangle that samples the displayed frame buffer (a feedback effect) takes its margin
// parts from the wide surface, which holds what the 4:3 frame buffer cannot.
void feedback_rect(const GpuRect& r, int m, int W) {
    if (ws_repeat_rect_tag_lookup(g_ws_tags.ws_tag_tables.feedback_rect, packet_key(),
                                  g_gpu.gp0_words_needed, s_frame_count) == 0)
        return;
    // Only the 15-bit direct mode reads frame buffer pixels as colours; palette modes would treat
    // them as indices.
    if (g_gpu.texpage_colors != 2) return;
    // Texture pages start every 64 columns, so page 5 with u 10 samples column 330, which belongs
    // to a 320-wide buffer based at 320.
    const int src = g_gpu.texpage_x * 64 + r.u;
    int base = -1;
    // The first recorded buffer containing the first sampled column wins; without one there is no
    // wide surface to copy from.
    for (int i = 0; i < g_gpu.ws_fb_n; ++i) {
        const int b = g_gpu.ws_fb_base[i];
        if (b >= 0 && b <= src && src < b + W) {
            base = b;
            break;
        }
    }
    if (base < 0) return;
    WsFeedbackSpan spans[2] = {};
    // The count is capped at the size of the array, one span for each margin at most.
    const int n = std::min(2, ws_feedback_rect_spans(r.x + g_gpu.draw_offset_x, r.w, src,
                                                     g_gpu.draw_area_left, W, m, spans));
    const uint32_t w0 = r.word0;
    // A mode of -1 stands for an opaque copy.
    const int mode = (w0 & SEMI_BIT) ? g_gpu.semi_transparency : -1;
    for (int i = 0; i < n; ++i)
        gr_wide_feedback_rect(base, spans[i].src_x, r.v + 256 * g_gpu.texpage_y, spans[i].dst_x,
                              r.y + g_gpu.draw_offset_y, spans[i].width, r.h, w0 & 0xFF,
                              (w0 >> 8) & 0xFF, (w0 >> 16) & 0xFF, (w0 >> 24) & 1, mode);
}

} // namespace

// The polygon form of divider_rect: a flat, opaque, black, upright quad within one column of the
// display centre and covering the full height. It returns true once the divider is drawn.
bool gpu_ws_quad_divider(const GpuPolygon& p) {
    if (p.n != 4 || p.textured || p.gouraud || p.semi || (p.colour[0] & 0xFFFFFF) != 0)
        return false;
    if (!divider_context() || !axis_aligned(p.x, p.y)) return false;
    const int c = display_centre();
    const int32_t* x = p.x;
    const int32_t* y = p.y;
    if (x[0] + g_gpu.draw_offset_x < c - 1 || x[1] + g_gpu.draw_offset_x > c + 1) return false;
    // Also rejects mirrored and empty quads, which axis_aligned lets through.
    if (y[0] > 0 || y[2] < gpu_ws_view_height() || x[0] >= x[1]) return false;
    draw_divider_rect(x[0], y[0], x[1] - x[0], y[2] - y[0]);
    return true;
}

// Sorts by GP0 opcode: up to 0x2B flat quads, up to 0x2F textured ones, above that the gouraud
// quads. A textured polygon that native_wide_projective_draw accepts needs nothing more.
bool gpu_ws_adapt_polygon(uint32_t opcode, GpuPolygon& p) {
    if (p.textured && native_wide_projective_draw()) return true;
    if (p.n == 3) {
        ws_auto_ui_transform_part(p.x, p.y, 3);
        ws_nw_hud_shift_vertices(p.x, 3);
        return false;
    }
    if (opcode <= 0x2B) return flat_quad(p);
    if (opcode <= 0x2F) {
        textured_quad(p);
        return false;
    }
    // A radial mask is already in its final shape, so the remaining transforms are skipped.
    if (opcode <= 0x3B && ws_nw_radial_mask_transform(p.x, p.y) != 0) return false;
    ws_screen_transform_quad(p.x);
    ws_auto_ui_transform_quad(p.x, p.y);
    // Among the gouraud quads only untextured ones can be stretched as a backdrop.
    if (opcode <= 0x3B) ws_nw_backdrop_stretch_quad(p.x, p.y);
    ws_nw_hud_shift_vertices(p.x, 4);
    return false;
}

// A vertical line, black at both ends, on one of the two columns beside the display centre is
// taken as the divider. Other lines get only the HUD shift.
bool gpu_ws_adapt_line(int32_t* xs, int32_t* ys, uint32_t word0, uint32_t end_colour) {
    if (divider_context() && opaque_black(word0) && (end_colour & 0xFFFFFF) == 0 &&
        xs[0] == xs[1]) {
        const int c = display_centre();
        const int x = xs[0] + g_gpu.draw_offset_x;
        // A line includes its last point, so reaching row 239 covers a height of 240. min and max
        // accept lines drawn in either direction.
        if (x >= c - 1 && x <= c && std::min(ys[0], ys[1]) <= 0 &&
            std::max(ys[0], ys[1]) >= gpu_ws_view_height() - 1) {
            gr_wide_disable_target();
            gr_set_semi_transparency(0, g_gpu.semi_transparency);
            gr_draw_line(x, ys[0] + g_gpu.draw_offset_y, x, ys[1] + g_gpu.draw_offset_y, 0);
            ws_nw_sync_target();
            return true;
        }
    }
    ws_nw_hud_shift_vertices(xs, 2);
    return false;
}

bool gpu_ws_adapt_rect(GpuRect& r) {
    if (r.opcode <= 0x63) return mono_rect(r);
    if (r.opcode <= 0x67) return textured_rect(r);
    return fixed_sprite(r);
}

// Gives inclusive bounds: the plain draw area without a margin, otherwise the area the wide
// surface can show. A draw area of 0 to 319 with margin 53 and no shift becomes -53 to 372; a
// positive shift extends the left side, a negative one the right.
void gpu_ws_rect_bounds(int32_t* left, int32_t* right) {
    *left = g_gpu.draw_area_left;
    *right = g_gpu.draw_area_right;
    const int m = draw_area_wide_x_margin();
    if (m <= 0) return;
    WsPacketView v{};
    ws_view_packet(&v);
    const int W = gpu_ws_view_width();
    *left = std::min(g_gpu.draw_area_left, g_gpu.draw_area_left - m - std::max(v.shift, 0));
    *right =
        std::max(g_gpu.draw_area_right, g_gpu.draw_area_left + m + W - 1 - std::min(v.shift, 0));
}

// The bank is restored before the opcode test, because banked sprites have opcodes that return
// there and the bank would stay selected for later draws.
void gpu_ws_rect_after_draw(const GpuRect& r) {
    if (r.bank != 0) gr_opengl().select_texture_bank(0);
    if (r.opcode < 0x64 || r.opcode > 0x67) return;
    const int m = draw_area_wide_x_margin();
    const int W = gpu_ws_view_width();
    // Margin copies need a draw area exactly as wide as the view, since both helpers place the
    // right margin at its left edge plus W.
    if (m <= 0 || !source_in_ram() || g_gpu.draw_area_right - g_gpu.draw_area_left + 1 != W) return;
    repeat_rect(r, m, W);
    feedback_rect(r, m, W);
}
