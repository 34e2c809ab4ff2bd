/*
 * Models each primitive one pixel at a time on a VRAM image, as the expected result to compare
 * against the rasteriser. Triangles pass through walk, which finds the covered pixels and calls
 * back for each one; rectangles loop over their pixels directly. Textured shapes read a texel with
 * fetch or fetch_bilinear, and all draws but fill_rect end in put_plain or put_textured, which
 * apply clipping, mask and blending. The state in g_sw must be set before a call, and filtered
 * draws overwrite its g_uv_lim. Textures and target share one image, so a later pixel can read
 * what an earlier one wrote.
 */
#include "sw_raster_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "psx/gpu/gpu_vram.h"
#include "psx/gpu/sw_renderer.h"
#include "psx/gpu/sw_state.h"

using namespace swr;

namespace swref {
namespace {

struct Tex {
    int page, clut_x, clut_y;
};

// Works on the three 5-bit channels separately, so no carry reaches a neighbour, and returns bit
// 15 clear; the writers add it afterwards. With back 20 and front 16, the modes give 18, 31
// (clamped from 36), 4 and, by default, 24.
uint16_t blend(uint16_t back, uint16_t front, int mode) {
    uint16_t out = 0;
    for (int shift = 0; shift <= 10; shift += 5) {
        const int b = (back >> shift) & 31;
        const int f = (front >> shift) & 31;
        int c;
        switch (mode) {
        case 0:
            c = (b + f) >> 1;
            break;
        case 1:
            c = std::min(b + f, 31);
            break;
        case 2:
            c = std::max(b - f, 0);
            break;
        default:
            c = std::min(b + (f >> 2), 31);
            break;
        }
        out = static_cast<uint16_t>(out | (c << shift));
    }
    return out;
}

// The clip limits are inclusive on both ends. The VRAM bounds are tested too, because callers
// index the image with these coordinates directly and the clip area alone need not lie within it.
bool inside(int x, int y) {
    return x >= 0 && y >= 0 && x < kVramWidth && y < kVramHeight && x >= g_sw.g_clip_x1 &&
           x <= g_sw.g_clip_x2 && y >= g_sw.g_clip_y1 && y <= g_sw.g_clip_y2;
}

void put_plain(uint16_t* img, int x, int y, uint16_t colour) {
    if (!inside(x, y)) return;
    uint16_t& p = img[y * kVramWidth + x];
    // The mask test looks at the pixel already in the image, so it has to come before the write
    // that may change bit 15.
    if (g_sw.g_mask_check_bit && (p & 0x8000)) return;
    uint16_t f = colour & 0x7FFF;
    if (g_sw.g_semi_trans_enabled) f = blend(p, f, g_sw.g_semi_trans_mode);
    p = static_cast<uint16_t>(f | (g_sw.g_mask_set_bit ? 0x8000 : 0));
}

void put_textured(uint16_t* img, int x, int y, uint16_t texel, int mr, int mg, int mb, int raw) {
    // Only the full word 0 is transparent. A texel of 0x8000 is black with its top bit set, and it
    // is drawn.
    if (!inside(x, y) || texel == 0) return;
    uint16_t& p = img[y * kVramWidth + x];
    if (g_sw.g_mask_check_bit && (p & 0x8000)) return;
    uint16_t f;
    if (raw) {
        f = texel & 0x7FFF;
    } else {
        // A modulation of 16 leaves a channel as it is: 20 * 16 >> 4 = 20. Larger values brighten,
        // so the result is capped: 20 * 31 >> 4 = 38 becomes 31.
        const int r = std::min(31, ((texel & 31) * mr) >> 4);
        const int g = std::min(31, (((texel >> 5) & 31) * mg) >> 4);
        const int b = std::min(31, (((texel >> 10) & 31) * mb) >> 4);
        f = static_cast<uint16_t>(r | (g << 5) | (b << 10));
    }
    // Blending needs the texel's own bit 15 as well as the global switch, unlike put_plain. That
    // bit also survives into the image even when mask setting is off.
    if ((texel & 0x8000) && g_sw.g_semi_trans_enabled) f = blend(p, f, g_sw.g_semi_trans_mode);
    p = static_cast<uint16_t>(f | (g_sw.g_mask_set_bit ? 0x8000 : (texel & 0x8000)));
}

// Wraps both coordinates with bit masks, which works only while the VRAM dimensions are powers of
// two. Texture pages and palettes near the right edge thus continue at column 0 of the same row.
uint16_t at(const uint16_t* img, int x, int y) {
    return img[(y & (kVramHeight - 1)) * kVramWidth + (x & (kVramWidth - 1))];
}

uint16_t fetch(const uint16_t* img, int u, int v, const Tex& tex) {
    // The window works in steps of 8 texels: masked bits of the coordinate are replaced by the
    // offset's bits. With mask 1 and offset 1, u = 3 becomes (3 & ~8) | 8 = 11.
    if (g_sw.g_tw_mask_x || g_sw.g_tw_mask_y) {
        u = (u & ~(g_sw.g_tw_mask_x * 8)) | ((g_sw.g_tw_off_x & g_sw.g_tw_mask_x) * 8);
        v = (v & ~(g_sw.g_tw_mask_y * 8)) | ((g_sw.g_tw_off_y & g_sw.g_tw_mask_y) * 8);
    }
    const int px = (tex.page & 15) * 64;
    const int row = ((tex.page & 0x10) ? 256 : 0) + v;
    // Bit 8 of the page selects direct 16-bit texels, so this must be decided before the palette
    // depths. Otherwise a word packs two 8-bit or four 4-bit indices, lowest bits first: in 4-bit
    // mode u = 6 reads word 1 and shifts it by 8.
    if (tex.page & 0x100) return at(img, px + u, row);
    int index;
    if (((tex.page >> 7) & 3) == 1)
        index = (at(img, px + u / 2, row) >> (8 * (u & 1))) & 0xFF;
    else
        index = (at(img, px + u / 4, row) >> (4 * (u & 3))) & 0xF;
    return at(img, tex.clut_x + index, tex.clut_y);
}

uint16_t fetch_bilinear(const uint16_t* img, float u, float v, const Tex& tex) {
    const float fu0 = std::floor(u), fv0 = std::floor(v);
    const int fu = static_cast<int>(256.0f * (u - fu0));
    const int fv = static_cast<int>(256.0f * (v - fv0));
    int u0 = static_cast<int>(fu0) & 0xFF, v0 = static_cast<int>(fv0) & 0xFF;
    // The second texel lies on whichever side of the texel's centre the sample falls: below one
    // half it is the left or upper neighbour, otherwise the right or lower one.
    int u1 = (fu < 128 ? u0 - 1 : u0 + 1) & 0xFF;
    int v1 = (fv < 128 ? v0 - 1 : v0 + 1) & 0xFF;
    // Clamping keeps neighbours inside the primitive's own texture area, so nothing bleeds in from
    // adjacent images. With a texture window active it is skipped, and fetch folds the coordinates
    // instead.
    if (!g_sw.g_tw_mask_x && !g_sw.g_tw_mask_y) {
        u0 = std::clamp(u0, g_sw.g_uv_lim[0], g_sw.g_uv_lim[2]);
        u1 = std::clamp(u1, g_sw.g_uv_lim[0], g_sw.g_uv_lim[2]);
        v0 = std::clamp(v0, g_sw.g_uv_lim[1], g_sw.g_uv_lim[3]);
        v1 = std::clamp(v1, g_sw.g_uv_lim[1], g_sw.g_uv_lim[3]);
    }
    const uint16_t t00 = fetch(img, u0, v0, tex);
    // A transparent nearest texel keeps the pixel transparent whatever its neighbours hold. It
    // also guarantees a non-zero total below, since this texel's weight is at least 128 * 128.
    if (t00 == 0) return 0;
    const uint16_t texels[4] = {t00, fetch(img, u1, v0, tex), fetch(img, u0, v1, tex),
                                fetch(img, u1, v1, tex)};
    // The distance from the texel centre is the neighbour's share out of 256. For u = 10 plus
    // kOffset, fu is 124, so gu = 4 and hu = 252: column 10 gets 252 parts and column 9 gets 4.
    const int gu = std::min(std::abs(fu - 128), 128), gv = std::min(std::abs(fv - 128), 128);
    const int hu = 256 - gu, hv = 256 - gv;
    const int weights[4] = {hu * hv, gu * hv, hu * gv, gu * gv};
    int total = 0, mask_weight = 0, sum[3] = {0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        // Transparent neighbours drop out of the sums and of the divisor alike, so they do not
        // darken the edges of an image.
        const int w = texels[i] == 0 ? 0 : weights[i];
        total += w;
        if (texels[i] & 0x8000) mask_weight += w;
        for (int c = 0; c < 3; ++c)
            sum[c] += w * ((texels[i] >> (5 * c)) & 31);
    }
    uint16_t out = static_cast<uint16_t>((sum[0] / total) | ((sum[1] / total) << 5) |
                                         ((sum[2] / total) << 10));
    if (2 * mask_weight >= total) out |= 0x8000;
    return out;
}

// The 1x filter offset.
constexpr float kOffset = 0.484375f;

// One triangle edge in 32.32 fixed point. Adding just under one to the start makes the final shift
// round up, so x_at gives the first whole column at or right of the edge.
struct Edge {
    int y_upper;
    int64_t start;
    int64_t step;

