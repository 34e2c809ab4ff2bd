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

bool inside(int x, int y) {
    return x >= 0 && y >= 0 && x < kVramWidth && y < kVramHeight && x >= g_clip_x1 &&
           x <= g_clip_x2 && y >= g_clip_y1 && y <= g_clip_y2;
}

void put_plain(uint16_t* img, int x, int y, uint16_t colour) {
    if (!inside(x, y)) return;
    uint16_t& p = img[y * kVramWidth + x];
    if (g_mask_check_bit && (p & 0x8000)) return;
    uint16_t f = colour & 0x7FFF;
    if (g_semi_trans_enabled) f = blend(p, f, g_semi_trans_mode);
    p = static_cast<uint16_t>(f | (g_mask_set_bit ? 0x8000 : 0));
}

void put_textured(uint16_t* img, int x, int y, uint16_t texel, int mr, int mg, int mb, int raw) {
    if (!inside(x, y) || texel == 0) return;
    uint16_t& p = img[y * kVramWidth + x];
    if (g_mask_check_bit && (p & 0x8000)) return;
    uint16_t f;
    if (raw) {
        f = texel & 0x7FFF;
    } else {
        const int r = std::min(31, ((texel & 31) * mr) >> 4);
        const int g = std::min(31, (((texel >> 5) & 31) * mg) >> 4);
        const int b = std::min(31, (((texel >> 10) & 31) * mb) >> 4);
        f = static_cast<uint16_t>(r | (g << 5) | (b << 10));
    }
    if ((texel & 0x8000) && g_semi_trans_enabled) f = blend(p, f, g_semi_trans_mode);
    p = static_cast<uint16_t>(f | (g_mask_set_bit ? 0x8000 : (texel & 0x8000)));
}

uint16_t at(const uint16_t* img, int x, int y) {
    return img[(y & (kVramHeight - 1)) * kVramWidth + (x & (kVramWidth - 1))];
}

