// GP0 command execution: one complete command from the port becomes back-end calls. Coordinates
// reach the back end in VRAM pixels with the draw offset added; untextured colours as BGR555,
// textured ones as 24-bit RGB. Nothing here allocates: the buffers are static.
#include "psx/gpu/gpu_commands.h"

#include "psx/gpu/gpu_busy.h"
#include "psx/gpu/gpu_prim.h"
#include "psx/gpu/gpu_state.h"
#include "psx/gpu/gpu_vram.h"
#include "psx/gpu/gpu_ws_adapt.h"
#include "psx/gpu/gpu_ws_prim.h"
#include "psx/gpu/gr_backend.h"
#include "psx/gpu/sw_renderer.h"
#include "psx/ports/mod_core_hooks.h"

#include "host_base/host_frame_count.h"
#include "mods/api/mod_texture_banks.h"
#include "psx/content/text_xlate.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mmio.h"
#include "psx/geometry/ws_config.h"
#include "psx/trace/debug_crash.h"
#include "psx/trace/host_gpu_timeline.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// Turns the command waiting in g_gpu.gp0_cmd_buf into drawing, a VRAM transfer or a change of
// drawing state. gp0_execute_command counts it and gp0_dispatch_command picks the path by opcode.
// The drawing paths share an order: decode, offer the shape to the gpu_ws_ hooks, add the draw
// offset, drop what lies outside the draw area, charge drawing time, then call the back end. State
// set by E1h to E6h, and by textured polygons, stays in g_gpu for later commands. A CPU-to-VRAM
// command only opens a transfer, which gp0_commit_cpu_to_vram must finish. This record holds the
// diagnostic captures and the upload's pixel buffer.
GpuCommandsRecord g_gpu_commands;