    Edge(int ax, int ay, int bx, int by) : y_upper(ay) {
        start = (int64_t{ax} << 32) + 0xFFFFF800;
        const int64_t dx = int64_t{bx} - ax, dy = int64_t{by} - ay;
        step = 0;
        if (dy > 0) {
            // The step is rounded away from zero, and the 0x800 left out of start absorbs the
            // surplus. From (0,0) to (1,3) the step is 1431655766; three rows add up to 2 units
            // over one, yet x_at(3) is still 1.
            const int64_t bias = dx > 0 ? dy - 1 : (dx < 0 ? -(dy - 1) : 0);
            step = ((dx << 32) + bias) / dy;
        }
    }

    int x_at(int y) const { return static_cast<int>((start + step * (y - y_upper)) >> 32); }
};

template <typename Plot> void walk(const int xs[3], const int ys[3], Plot&& plot) {
    int order[3] = {0, 1, 2};
    std::stable_sort(order, order + 3, [&](int a, int b) { return ys[a] < ys[b]; });
    const int top = order[0], mid = order[1], bot = order[2];
    if (ys[bot] == ys[top]) return;
    const Edge long_edge(xs[top], ys[top], xs[bot], ys[bot]);
    const Edge upper_edge(xs[top], ys[top], xs[mid], ys[mid]);
    const Edge lower_edge(xs[mid], ys[mid], xs[bot], ys[bot]);
    // The bottom row is left out and, below, so is the right column, so triangles sharing an edge
    // do not draw it twice. The clip limits are inclusive, hence the + 1 on the exclusive x_end.
    const int y_begin = std::max({ys[top], g_sw.g_clip_y1, 0});
    const int y_end = std::min({ys[bot] - 1, g_sw.g_clip_y2, kVramHeight - 1});
    for (int y = y_begin; y <= y_end; ++y) {
        // With a flat top the upper edge is never chosen, as no row lies above ys[mid]. For (0,0),
        // (320,0), (320,10), row 0 runs from the long edge at 0 to the lower edge at 320 and plots
        // columns 0 to 319.
        const Edge& short_edge = y < ys[mid] ? upper_edge : lower_edge;
        const int x_long = long_edge.x_at(y), x_short = short_edge.x_at(y);
        const int x_begin = std::max({std::min(x_long, x_short), g_sw.g_clip_x1, 0});
        const int x_end = std::min({std::max(x_long, x_short), g_sw.g_clip_x2 + 1, kVramWidth});
        for (int x = x_begin; x < x_end; ++x)
            plot(x, y);
    }
}

// The floor of the exact affine attribute through the three vertex values at pixel (x, y), by
// integer arithmetic alone; vertex 0's value when the triangle has no area.
int exact_floor(const int xs[3], const int ys[3], const int a[3], int x, int y) {
    int64_t area =
        int64_t{xs[1] - xs[0]} * (ys[2] - ys[0]) - int64_t{xs[2] - xs[0]} * (ys[1] - ys[0]);
    if (area == 0) return a[0];
    const int64_t da1 = a[1] - a[0], da2 = a[2] - a[0];
    int64_t num = da1 * (ys[2] - ys[0]) - da2 * (ys[1] - ys[0]);
    num = num * (x - xs[0]) + (da2 * (xs[1] - xs[0]) - da1 * (xs[2] - xs[0])) * (y - ys[0]);
    // A positive divisor makes the remainder's sign follow num, so a negative remainder means the
    // division truncated upwards and needs one less. An attribute falling from 10 to 0 over 4
    // pixels is 7.5 at pixel 1: -40 / 16 gives -2, corrected to -3, so the result is 7.
    if (area < 0) {
        area = -area;
        num = -num;
    }
    const int64_t q = num / area;
    return a[0] + static_cast<int>(num % area < 0 ? q - 1 : q);
}

int clamp5(int a) {
    return std::clamp(a, 0, 31);
}

} // namespace

void flat_triangle(uint16_t* image, const int xs[3], const int ys[3], uint16_t colour) {
    walk(xs, ys, [&](int x, int y) { put_plain(image, x, y, colour); });
}

void gouraud_triangle(uint16_t* image, const int xs[3], const int ys[3], const uint16_t cs[3]) {
    int ch[3][3];
    // Stored by channel first, so that each ch[c] can be passed to exact_floor as one attribute's
    // three vertex values.
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            ch[c][i] = (cs[i] >> (5 * c)) & 31;
    walk(xs, ys, [&](int x, int y) {
        const int r = clamp5(exact_floor(xs, ys, ch[0], x, y));
        const int g = clamp5(exact_floor(xs, ys, ch[1], x, y));
        const int b = clamp5(exact_floor(xs, ys, ch[2], x, y));
        put_plain(image, x, y, static_cast<uint16_t>(r | (g << 5) | (b << 10)));
    });
}

void textured_triangle(uint16_t* image, const int xs[3], const int ys[3], const int us[3],
                       const int vs[3], const uint32_t* colours, const float* q, int clut_x,
                       int clut_y, int page, int raw) {
    if (int64_t{xs[1] - xs[0]} * (ys[2] - ys[0]) == int64_t{xs[2] - xs[0]} * (ys[1] - ys[0]))
        return;
    // Must run before walk: fetch_bilinear clamps to the limits this stores in g_uv_lim.
    if (g_sw.g_texture_filter) sw_triangle_uv_bounds(xs, ys, us, vs, q != nullptr, g_sw.g_uv_lim);
    const Tex tex{page, clut_x, clut_y};
    int ch[3][3] = {};
    float w[3], uw[3], vw[3];
    for (int i = 0; i < 3; ++i) {
        w[i] = q ? q[i] : 1.0f;
        // For perspective, u * w and w are interpolated linearly and divided per pixel. Between u
        // 0 with weight 1 and u 100 with weight 0.5, the midpoint is 25 / 0.75 = 33.3, not 50.
        uw[i] = static_cast<float>(us[i]) * w[i];
        vw[i] = static_cast<float>(vs[i]) * w[i];
        for (int c = 0; c < 3; ++c)
            ch[c][i] = colours ? static_cast<int>((colours[i] >> (8 * c + 3)) & 31) : 0;
    }
    // Fractions for the filter and perspective weights come from the rasteriser's own planes:
    // only the nearest texel and the colour are modelled exactly here.
    const SwPlane pu = sw_plane(xs, ys, us), pv = sw_plane(xs, ys, vs);
    const SwPlaneF pw = sw_plane_float(xs, ys, w), puw = sw_plane_float(xs, ys, uw),
                   pvw = sw_plane_float(xs, ys, vw);
    walk(xs, ys, [&](int x, int y) {
        int iu = exact_floor(xs, ys, us, x, y), iv = exact_floor(xs, ys, vs, x, y);
        float u = sw_plane_float_value(pu.at(x, y)), vv = sw_plane_float_value(pv.at(x, y));
        // A weight too close to zero to divide by leaves the affine coordinates from above in
        // place.
        if (q && pw.at(x, y) > 1e-12f) {
            u = puw.at(x, y) / pw.at(x, y);
            vv = pvw.at(x, y) / pw.at(x, y);
            iu = static_cast<int>(std::floor(u));
            iv = static_cast<int>(std::floor(vv));
        }
        int mr = g_sw.g_mod_r, mg = g_sw.g_mod_g, mb = g_sw.g_mod_b;
        if (colours) {
            mr = clamp5(exact_floor(xs, ys, ch[0], x, y));
            mg = clamp5(exact_floor(xs, ys, ch[1], x, y));
            mb = clamp5(exact_floor(xs, ys, ch[2], x, y));
        }
        const uint16_t texel = g_sw.g_texture_filter
                                   ? fetch_bilinear(image, u + kOffset, vv + kOffset, tex)
                                   : fetch(image, iu & 0xFF, iv & 0xFF, tex);
        put_textured(image, x, y, texel, mr, mg, mb, raw);
    });
}

void flat_rect(uint16_t* image, int x, int y, int w, int h, uint16_t colour) {
    for (int py = y; py < y + h; ++py)
        for (int px = x; px < x + w; ++px)
            put_plain(image, px, py, colour);
}

void textured_rect(uint16_t* image, int x, int y, int w, int h, int u, int v, int clut_x,
                   int clut_y, int page) {
    // The end coordinates passed are one past the last texel drawn, which is u + w - 1.
    if (g_sw.g_texture_filter) sw_rect_uv_bounds(u, v, u + w, v + h, g_sw.g_uv_lim);
    const Tex tex{page, clut_x, clut_y};
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const uint16_t texel = g_sw.g_texture_filter
                                       ? fetch_bilinear(image, static_cast<float>(u + j) + kOffset,
                                                        static_cast<float>(v + i) + kOffset, tex)
                                       : fetch(image, (u + j) & 0xFF, (v + i) & 0xFF, tex);
            put_textured(image, x + j, y + i, texel, g_sw.g_mod_r, g_sw.g_mod_g, g_sw.g_mod_b,
                         g_sw.g_raw_texture);
        }
}