uint16_t fetch(const uint16_t* img, int u, int v, const Tex& tex) {
    if (g_tw_mask_x || g_tw_mask_y) {
        u = (u & ~(g_tw_mask_x * 8)) | ((g_tw_off_x & g_tw_mask_x) * 8);
        v = (v & ~(g_tw_mask_y * 8)) | ((g_tw_off_y & g_tw_mask_y) * 8);
    }
    const int px = (tex.page & 15) * 64;
    const int row = ((tex.page & 0x10) ? 256 : 0) + v;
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
    int u1 = (fu < 128 ? u0 - 1 : u0 + 1) & 0xFF;
    int v1 = (fv < 128 ? v0 - 1 : v0 + 1) & 0xFF;
    if (!g_tw_mask_x && !g_tw_mask_y) {
        u0 = std::clamp(u0, g_uv_lim[0], g_uv_lim[2]);
        u1 = std::clamp(u1, g_uv_lim[0], g_uv_lim[2]);
        v0 = std::clamp(v0, g_uv_lim[1], g_uv_lim[3]);
        v1 = std::clamp(v1, g_uv_lim[1], g_uv_lim[3]);
    }
    const uint16_t t00 = fetch(img, u0, v0, tex);
    if (t00 == 0) return 0;
    const uint16_t texels[4] = {t00, fetch(img, u1, v0, tex), fetch(img, u0, v1, tex),
                                fetch(img, u1, v1, tex)};
    const int gu = std::min(std::abs(fu - 128), 128), gv = std::min(std::abs(fv - 128), 128);
    const int hu = 256 - gu, hv = 256 - gv;
    const int weights[4] = {hu * hv, gu * hv, hu * gv, gu * gv};
    int total = 0, mask_weight = 0, sum[3] = {0, 0, 0};
    for (int i = 0; i < 4; ++i) {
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

template <int N> struct Vertex {
    int x, y;
    float a[N];
};

template <int N> struct Edge {
    const Vertex<N>* upper;
    const Vertex<N>* lower;
    int64_t start;
    int64_t step;

    Edge(const Vertex<N>& a, const Vertex<N>& b) : upper(&a), lower(&b) {
        start = (int64_t{a.x} << 32) + 0xFFFFF800;
        const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
        step = 0;
        if (dy > 0) {
            const int64_t bias = dx > 0 ? dy - 1 : (dx < 0 ? -(dy - 1) : 0);
            step = ((dx << 32) + bias) / dy;
        }
    }

    int x_at(int y) const { return static_cast<int>((start + step * (y - upper->y)) >> 32); }

    template <bool Trunc> void attrs_at(int y, float* out) const {
        const int h = lower->y - upper->y;
        const float t = static_cast<float>(y - upper->y) / static_cast<float>(h != 0 ? h : 1);
        for (int i = 0; i < N; ++i) {
            const float d = t * (lower->a[i] - upper->a[i]);
            out[i] = upper->a[i] + (Trunc ? std::trunc(d) : d);
        }
    }
};

template <int N, bool Trunc, typename Plot> void walk(const Vertex<N> (&in)[3], Plot&& plot) {
    const Vertex<N>* v[3] = {&in[0], &in[1], &in[2]};
    if (v[1]->y < v[0]->y) std::swap(v[0], v[1]);
    if (v[2]->y < v[1]->y) std::swap(v[1], v[2]);
    if (v[1]->y < v[0]->y) std::swap(v[0], v[1]);
    const Vertex<N>& top = *v[0];
    const Vertex<N>& mid = *v[1];
    const Vertex<N>& bot = *v[2];
    if (bot.y == top.y) return;
    const Edge<N> long_edge(top, bot), upper_edge(top, mid), lower_edge(mid, bot);
    const int y_begin = std::max({top.y, g_clip_y1, 0});
    const int y_end = std::min({bot.y - 1, g_clip_y2, kVramHeight - 1});
    float a_long[N], a_short[N], a[N];
    for (int y = y_begin; y <= y_end; ++y) {
        const Edge<N>& short_edge = y < mid.y ? upper_edge : lower_edge;
        const int x_long = long_edge.x_at(y), x_short = short_edge.x_at(y);
        if (x_long == x_short) continue;
        long_edge.template attrs_at<Trunc>(y, a_long);
        short_edge.template attrs_at<Trunc>(y, a_short);
        const bool long_left = x_long < x_short;
        const int x_left = long_left ? x_long : x_short;
        const int x_right = long_left ? x_short : x_long;
        const float* a_left = long_left ? a_long : a_short;
        const float* a_right = long_left ? a_short : a_long;
        const int x_begin = std::max({x_left, g_clip_x1, 0});
        const int x_end = std::min({x_right, g_clip_x2 + 1, kVramWidth});
        const float span = static_cast<float>(x_right - x_left);
        for (int x = x_begin; x < x_end; ++x) {
            const float s = static_cast<float>(x - x_left) / span;
            for (int i = 0; i < N; ++i) {
                const float d = s * (a_right[i] - a_left[i]);
                a[i] = a_left[i] + (Trunc ? std::trunc(d) : d);
            }
            plot(x, y, a);
        }
    }
}

int clamp5(float a) {
    return std::clamp(static_cast<int>(a), 0, 31);
}

} // namespace

void flat_triangle(uint16_t* image, const int xs[3], const int ys[3], uint16_t colour) {
    const Vertex<1> v[3] = {{xs[0], ys[0], {0}}, {xs[1], ys[1], {0}}, {xs[2], ys[2], {0}}};
    walk<1, false>(v, [&](int x, int y, const float*) { put_plain(image, x, y, colour); });
}

void gouraud_triangle(uint16_t* image, const int xs[3], const int ys[3], const uint16_t cs[3]) {
    Vertex<3> v[3];
    for (int i = 0; i < 3; ++i) {
        v[i].x = xs[i];
        v[i].y = ys[i];
        for (int c = 0; c < 3; ++c)
            v[i].a[c] = static_cast<float>((cs[i] >> (5 * c)) & 31);
    }
    walk<3, true>(v, [&](int x, int y, const float* a) {
        put_plain(image, x, y,
                  static_cast<uint16_t>(clamp5(a[0]) | (clamp5(a[1]) << 5) | (clamp5(a[2]) << 10)));
    });
}

void textured_triangle(uint16_t* image, const int xs[3], const int ys[3], const int us[3],
                       const int vs[3], const uint32_t* colours, const float* q, int clut_x,
                       int clut_y, int page, int raw) {
    if (int64_t{xs[1] - xs[0]} * (ys[2] - ys[0]) == int64_t{xs[2] - xs[0]} * (ys[1] - ys[0]))
        return;
    if (g_texture_filter) sw_triangle_uv_bounds(xs, ys, us, vs, q != nullptr, g_uv_lim);
    const Tex tex{page, clut_x, clut_y};
    Vertex<8> v[3];
    for (int i = 0; i < 3; ++i) {
        const float w = q ? q[i] : 1.0f;
        const float u = static_cast<float>(us[i]), vv = static_cast<float>(vs[i]);
        v[i] = {xs[i], ys[i], {u, vv, w, u * w, vv * w, 0, 0, 0}};
        for (int c = 0; c < 3; ++c)
            v[i].a[5 + c] = colours ? static_cast<float>((colours[i] >> (8 * c + 3)) & 31) : 0.0f;
    }
    walk<8, false>(v, [&](int x, int y, const float* a) {
        float u = a[0], vv = a[1];
        if (q && a[2] > 1e-12f) {
            u = a[3] / a[2];
            vv = a[4] / a[2];
        }
        int mr = g_mod_r, mg = g_mod_g, mb = g_mod_b;
        if (colours) {
            mr = clamp5(a[5]);
            mg = clamp5(a[6]);
            mb = clamp5(a[7]);
        }
        const uint16_t texel =
            g_texture_filter
                ? fetch_bilinear(image, u + kOffset, vv + kOffset, tex)
                : fetch(image, static_cast<int>(u) & 0xFF, static_cast<int>(vv) & 0xFF, tex);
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
    if (g_texture_filter) sw_rect_uv_bounds(u, v, u + w, v + h, g_uv_lim);
    const Tex tex{page, clut_x, clut_y};
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const uint16_t texel = g_texture_filter
                                       ? fetch_bilinear(image, static_cast<float>(u + j) + kOffset,
                                                        static_cast<float>(v + i) + kOffset, tex)
                                       : fetch(image, (u + j) & 0xFF, (v + i) & 0xFF, tex);
            put_textured(image, x + j, y + i, texel, g_mod_r, g_mod_g, g_mod_b, g_raw_texture);
        }
}

void textured_rect_scaled(uint16_t* image, int x, int y, int w, int h, int u0, int v0, int u1,
                          int v1, int clut_x, int clut_y, int page) {
    if (g_texture_filter) sw_rect_uv_bounds(u0, v0, u1, v1, g_uv_lim);
    const Tex tex{page, clut_x, clut_y};
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            uint16_t texel;
            if (g_texture_filter) {
                const float fu = static_cast<float>(u0) +
                                 static_cast<float>(j * (u1 - u0)) / static_cast<float>(w) +
                                 kOffset;
                const float fv = static_cast<float>(v0) +
                                 static_cast<float>(i * (v1 - v0)) / static_cast<float>(h) +
                                 kOffset;
                texel = fetch_bilinear(image, fu, fv, tex);
            } else {
                texel = fetch(image, (u0 + (j * (u1 - u0)) / w) & 0xFF,
                              (v0 + (i * (v1 - v0)) / h) & 0xFF, tex);
            }
            put_textured(image, x + j, y + i, texel, g_mod_r, g_mod_g, g_mod_b, g_raw_texture);
        }
}

void fill_rect(uint16_t* image, int x, int y, int w, int h, uint16_t colour) {
    for (int i = 0; i < h; ++i)
        for (int k = 0; k < w; ++k)
            image[((y + i) & (kVramHeight - 1)) * kVramWidth + ((x + k) & (kVramWidth - 1))] =
                colour;
}

} // namespace swref