namespace {

// Keeps the low bits, then flips the sign bit and subtracts it, so bits above the field never
// matter. With 11 bits, 7FFh becomes 3FFh - 400h = -1, while 3FFh stays 1023. bits must lie
// between 1 and 31, or the shift is undefined.
int32_t sign_extend(uint32_t value, int bits) {
    const uint32_t m = 1u << (bits - 1);
    value &= (1u << bits) - 1;
    return static_cast<int32_t>((value ^ m) - m);
}

void emit_rgb(uint32_t word, int raw) {
    gr_set_color_modulation(word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF, raw);
}

// A page's bit 11 (GP0(E1h) bit 11, a textured polygon's texpage bit 11): the second Y base bit
// of texture addressing, and GPUSTAT bit 15, which this GPU version lets it reach only while
// GP1(09h) bit 0 is set; otherwise the write clears bit 15.
void take_page_bit11(int32_t bit) {
    g_gpu.texpage_y2 = bit;
    g_gpu.texture_disable = g_gpu.vram_y_extended != 0 ? bit : 0;
}

// Texture page of a polygon's second texture word; it also becomes the drawing state.
int take_polygon_page(uint32_t texture_word) {
    // Nine bits: X base in 0-3, Y base in 4, blend mode in 5-6, colour depth in 7-8. The fields
    // are stored in g_gpu, so a later textured rectangle, which carries no page of its own, draws
    // from this polygon's page.
    const int page = static_cast<int>((texture_word >> 16) & 0x1FF);
    g_gpu.texpage_x = page & 0xF;
    g_gpu.texpage_y = (page >> 4) & 1;
    g_gpu.semi_transparency = (page >> 5) & 3;
    g_gpu.texpage_colors = (page >> 7) & 3;
    take_page_bit11((texture_word >> 27) & 1);
    return page;
}

// Textures from a page beyond the first megabyte read nothing: they disappear.
bool texture_page_missing() {
    return g_gpu.vram_y_extended != 0 && g_gpu.texpage_y2 != 0;
}

// Packs the stored fields back into the layout take_polygon_page returns, so the back end gets one
// page format from polygons and rectangles. X base 5, Y base 1, blend mode 2 and depth 1 give 5 |
// 40h | 80h | 10h = D5h.
int state_page() {
    return g_gpu.texpage_x | g_gpu.semi_transparency << 5 | g_gpu.texpage_colors << 7 |
           g_gpu.texpage_y << 4;
}

// Walks the packet with w, since the word positions depend on the opcode: a Gouraud-textured
// triangle has its vertices in words 1, 4 and 7, a flat textured quad in words 1, 3, 5 and 7.
// Decoding also changes state, because the second texture word sets the page in g_gpu even when
// the polygon is later rejected.
GpuPolygon decode_polygon(uint32_t opcode) {
    GpuPolygon p{};
    p.n = (opcode & 0x08) ? 4 : 3;
    p.textured = (opcode & 0x04) != 0;
    p.gouraud = (opcode & 0x10) != 0;
    p.semi = (opcode & 0x02) != 0;
    p.raw = (opcode & 0x01) != 0;
    int w = 0;
    for (int k = 0; k < p.n; ++k) {
        if (k == 0 || p.gouraud)
            p.colour[k] = g_gpu.gp0_cmd_buf[w++] & 0xFFFFFF;
        else
            p.colour[k] = p.colour[0];
        // The vertex's word index is kept because the precision and perspective set-up in
        // draw_triangle finds its data by packet word, not by vertex number.
        p.vertex_word[k] = w;
        gp0_decode_vertex(g_gpu.gp0_cmd_buf[w++], &p.x[k], &p.y[k]);
        if (p.textured) {
            const uint32_t t = g_gpu.gp0_cmd_buf[w++];
            p.u[k] = t & 0xFF;
            p.v[k] = (t >> 8) & 0xFF;
            if (k == 0) {
                // The upper half of the first texture word holds the palette position: six bits of
                // X in steps of 16 pixels, then nine bits of Y. An upper half of 0042h gives X = 2
                // * 16 = 32 and Y = 1.
                p.clut_x = static_cast<int>((t >> 12) & 0x3F0);
                p.clut_y = static_cast<int>((t >> 22) & 0x1FF);
            } else if (k == 1) {
                p.page = take_polygon_page(t);
            }
        }
    }
    return p;
}

// Takes vertex numbers instead of coordinates, so that both halves of a quad can share it. The
// prepare calls must come before the draw they describe. A flat textured triangle passes no colour
// here: polygon_path has already set it through emit_rgb.
void draw_triangle(const GpuPolygon& p, int a, int b, int c) {
    const int32_t xs[3] = {p.x[a], p.x[b], p.x[c]}, ys[3] = {p.y[a], p.y[b], p.y[c]};
    prepare_precise_triangle(p.vertex_word[a], p.vertex_word[b], p.vertex_word[c], xs, ys);
    if (p.textured) {
        prepare_texture_triangle(p.vertex_word[a], p.vertex_word[b], p.vertex_word[c]);
        if (p.gouraud)
            gr_draw_shaded_textured_triangle(p.x[a], p.y[a], p.u[a], p.v[a], p.colour[a], p.x[b],
                                             p.y[b], p.u[b], p.v[b], p.colour[b], p.x[c], p.y[c],
                                             p.u[c], p.v[c], p.colour[c], p.clut_x, p.clut_y,
                                             p.page, p.raw ? 1 : 0);
        else
            gr_draw_textured_triangle(p.x[a], p.y[a], p.u[a], p.v[a], p.x[b], p.y[b], p.u[b],
                                      p.v[b], p.x[c], p.y[c], p.u[c], p.v[c], p.clut_x, p.clut_y,
                                      p.page);
    } else if (p.gouraud) {
        gr_draw_gouraud_triangle(p.x[a], p.y[a], gp0_colour555(p.colour[a]), p.x[b], p.y[b],
                                 gp0_colour555(p.colour[b]), p.x[c], p.y[c],
                                 gp0_colour555(p.colour[c]));
    } else {
        // Any corner's colour would do, as decode_polygon copies the first colour to every vertex
        // of a flat polygon. The second half of a quad relies on this, since its first corner is
        // vertex 2.
        gr_draw_flat_triangle(p.x[a], p.y[a], p.x[b], p.y[b], p.x[c], p.y[c],
                              gp0_colour555(p.colour[a]));
    }
}

// A 1:1 or stretched axis-aligned textured quad goes to the back end as one rectangle; returns
// false when the quad is degenerate and must be drawn as two triangles.
bool draw_textured_quad_as_rect(const GpuPolygon& p) {
    if (p.x[2] == p.x[3] || p.y[1] == p.y[3]) return false;
    const int width = std::abs(p.x[3] - p.x[2]), height = std::abs(p.y[3] - p.y[1]);
    const int left = std::min(p.x[0], p.x[1]), top = std::min(p.y[0], p.y[2]);
    // A quad whose vertices run right to left has its left edge at vertices 1 and 3, so the
    // texture ends are swapped to match. With x from 100 to 84 and u from 0 to 16, left is 84,
    // u_left 16 and u_right 0; the difference of -16 is not the width 16, so the scaled form draws
    // it mirrored.
    const int u_left = p.x[2] < p.x[3] ? p.u[0] : p.u[1];
    const int u_right = p.x[2] < p.x[3] ? p.u[1] : p.u[0];
    const int v_top = p.y[1] < p.y[3] ? p.v[0] : p.v[2];
    const int v_bottom = p.y[1] < p.y[3] ? p.v[2] : p.v[0];
    if (u_right - u_left == width && v_bottom - v_top == height)
        gr_draw_textured_rect(left, top, width, height, u_left, v_top, p.clut_x, p.clut_y, p.page);
    else
        gr_draw_textured_rect_scaled(left, top, width, height, u_left, v_top, u_right, v_bottom,
                                     p.clut_x, p.clut_y, p.page);
    return true;
}

constexpr uint32_t kBankMask = 0xFFFF;
constexpr int kGouraudTexturedTriangleWords = 9;
constexpr float kFixed16 = 65536.0f;

// A mod's Gouraud-textured triangle drawn from a texture bank: only OpenGL has banks, and only
// a bank it accepts draws. A precision block in the packet overrides the side band.
void draw_bank_triangle(const GpuPolygon& p, uint32_t bank) {
    // When the back end is another one or refuses the bank, nothing is drawn at all: polygon_path
    // returns after this call and does not fall back to the ordinary texture page.
    if (gr_backend() != 1 || gr_opengl().select_texture_bank(static_cast<int>(bank)) == 0) return;
    gr_set_semi_transparency(p.semi ? 1 : 0, g_gpu.semi_transparency);
    const int32_t xs[3] = {p.x[0], p.x[1], p.x[2]}, ys[3] = {p.y[0], p.y[1], p.y[2]};
    prepare_precise_triangle(p.vertex_word[0], p.vertex_word[1], p.vertex_word[2], xs, ys);
    prepare_texture_triangle(p.vertex_word[0], p.vertex_word[1], p.vertex_word[2]);
    float factors[3] = {}, pos[6] = {};
    // The packet's positions are x, y pairs without the draw offset, so it is added here before
    // the conversion to 16.16 fixed point: 10.5 with an offset of 2 becomes 12.5 * 65536 = 819200.
    // These calls have to follow the two prepare calls above, whose values they replace.
    if (mod_hooks().texture_packet_precision(g_gpu.gp0_cmd_source_addr, factors, pos)) {
        int32_t fixed[6];
        for (int k = 0; k < 6; ++k)
            fixed[k] = static_cast<int32_t>(
                (pos[k] + static_cast<float>(k % 2 ? g_gpu.draw_offset_y : g_gpu.draw_offset_x)) *
                kFixed16);
        gr_set_precise_triangle(1, fixed[0], fixed[1], fixed[2], fixed[3], fixed[4], fixed[5]);
        gr_set_perspective_triangle(1, factors[0], factors[1], factors[2]);
    }
    gr_draw_shaded_textured_triangle(p.x[0], p.y[0], p.u[0], p.v[0], p.colour[0], p.x[1], p.y[1],
                                     p.u[1], p.v[1], p.colour[1], p.x[2], p.y[2], p.u[2], p.v[2],
                                     p.colour[2], p.clut_x, p.clut_y, p.page, p.raw ? 1 : 0);
    // The selection is back-end state, so it goes back to 0, the value that means no bank in
    // polygon_path, before the next primitive is drawn.
    gr_opengl().select_texture_bank(0);
}

// Requires vertices in the order top pair, bottom pair, with u changing only along x and v only
// along y. A quad with its texture turned by 90 degrees fails the u test and is drawn as
// triangles. Mirrored quads pass.
bool is_rect_quad(const GpuPolygon& p) {
    return p.y[0] == p.y[1] && p.y[2] == p.y[3] && p.x[0] == p.x[2] && p.x[1] == p.x[3] &&
           p.u[0] == p.u[2] && p.u[1] == p.u[3] && p.v[0] == p.v[1] && p.v[2] == p.v[3];
}

void polygon_path(uint32_t opcode) {
    GpuPolygon p = decode_polygon(opcode);
    if (opcode >= 0x28 && opcode <= 0x2B && gpu_ws_quad_divider(p)) return;
    // The two halves are judged separately and before the draw offset is added, so a quad can lose
    // one triangle and still draw the other. Both flags are carried down to the time model and to
    // the draw calls.
    const bool first_ok = !gpu_triangle_rejected(p.x, p.y, 0, 2);
    const bool second_ok = p.n == 4 && !gpu_triangle_rejected(p.x, p.y, 2, 3);
    if (!first_ok && !second_ok) return;
    // The hook sees coordinates without the draw offset. When it returns true the command ends
    // here, so neither the offset nor the time accounting below is applied.
    if (gpu_ws_adapt_polygon(opcode, p)) return;
    for (int k = 0; k < p.n; ++k) {
        p.x[k] += g_gpu.draw_offset_x;
        p.y[k] += g_gpu.draw_offset_y;
    }
    if (draw_area_out_bbox(p.x, p.y, p.n)) return;
    // The console draws a quadrilateral as its two triangles, whichever form draws it here.
    const GpuBusyKind busy_kind = p.textured ? kGpuBusyTextured : kGpuBusyPlain;
    const bool reads_back = p.semi || g_gpu.check_mask_bit != 0;
    if (first_ok) gpu_busy_add(busy_kind, true, gpu_busy_triangle_pixels(p.x, p.y), reads_back);
    // Starting one element later passes vertices 1, 2 and 3, the same corners as the triangle 2,
    // 1, 3 drawn below. The order makes no difference because only the magnitude of the area is
    // used.
    if (second_ok)
        gpu_busy_add(busy_kind, true, gpu_busy_triangle_pixels(p.x + 1, p.y + 1), reads_back);
    // Records shaded, untextured quads while bit 0 of the arm flag is set, at most 32 of them. The
    // saved coordinates already include the draw offset.
    if (p.n == 4 && p.gouraud && !p.textured && (g_gpu_commands.sq_cap_armed & 1) &&
        g_gpu_commands.sq_cap_count < 32) {
        GpuShadedQuadCapture& c = g_gpu_commands.sq_cap_buf[g_gpu_commands.sq_cap_count++];
        for (int k = 0; k < 4; ++k) {
            c.x[k] = p.x[k];
            c.y[k] = p.y[k];
            c.colour[k] = p.colour[k];
        }
    }
    // These opcodes are the Gouraud-textured triangles, nine words long. A bank whose low 16 bits
    // are zero means an ordinary texture. Any other bank takes over the triangle before the
    // missing-page test, so that test does not apply to it.
    if (opcode >= 0x34 && opcode <= 0x37) {
        const uint32_t bank = mod_hooks().texture_packet_bank(
            g_gpu.gp0_cmd_source_addr, g_gpu.gp0_cmd_buf, kGouraudTexturedTriangleWords);
        if ((bank & kBankMask) != 0) {
            if (first_ok) draw_bank_triangle(p, bank);
            return;
        }
    }
    // Comes after the time accounting, so a polygon with a missing page draws nothing but still
    // keeps the GPU busy.
    if (p.textured && texture_page_missing()) return;
    if (p.textured && !p.gouraud) emit_rgb(p.colour[0], p.raw ? 1 : 0);
    gr_set_semi_transparency(p.semi ? 1 : 0, g_gpu.semi_transparency);
    // The rectangle form keeps texels exact where two triangles would sample seams.
    // A Gouraud-textured quad keeps its vertex colours, which only the triangles carry.
    if (p.n == 4 && p.textured && !p.gouraud && first_ok && second_ok && is_rect_quad(p) &&
        draw_textured_quad_as_rect(p))
        return;
    if (first_ok) draw_triangle(p, 0, 1, 2);
    // The order 2, 1, 3 shares the edge between vertices 1 and 2 with the first triangle and, for
    // an ordinary quad, keeps the same winding.
    if (second_ok) draw_triangle(p, 2, 1, 3);
}

// A flat line is colour, vertex, vertex; a shaded one is colour, vertex, colour, vertex, which
// moves the second vertex from word 2 to word 3. Only single lines come here, as
// gp0_dispatch_command stops on polyline opcodes.
void line_path(uint32_t opcode) {
    const bool shaded = (opcode & 0x10) != 0;
    const uint32_t c0 = g_gpu.gp0_cmd_buf[0];
    const uint32_t c1 = shaded ? g_gpu.gp0_cmd_buf[2] : c0;
    int32_t xs[2], ys[2];
    gp0_decode_vertex(g_gpu.gp0_cmd_buf[1], &xs[0], &ys[0]);
    gp0_decode_vertex(g_gpu.gp0_cmd_buf[shaded ? 3 : 2], &xs[1], &ys[1]);
    // Lines over the size limit are dropped whole, not clipped: a horizontal distance of 1023 is
    // drawn, 1024 is not. The test uses the distance between the ends, so the draw offset would
    // not change it.
    if (std::abs(xs[1] - xs[0]) > 1023 || std::abs(ys[1] - ys[0]) > 511) return;
    if (gpu_ws_adapt_line(xs, ys, c0, c1)) return;
    for (int k = 0; k < 2; ++k) {
        xs[k] += g_gpu.draw_offset_x;
        ys[k] += g_gpu.draw_offset_y;
    }
    if (draw_area_out_bbox(xs, ys, 2)) return;
    // Bit 25 of the command word is bit 1 of the opcode, the semi-transparency flag. The mask test
    // is not passed, because gpu_busy_add_line adds it by itself.
    gpu_busy_add_line(xs[0], ys[0], xs[1], ys[1], ((c0 >> 25) & 1) != 0);
    gr_set_semi_transparency((c0 >> 25) & 1, g_gpu.semi_transparency);
    if (shaded)
        gr_draw_shaded_line(xs[0], ys[0], gp0_colour555(c0), xs[1], ys[1], gp0_colour555(c1));
    else
        gr_draw_line(xs[0], ys[0], xs[1], ys[1], gp0_colour555(c0));
}

void rect_path(uint32_t opcode) {
    const uint32_t word0 = g_gpu.gp0_cmd_buf[0];
    const bool textured = (opcode & 0x04) != 0;
    const int kind = (opcode >> 3) & 3; // 0 variable, 1 dot, 2 8x8, 3 16x16
    GpuRect r{};
    r.opcode = opcode;
    r.word0 = word0;
    r.textured = textured;
    gp0_decode_vertex(g_gpu.gp0_cmd_buf[1], &r.x, &r.y);
    switch (kind) {
    case 0:
        if (textured) {
            // Here the size wraps instead of saturating: a width field of 1024 becomes 0 and the
            // rectangle is dropped by the size test below, while 1025 becomes 1.
            r.w = static_cast<int>(g_gpu.gp0_cmd_buf[3] & 0x3FF);
            r.h = static_cast<int>((g_gpu.gp0_cmd_buf[3] >> 16) & 0x1FF);
        } else {
            r.w = static_cast<int>(std::min<uint32_t>(g_gpu.gp0_cmd_buf[2] & 0xFFFF, 1023));
            r.h = static_cast<int>(std::min<uint32_t>(g_gpu.gp0_cmd_buf[2] >> 16, 511));
        }
        break;
    case 1:
        r.w = r.h = 1;
        break;
    case 2:
        r.w = r.h = 8;
        break;
    default:
        r.w = r.h = 16;
        break;
    }
    if (r.w < 1 || r.h < 1) return;
    if (textured) {
        const uint32_t t = g_gpu.gp0_cmd_buf[2];
        r.u = t & 0xFF;
        r.v = (t >> 8) & 0xFF;
        r.clut_x = static_cast<int>((t >> 12) & 0x3F0);
        r.clut_y = static_cast<int>((t >> 22) & 0x1FF);
        // A rectangle packet has no page field, so the page comes from the last draw-mode command
        // or textured polygon.
        r.page = state_page();
    }
    // Receives the rectangle by reference, before the draw offset, and may change it. That is why
    // the position and size are copied out of r only afterwards, and r.mirrored, zero until here,
    // is read only below.
    if (gpu_ws_adapt_rect(r)) return;
    const int x = r.x + g_gpu.draw_offset_x, y = r.y + g_gpu.draw_offset_y, w = r.w, h = r.h;
    // The mono 16x16 and the textured dot skip the draw-area test.
    const bool tested = !(opcode >= 0x78 && opcode <= 0x7B) && !(opcode >= 0x6C && opcode <= 0x6F);
    if (tested) {
        int32_t left = 0, right = 0;
        // The horizontal limits come from the gpu_ws_ code and the vertical ones from the draw
        // area. Limits are inclusive while x + w is one past the last column, so with left at 0 a
        // 16-wide rectangle at x = -16 ends at column -1 and is skipped.
        gpu_ws_rect_bounds(&left, &right);
        if (kind == 1 && !textured) {
            if (x < left || x > right || y < g_gpu.draw_area_top || y > g_gpu.draw_area_bottom)
                return;
        } else if (left >= x + w || right < x || g_gpu.draw_area_top >= y + h ||
                   g_gpu.draw_area_bottom < y) {
            return;
        }
    }
    gpu_busy_add(textured ? kGpuBusyTextured : kGpuBusyPlain, false,
                 gpu_busy_rect_pixels(x, y, w, h),
                 ((word0 >> 25) & 1) != 0 || g_gpu.check_mask_bit != 0);
    if (textured && texture_page_missing()) return;
    if (textured) emit_rgb(word0, (word0 >> 24) & 1);
    gr_set_semi_transparency((word0 >> 25) & 1, g_gpu.semi_transparency);
    if (!textured)
        gr_draw_flat_rect(x, y, w, h, gp0_colour555(word0));
    else if (r.mirrored)
        gr_draw_textured_rect_scaled(x, y, 16, 16, r.u + 15, r.v, r.u - 1, r.v + 16, r.clut_x,
                                     r.clut_y, r.page);
    else
        gp0_draw_rect_texels(r, x, y, w, h, r.u, r.v);
    // Reached only when the rectangle was handed to the back end; each early return above skips
    // it.
    gpu_ws_rect_after_draw(r);
}

void decode_transfer_rect(int* x, int* y, int* w, int* h) {
    *x = static_cast<int>(g_gpu.gp0_cmd_buf[1] & 0x3FF);
    *y = static_cast<int>((g_gpu.gp0_cmd_buf[1] >> 16) & 0x1FF);
    *w = static_cast<int>(g_gpu.gp0_cmd_buf[2] & 0x3FF);
    *h = static_cast<int>((g_gpu.gp0_cmd_buf[2] >> 16) & 0x1FF);
    // A size field of zero stands for the full extent, which the field is too narrow to hold. The
    // VRAM copy follows the same rule, but the fill command does not.
    if (*w == 0) *w = 1024;
    if (*h == 0) *h = 512;
}

void copy_rect() {
    const int sx = static_cast<int>(g_gpu.gp0_cmd_buf[1] & 0x3FF);
    const int sy = static_cast<int>((g_gpu.gp0_cmd_buf[1] >> 16) & 0x1FF);
    const int dx = static_cast<int>(g_gpu.gp0_cmd_buf[2] & 0x3FF);
    const int dy = static_cast<int>((g_gpu.gp0_cmd_buf[2] >> 16) & 0x1FF);
    int w = static_cast<int>(g_gpu.gp0_cmd_buf[3] & 0x3FF);
    int h = static_cast<int>((g_gpu.gp0_cmd_buf[3] >> 16) & 0x1FF);
    if (w == 0) w = 1024;
    if (h == 0) h = 512;
    gpu_busy_add(kGpuBusyCopy, false, static_cast<uint64_t>(w) * static_cast<uint64_t>(h), false);
    gr_copy_rect(sx, sy, dx, dy, w, h);
}

uint32_t guest_stack_word(uint32_t address) {
    // Removes the segment bits so that cached and uncached addresses compare alike: 801FFFF0h
    // becomes 001FFFF0h. An address whose word does not fit in main RAM gives 0, so recording a
    // capture with a wild stack pointer never reads a device register.
    const uint32_t physical = address & 0x1FFFFFFF;
    if (physical + 4 > memory_get_ram_bytes()) return 0;
    return psx_read_word(address);
}

void open_a0_capture(int x, int y, int w, int h) {
    // Keeps the first 128 uploads and then stops. The slot is set to -1 first, so once the history
    // is full gp0_a0_capture_word ignores the data words instead of adding them to the last entry.
    g_gpu_commands.a0_capture_slot = -1;
    if (g_gpu_commands.a0_history_count >= 128) return;
    g_gpu_commands.a0_capture_slot = g_gpu_commands.a0_history_count++;
    GpuA0HistoryEntry& e = g_gpu_commands.a0_history[g_gpu_commands.a0_capture_slot];
    e = GpuA0HistoryEntry{};
    e.x = static_cast<uint16_t>(x);
    e.y = static_cast<uint16_t>(y);
    e.w = static_cast<uint16_t>(w);
    e.h = static_cast<uint16_t>(h);
    e.func_addr = g_dispatch.g_debug_current_func_addr;
    e.frame = s_frame_count;
    if (const CPUState* cpu = debug_cpu_ptr) {
        e.sp = cpu->gpr[29];
        e.ra = cpu->gpr[31];
        e.s1 = cpu->gpr[17];
        e.s2 = cpu->gpr[18];
        e.a0 = cpu->gpr[4];
        e.a1 = cpu->gpr[5];
        for (int i = 0; i < 10; ++i)
            e.stack[i] = guest_stack_word(e.sp + 4u * static_cast<uint32_t>(i));
    }
}

void cpu_to_vram_setup() {
    int x = 0, y = 0, w = 0, h = 0;
    decode_transfer_rect(&x, &y, &w, &h);
    g_gpu.vram_write_x = static_cast<uint16_t>(x);
    g_gpu.vram_write_y = static_cast<uint16_t>(y);
    g_gpu.vram_write_w = static_cast<uint16_t>(w);
    g_gpu.vram_write_h = static_cast<uint16_t>(h);
    gr_vram_upload_begin(x, y, w, h);
    open_a0_capture(x, y, w, h);
    g_gpu.vram_write_col = g_gpu.vram_write_row = 0;
    // Each data word carries two pixels, so an odd count is rounded up: 3 x 3 = 9 pixels need 5
    // words, and the last half word is padding.
    g_gpu.vram_write_remaining = static_cast<uint32_t>(w * h + 1) / 2;
    g_gpu.upload_started = psx_get_cycle_count();
    // From here the port must treat incoming words as pixel data, not as commands, until
    // gp0_commit_cpu_to_vram sets the state back to kGp0Decode.
    if (w * h != 0) g_gpu.gp0_state = kGp0VramStream;
}

void vram_to_cpu_setup() {
    int x = 0, y = 0, w = 0, h = 0;
    decode_transfer_rect(&x, &y, &w, &h);
    g_gpu.vram_read_x = static_cast<uint16_t>(x);
    g_gpu.vram_read_y = static_cast<uint16_t>(y);
    g_gpu.vram_read_w = static_cast<uint16_t>(w);
    g_gpu.vram_read_h = static_cast<uint16_t>(h);
    // Unlike the upload history this is a ring of 256: the count keeps growing and its low eight
    // bits choose the slot, so read number 256 overwrites entry 0.
    g_gpu_commands.c0_capture_slot_fwd =
        static_cast<int32_t>(g_gpu_commands.c0_history_count_fwd++ & 0xFF);
    GpuC0HistoryEntry& e = g_gpu_commands.c0_history_fwd[g_gpu_commands.c0_capture_slot_fwd];
    e = GpuC0HistoryEntry{};
    e.x = g_gpu.vram_read_x;
    e.y = g_gpu.vram_read_y;
    e.w = g_gpu.vram_read_w;
    e.h = g_gpu.vram_read_h;
    e.func_addr = g_dispatch.g_debug_current_func_addr;
    e.frame = s_frame_count;
    if (const CPUState* cpu = debug_cpu_ptr) {
        e.sp = cpu->gpr[29];
        e.s1 = cpu->gpr[17];
    }
    g_gpu.vram_read_col = g_gpu.vram_read_row = 0;
    // The pixels are not fetched here. This flag and the cleared row and column set up the
    // transfer, and gp0_state stays as it is because the data leaves through the read port.
    g_gpu.vram_read_active = 1;
}

[[noreturn]] void unimplemented(uint32_t opcode) {
    // Static, so the text is still valid after this frame is gone. The function is declared
    // noreturn, so psx_fatal_halt must not come back.
    static char reason[96];
    std::snprintf(reason, sizeof reason, "GPU GP0 unimplemented command 0x%02X (word 0x%08X)",
                  opcode, g_gpu.gp0_cmd_buf[0]);
    psx_fatal_halt(reason);
}

} // namespace