void textured_rect_scaled(uint16_t* image, int x, int y, int w, int h, int u0, int v0, int u1,
                          int v1, int clut_x, int clut_y, int page) {
    if (g_sw.g_texture_filter) sw_rect_uv_bounds(u0, v0, u1, v1, g_sw.g_uv_lim);
    const Tex tex{page, clut_x, clut_y};
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            uint16_t texel;
            if (g_sw.g_texture_filter) {
                const float fu = static_cast<float>(u0) +
                                 static_cast<float>(j * (u1 - u0)) / static_cast<float>(w) +
                                 kOffset;
                const float fv = static_cast<float>(v0) +
                                 static_cast<float>(i * (v1 - v0)) / static_cast<float>(h) +
                                 kOffset;
                texel = fetch_bilinear(image, fu, fv, tex);
            } else {
                // Multiplying before dividing keeps the fraction: 32 texels over 64 pixels put j =
                // 5 at 160 / 64 = 2. The division truncates towards zero, so mirrored spans round
                // towards u0.
                texel = fetch(image, (u0 + (j * (u1 - u0)) / w) & 0xFF,
                              (v0 + (i * (v1 - v0)) / h) & 0xFF, tex);
            }
            put_textured(image, x + j, y + i, texel, g_sw.g_mod_r, g_sw.g_mod_g, g_sw.g_mod_b,
                         g_sw.g_raw_texture);
        }
}

// Ignores the clip area, mask bits and blending, and wraps instead of cutting off: 8 columns from
// 1020 fill 1020 to 1023 and then 0 to 3. The colour is stored unchanged, bit 15 included.
void fill_rect(uint16_t* image, int x, int y, int w, int h, uint16_t colour) {
    for (int i = 0; i < h; ++i)
        for (int k = 0; k < w; ++k)
            image[((y + i) & (kVramHeight - 1)) * kVramWidth + ((x + k) & (kVramWidth - 1))] =
                colour;
}

} // namespace swref