// Drops the low three bits of each channel and leaves bit 15, the mask bit, clear. The opcode in
// the top byte has no effect. For blue FFh, green 80h and red 40h the channels become 31, 16 and
// 8, giving 7E08h.
uint16_t gp0_colour555(uint32_t word) {
    return static_cast<uint16_t>(((word >> 3) & 0x1F) | (((word >> 11) & 0x1F) << 5) |
                                 (((word >> 19) & 0x1F) << 10));
}

void gp0_decode_vertex(uint32_t word, int32_t* x, int32_t* y) {
    *x = sign_extend(word, gpu_ws_vertex_x_bits());
    *y = sign_extend(word >> 16, 11);
}

int gp0_rect_first_u(int u) {
    return g_gpu.rect_flip_x ? u + 1 : u;
}

// Gives the first texel and the ends one step past the last. With u = 8, a width of 16 and the X
// flip on, u0 is 9 and u1 is -7, so the columns run from 9 down to -6. Without flips the ends are
// simply u + tw and v + th.
void gp0_rect_texel_ends(int u, int v, int tw, int th, int* u0, int* u1, int* v1) {
    *u0 = gp0_rect_first_u(u);
    *u1 = g_gpu.rect_flip_x ? *u0 - tw : *u0 + tw;
    *v1 = g_gpu.rect_flip_y ? v - th : v + th;
}

void gp0_draw_rect_texels(const GpuRect& r, int x, int y, int w, int h, int u, int v) {
    if (!g_gpu.rect_flip_x && !g_gpu.rect_flip_y) {
        gr_draw_textured_rect(x, y, w, h, u, v, r.clut_x, r.clut_y, r.page);
        return;
    }
    // Flipped: texel column u + 1 - j in x (row v - i in y), wrapped to the page by the back end.
    int u0 = 0, u1 = 0, v1 = 0;
    gp0_rect_texel_ends(u, v, w, h, &u0, &u1, &v1);
    gr_draw_textured_rect_scaled(x, y, w, h, u0, v, u1, v1, r.clut_x, r.clut_y, r.page);
}

// Counts every word of the transfer but stores only the first four.
void gp0_a0_capture_word(uint32_t word) {
    if (g_gpu_commands.a0_capture_slot < 0) return;
    GpuA0HistoryEntry& e = g_gpu_commands.a0_history[g_gpu_commands.a0_capture_slot];
    if (e.words < 4) e.first_words[e.words] = word;
    ++e.words;
}

void gp0_c0_capture_word(uint32_t word, bool transfer_done) {
    if (g_gpu_commands.c0_capture_slot_fwd < 0) return;
    GpuC0HistoryEntry& e = g_gpu_commands.c0_history_fwd[g_gpu_commands.c0_capture_slot_fwd];
    if (e.words < 4) e.first_words[e.words] = word;
    ++e.words;
    // Closes the slot after the last word, so later reads without a transfer of their own are not
    // added to this entry.
    if (transfer_done) g_gpu_commands.c0_capture_slot_fwd = -1;
}

void gp0_execute_command() {
    const uint32_t opcode = g_gpu.gp0_cmd_buf[0] >> 24;
    ++g_gpu.stats.gp0_opcode_count[opcode];
    // Statistics and this hook run once per packet, before the split-screen case below, so a
    // shared element dispatched twice is still counted as one command.
    gpu_ws_packet_work(opcode);
    if (opcode <= 0x01)
        ++g_gpu.stats.gp0_nop_count;
    else if (opcode == 0x02)
        ++g_gpu.stats.gp0_fill_count;
    else if (opcode >= 0x20 && opcode <= 0x7F)
        ++g_gpu.stats.gp0_draw_count;
    else if (opcode >= 0x80 && opcode <= 0xDF)
        ++g_gpu.stats.gp0_copy_count;
    else if (opcode >= 0xE1 && opcode <= 0xE6)
        ++g_gpu.stats.gp0_env_count;
    if (gpu_ws_shared_ui_packet(opcode)) {
        // A UI element both split-screen halves share is drawn once for each half.
        g_gpu_ws_adapt.ws_shared_ui_copy = 0;
        gp0_dispatch_command(opcode);
        g_gpu_ws_adapt.ws_shared_ui_copy = 1;
        gp0_dispatch_command(opcode);
        // The value -1 means that no doubled drawing is under way. It must be restored here, or
        // the following packets would be taken for the second copy.
        g_gpu_ws_adapt.ws_shared_ui_copy = -1;
        return;
    }
    gp0_dispatch_command(opcode);
}

void gp0_dispatch_command(uint32_t opcode) {
    opcode &= 0xFF;
    if (opcode == 0x02) {
        gp0_exec_fill_rect();
    } else if (opcode == 0x1F || (opcode >= 0x48 && opcode < 0x50) ||
               (opcode >= 0x58 && opcode < 0x60)) {
        // 1Fh is unsupported; polylines never reach here from the port.
        unimplemented(opcode);
    } else if (opcode >= 0x20 && opcode < 0x40) {
        polygon_path(opcode);
    } else if (opcode >= 0x40 && opcode < 0x58) {
        line_path(opcode);
    } else if (opcode >= 0x60 && opcode < 0x80) {
        rect_path(opcode);
    } else if (opcode >= 0x80 && opcode < 0xA0) {
        copy_rect();
    } else if (opcode >= 0xA0 && opcode < 0xC0) {
        cpu_to_vram_setup();
    } else if (opcode >= 0xC0 && opcode < 0xE0) {
        vram_to_cpu_setup();
    } else {
        // Opcodes 00h, 03h to 1Eh, E0h and E7h to FFh fall through to the default and change
        // nothing, unlike the unsupported ones above, which halt.
        switch (opcode) {
        case 0xE1:
            gp0_exec_draw_mode();
            break;
        case 0xE2:
            g_gpu.texture_window_value = static_cast<int32_t>(g_gpu.gp0_cmd_buf[0] & 0xFFFFF);
            gr_set_texture_window(static_cast<uint32_t>(g_gpu.texture_window_value));
            break;
        case 0xE3:
            gp0_exec_draw_area_tl();
            break;
        case 0xE4:
            gp0_exec_draw_area_br();
            break;
        case 0xE5:
            gp0_exec_draw_offset();
            break;
        case 0xE6:
            g_gpu.set_mask_bit = g_gpu.gp0_cmd_buf[0] & 1;
            // Besides going to the back end, this bit makes later primitives cost more drawing
            // time, since the pixel below has to be read.
            g_gpu.check_mask_bit = (g_gpu.gp0_cmd_buf[0] >> 1) & 1;
            gr_set_mask_bits(g_gpu.set_mask_bit, g_gpu.check_mask_bit);
            break;
        case 0x01:
            // Clears the cache: the CLUT is loaded afresh by the next textured primitive.
            sw_clut_cache_invalidate();
            break;
        default: // no-ops and ignored opcodes
            break;
        }
    }
}

void gp0_commit_cpu_to_vram() {
    const int x = g_gpu.vram_write_x, y = g_gpu.vram_write_y, w = g_gpu.vram_write_w,
              h = g_gpu.vram_write_h;
    // The pixels are taken from vram, so the stream must have written them there before this is
    // called. Both coordinates wrap at the edges: a transfer at x = 1020 with width 8 reads
    // columns 1020 to 1023 and then 0 to 3. The copy is packed, w pixels to a row.
    for (int row = 0; row < h; ++row) {
        const uint16_t* src = vram + ((y + row) & 511) * kVramWidth;
        uint16_t* dst = g_gpu_commands.vram_write_pixels + row * w;
        for (int col = 0; col < w; ++col)
            dst[col] = src[(x + col) & 1023];
    }
    gr_vram_upload_commit(x, y, w, h, g_gpu_commands.vram_write_pixels);
    gpu_busy_add_upload(g_gpu.upload_started, static_cast<uint64_t>(w) * static_cast<uint64_t>(h));
    // In 24-bit display mode, remembers the furthest right edge reached by uploads at least 256
    // wide, capped at the VRAM width. Narrower uploads, and those made while the present hold is
    // counting, leave it alone.
    if ((g_gpu.display_depth & 1) && w >= 256 && g_gpu.s_d24_present_hold <= 0)
        g_gpu.s_d24_upload_x1 =
            std::max(g_gpu.s_d24_upload_x1, static_cast<uint32_t>(std::min(x + w, 1024)));
    g_gpu.gp0_state = kGp0Decode;
    g_gpu.vram_write_remaining = 0;
    text_xlate_vram_upload(x, y, w, h);
}

void gp0_exec_fill_rect() {
    const uint32_t w1 = g_gpu.gp0_cmd_buf[1], w2 = g_gpu.gp0_cmd_buf[2];
    // Fills work in blocks of 16 columns: the start is rounded down and the width up, so x = 15h
    // and width 11h become 10h and 20h. The coordinates are VRAM positions without the draw
    // offset, and a zero size stays zero.
    const int x = static_cast<int>(w1 & 0x3F0), y = static_cast<int>((w1 >> 16) & 0x1FF);
    const int w = static_cast<int>(((w2 & 0x3FF) + 15) & ~15u);
    const int h = static_cast<int>((w2 >> 16) & 0x1FF);
    gpu_busy_add(kGpuBusyFill, false, static_cast<uint64_t>(w) * static_cast<uint64_t>(h), false);
    gr_fill_rect(x, y, w, h, gp0_colour555(g_gpu.gp0_cmd_buf[0]));
    gpu_ws_fill_wide_clear(x, y, h, gp0_colour555(g_gpu.gp0_cmd_buf[0]));
    gpu_timeline_note(9, y << 16 | x, h << 16 | w);
}

// The page and blend fields last only until the next textured polygon replaces them. Dithering and
// the two flip bits are not touched by polygons and hold until the next draw-mode command.
void gp0_exec_draw_mode() {
    const uint32_t word = g_gpu.gp0_cmd_buf[0];
    g_gpu.texpage_x = word & 0xF;
    g_gpu.texpage_y = (word >> 4) & 1;
    g_gpu.semi_transparency = (word >> 5) & 3;
    g_gpu.texpage_colors = (word >> 7) & 3;
    g_gpu.dither_enabled = (word >> 9) & 1;
    gr_set_dither(g_gpu.dither_enabled);
    g_gpu.draw_to_display = (word >> 10) & 1;
    take_page_bit11((word >> 11) & 1);
    g_gpu.rect_flip_x = (word >> 12) & 1;
    g_gpu.rect_flip_y = (word >> 13) & 1;
}

void gp0_exec_draw_area_tl() {
    g_gpu.draw_area_left = g_gpu.gp0_cmd_buf[0] & 0x3FF;
    g_gpu.draw_area_top = (g_gpu.gp0_cmd_buf[0] >> 10) & 0x3FF;
    // All four edges go to the back end each time, so between the two corner commands it works
    // with the new corner and the old opposite one. The right and bottom edges are inclusive.
    gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right,
                     g_gpu.draw_area_bottom);
    split_trace_note_draw_area();
    ws_nw_sync_target();
    gpu_timeline_note(3, g_gpu.draw_area_left, g_gpu.draw_area_top);
}

void gp0_exec_draw_area_br() {
    g_gpu.draw_area_right = g_gpu.gp0_cmd_buf[0] & 0x3FF;
    g_gpu.draw_area_bottom = (g_gpu.gp0_cmd_buf[0] >> 10) & 0x3FF;
    gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right,
                     g_gpu.draw_area_bottom);
    split_trace_note_draw_area();
    ws_nw_sync_target();
}

void gp0_exec_draw_offset() {
    // Two signed 11-bit fields packed side by side: the low bits 17FFh give x = -1 and y = 2.
    // Paths that have already run keep the old offset, since they add it while executing.
    g_gpu.draw_offset_x = sign_extend(g_gpu.gp0_cmd_buf[0], 11);
    g_gpu.draw_offset_y = sign_extend(g_gpu.gp0_cmd_buf[0] >> 11, 11);
    // Tracks the range and number of vertical offsets set, for code that looks at how the picture
    // is split or buffered; drawing itself does not use these three values.
    g_gpu.g_doff_min_this = std::min(g_gpu.g_doff_min_this, g_gpu.draw_offset_y);
    g_gpu.g_doff_max_this = std::max(g_gpu.g_doff_max_this, g_gpu.draw_offset_y);
    ++g_gpu.g_doff_cnt_this;
    gr_set_draw_offset(g_gpu.draw_offset_x, g_gpu.draw_offset_y);
}
