// Primitives of the software rasteriser and the raster rules they share: fixed-point edge
// walking with the top-left fill convention, texture coordinates and Gouraud colours from each
// primitive's fixed-point plane equations at the pixel, texture addressing
// through the texture window and CLUTs, bilinear filtering, modulation, blending and mask bits.
// Each primitive walks spans already clipped to its target and picks a loop specialised for its
// texel depth, blend mode, mask test and modulation, so the per-pixel work carries no rule
// decisions; affine spans and rectangles address their texels four columns at a time, opaque
// 15-bit spans eight at a time with AVX2 gathers on hosts that have them, and 4-bit rectangle
// rows read a word of four CLUT indices at a time.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <immintrin.h>

#include "psx/geometry/ws_backdrop.h"
#include "psx/gpu/gpu_line.h"
#include "psx/gpu/gpu_vram.h"
#include "psx/gpu/gpu_vram_dirty.h"
#include "psx/gpu/sw_pixel.h"
#include "psx/gpu/sw_renderer.h"
#include "psx/gpu/sw_state.h"

using namespace swr;

namespace {

constexpr float kFilterOffsetUnscaled = 0.484375f;

uint16_t* row_of(const SwRasterTarget& t, int y) {
    return t.pixels + static_cast<size_t>(y) * t.width;
}

bool inside(const SwRasterTarget& t, int x, int y) {
    return x >= 0 && y >= 0 && x < t.width && y < t.height && x >= t.clip_x1 && x <= t.clip_x2 &&
           y >= t.clip_y1 && y <= t.clip_y2;
}

// Reports the 1x VRAM rows a primitive wrote at least one pixel of; whether its target is one to
// report is asked once.
struct DirtyRows {
    bool on;

    explicit DirtyRows(const SwRasterTarget& t)
        : on(t.pixels == g_sw.g_vram && g_vram_dirty.g_psx_vram_dirty_tracking) {}
    void mark(int y, bool wrote) const {
        if (on && wrote) gpu_vram_dirty_mark_row_impl(y);
    }
};

void mark_row_if_vram(const SwRasterTarget& t, int y, bool wrote) {
    DirtyRows(t).mark(y, wrote);
}

// One untextured pixel anywhere: kept inside the target and its clip.
void plot_plain(const SwRasterTarget& t, int x, int y, uint16_t colour) {
    if (!inside(t, x, y)) return;
    const MaskRules m = mask_rules();
    const bool wrote = with_semi(semi_mode(), [&](auto semi) {
        return put_plain_px<decltype(semi)::value>(row_of(t, y)[x], colour, m);
    });
    mark_row_if_vram(t, y, wrote);
}

// Columns [x_begin, x_end) of one row in one colour; returns whether any pixel was written.
template <int Semi>
bool plain_span(uint16_t* row, int x_begin, int x_end, uint16_t colour, MaskRules m) {
    if constexpr (Semi == kSemiOff) {
        if (m.check == 0) {
            fill_words(row + x_begin, x_end - x_begin,
                       static_cast<uint16_t>((colour & kColourBits) | m.set));
            return x_begin < x_end;
        }
    }
    bool wrote = false;
    for (int x = x_begin; x < x_end; ++x)
        wrote |= put_plain_px<Semi>(row[x], colour, m);
    return wrote;
}

uint16_t texel_fetch_bilinear(float u, float v, const TexLookup& tex) {
    const float fu0 = std::floor(u), fv0 = std::floor(v);
    const int fu = static_cast<int>(256.0f * (u - fu0));
    const int fv = static_cast<int>(256.0f * (v - fv0));
    int u0 = static_cast<int>(fu0) & kTexCoordMask, v0 = static_cast<int>(fv0) & kTexCoordMask;
    int u1 = (fu < 128 ? u0 - 1 : u0 + 1) & kTexCoordMask;
    int v1 = (fv < 128 ? v0 - 1 : v0 + 1) & kTexCoordMask;
    if (!g_sw.g_tw_mask_x && !g_sw.g_tw_mask_y) {
        u0 = std::clamp(u0, g_sw.g_uv_lim[0], g_sw.g_uv_lim[2]);
        u1 = std::clamp(u1, g_sw.g_uv_lim[0], g_sw.g_uv_lim[2]);
        v0 = std::clamp(v0, g_sw.g_uv_lim[1], g_sw.g_uv_lim[3]);
        v1 = std::clamp(v1, g_sw.g_uv_lim[1], g_sw.g_uv_lim[3]);
    }
    const uint16_t t00 = fetch_texel_any(tex, u0, v0);
    if (t00 == 0) return 0;
    const uint16_t texels[4] = {t00, fetch_texel_any(tex, u1, v0), fetch_texel_any(tex, u0, v1),
                                fetch_texel_any(tex, u1, v1)};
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

float filter_offset(int scale) {
    return scale > 0 ? 0.5f / static_cast<float>(scale) - 0.015625f : kFilterOffsetUnscaled;
}

void store_uv_axis(int lo, int hi, int32_t* out_lo, int32_t* out_hi) {
    if ((lo ^ hi) >= 256) {
        *out_lo = 0;
        *out_hi = 255;
    } else {
        *out_lo = lo & 0xFF;
        *out_hi = hi & 0xFF;
    }
}

// Texel range of one axis of a rectangle spanning texels a (first) to b (exclusive end).
void rect_uv_axis(int a, int b, int32_t* out_lo, int32_t* out_hi) {
    int lo = std::min(a, b), hi = std::max(a, b);
    if (b > a) {
        hi -= 1;
    } else if (b < a && lo + 1 < hi) {
        lo += 1;
    }
    store_uv_axis(lo, hi, out_lo, out_hi);
}

// One axis of a triangle's texel range: trims the far texel in the direction the coordinate
// grows, as the sampled span ends just short of it.
void tri_uv_axis(const int xs[3], const int ys[3], const int c[3], int64_t area, bool perspective,
                 int32_t* out_lo, int32_t* out_hi) {
    int lo = std::min({c[0], c[1], c[2]}), hi = std::max({c[0], c[1], c[2]});
    if (!perspective) {
        const int64_t nx = int64_t{c[0]} * (ys[1] - ys[2]) + int64_t{c[1]} * (ys[2] - ys[0]) +
                           int64_t{c[2]} * (ys[0] - ys[1]);
        const int64_t ny = int64_t{c[0]} * (xs[2] - xs[1]) + int64_t{c[1]} * (xs[0] - xs[2]) +
                           int64_t{c[2]} * (xs[1] - xs[0]);
        int64_t d = nx == 0 ? ny : (ny != 0 ? 0 : nx);
        if (area < 0) d = -d;
        if (area == 0) d = 0;
        if (d > 0 && hi > lo) hi -= 1;
        if (d < 0 && hi > lo) lo += 1;
    }
    store_uv_axis(lo, hi, out_lo, out_hi);
}

void sw_tri_uv_limits(const int xs[3], const int ys[3], const int us[3], const int vs[3]) {
    sw_triangle_uv_bounds(xs, ys, us, vs, g_sw.g_perspective_valid, g_sw.g_uv_lim);
}

// --- Targets -------------------------------------------------------------------------------

SwRasterTarget target_1x() {
    return {g_sw.g_vram,    kVramWidth,     kVramHeight,    1,
            g_sw.g_clip_x1, g_sw.g_clip_y1, g_sw.g_clip_x2, g_sw.g_clip_y2};
}

SwRasterTarget target_scaled() {
    const int s = g_sw.g_scale;
    return {g_sw.g_hr,
            g_sw.g_hr_w,
            g_sw.g_hr_h,
            s,
            s * g_sw.g_clip_x1,
            s * g_sw.g_clip_y1,
            s * g_sw.g_clip_x2 + s - 1,
            s * g_sw.g_clip_y2 + s - 1};
}

// A 16.16 position scaled by s and rounded half away from zero.
int scale_precise(int s, int32_t p) {
    const int64_t product = int64_t{s} * p;
    if (product >= 0) return static_cast<int>((product + 0x8000) >> 16);
    return -static_cast<int>((0x8000 - product) >> 16);
}

// The backdrop stretch of the wide target: the 4:3 view's columns spread about its centre so the
// game's background fills the whole wide width. Asked once per primitive, as the engine keeps
// statistics on the question.
bool wide_stretch_applies() {
    return g_ws_backdrop.process.g_ws_bd_stretch_on != 0 && g_sw.g_wide_w > 0 &&
           psx_ws_prim_in_backdrop() != 0 && g_sw.g_wide_w - 2 * g_sw.g_wide_off > 0;
}

int wide_stretch_x(int x) {
    const int view = g_sw.g_wide_w - 2 * g_sw.g_wide_off;
    const float m = static_cast<float>(g_sw.g_wide_cur_base) + static_cast<float>(view) * 0.5f;
    const float k = g_ws_backdrop.process.g_ws_bd_stretch_pct > 0
                        ? static_cast<float>(g_ws_backdrop.process.g_ws_bd_stretch_pct) / 100.0f
                        : static_cast<float>(g_sw.g_wide_w) / static_cast<float>(view);
    const float v = (static_cast<float>(x) - m) * k + m;
    return static_cast<int>(v + (v < 0.0f ? -0.5f : 0.5f));
}

// Calls draw(target, xs, ys) for the 1x image, the scaled copy and the current wide target, then
// drops the side-band data, which describes one triangle only.
template <typename Draw> void for_triangle_targets(const int xs[3], const int ys[3], Draw&& draw) {
    if (g_sw.g_vram != nullptr) draw(target_1x(), xs, ys);
    const int s = g_sw.g_scale;
    if (g_sw.g_hr != nullptr) {
        int sx[3], sy[3];
        for (int i = 0; i < 3; ++i) {
            sx[i] = g_sw.g_precise_valid ? scale_precise(s, g_sw.g_precise_x16[i]) : xs[i] * s;
            sy[i] = g_sw.g_precise_valid ? scale_precise(s, g_sw.g_precise_y16[i]) : ys[i] * s;
        }
        draw(target_scaled(), sx, sy);
    }
    if (g_sw.g_wide_cur != nullptr) {
        const int shift = wide_shift();
        const bool stretch = wide_stretch_applies() && !g_sw.g_precise_valid;
        int wx[3], wy[3];
        for (int i = 0; i < 3; ++i) {
            const int x = stretch ? wide_stretch_x(xs[i]) : xs[i];
            wx[i] = g_sw.g_precise_valid ? scale_precise(s, g_sw.g_precise_x16[i]) + s * shift
                                         : s * (x + shift);
            wy[i] = g_sw.g_precise_valid ? scale_precise(s, g_sw.g_precise_y16[i]) : s * ys[i];
        }
        draw(target_wide(), wx, wy);
    }
    g_sw.g_precise_valid = 0;
    g_sw.g_perspective_valid = 0;
}

// --- Edge walking --------------------------------------------------------------------------

struct TriVertex {
    int x, y;
};

// One edge in signed 32.32 fixed point: x is the ceiling of the edge position at each row, the
// slope's magnitude rounded up. Rows step the value by whole additions, which in integers keep
// it exactly the start plus the slope times the rows walked.
struct Edge {
    int y_upper;
    int64_t start;
    int64_t step;

    Edge(const TriVertex& a, const TriVertex& b) : y_upper(a.y) {
        start = (int64_t{a.x} << 32) + 0xFFFFF800;
        const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
        step = 0;
        if (dy > 0) {
            const int64_t bias = dx > 0 ? dy - 1 : (dx < 0 ? -(dy - 1) : 0);
            step = ((dx << 32) + bias) / dy;
        }
    }

    int64_t value_at(int y) const { return start + step * (y - y_upper); }
};

// Walks the triangle's spans under the top-left rule and calls span(y, x_begin, x_end) per row
// with the columns [x_begin, x_end) that lie inside the target and its clip. Always inlined, so
// that each raster keeps its per-primitive values in registers across its rows.
template <typename Span>
[[gnu::always_inline]] inline void walk_triangle(const SwRasterTarget& t, const int xs[3],
                                                 const int ys[3], Span&& span) {
    TriVertex v[3] = {{xs[0], ys[0]}, {xs[1], ys[1]}, {xs[2], ys[2]}};
    if (v[1].y < v[0].y) std::swap(v[0], v[1]);
    if (v[2].y < v[1].y) std::swap(v[1], v[2]);
    if (v[1].y < v[0].y) std::swap(v[0], v[1]);
    const TriVertex &top = v[0], &mid = v[1], &bot = v[2];
    if (bot.y == top.y) return;
    const Edge long_edge(top, bot), upper_edge(top, mid), lower_edge(mid, bot);
    const int y_begin = std::max({top.y, t.clip_y1, 0});
    const int y_end = std::min({bot.y - 1, t.clip_y2, t.height - 1});
    const int x_first = std::max(t.clip_x1, 0), x_last = std::min(t.clip_x2 + 1, t.width);
    constexpr int kWholeShift = 32;
    int64_t x_long = long_edge.value_at(y_begin);
    const Edge* short_edge = y_begin < mid.y ? &upper_edge : &lower_edge;
    int64_t x_short = short_edge->value_at(y_begin), short_step = short_edge->step;
    for (int y = y_begin; y <= y_end; ++y, x_long += long_edge.step, x_short += short_step) {
        if (y == mid.y) {
            x_short = lower_edge.value_at(y);
            short_step = lower_edge.step;
        }
        const int a = static_cast<int>(x_long >> kWholeShift);
        const int b = static_cast<int>(x_short >> kWholeShift);
        const int x_begin = std::max(std::min(a, b), x_first);
        const int x_end = std::min(std::max(a, b), x_last);
        if (x_begin < x_end) span(y, x_begin, x_end);
    }
}

int channel5(uint32_t bgr555, int c) {
    return static_cast<int>((bgr555 >> (5 * c)) & 31);
}

int clamp_channel(int a) {
    return std::clamp(a, 0, kChannelMax);
}

// A plane's value stepped along a span, one column at a time.
struct PlaneWalk {
    int64_t value = 0;
    int64_t dx = 0;

    PlaneWalk() = default;
    PlaneWalk(const SwPlane& p, int x, int y) : value(p.at(x, y)), dx(p.dx) {}
    int at_lane(int k) const { return sw_plane_floor(value + k * dx); }
    int next() {
        const int a = sw_plane_floor(value);
        value += dx;
        return a;
    }
    void advance(int n) { value += n * dx; }
};

// The three 5-bit channels' planes of a primitive's vertex colours.
struct ColourPlanes {
    SwPlane c[3];

    template <typename ChannelOf>
    ColourPlanes(const int xs[3], const int ys[3], ChannelOf&& channel_of) {
        for (int ch = 0; ch < 3; ++ch) {
            const int a[3] = {channel_of(0, ch), channel_of(1, ch), channel_of(2, ch)};
            c[ch] = sw_plane(xs, ys, a);
        }
    }
};

struct ColourWalk {
    PlaneWalk r, g, b;

    ColourWalk() = default;
    ColourWalk(const ColourPlanes& p, int x, int y)
        : r(p.c[0], x, y), g(p.c[1], x, y), b(p.c[2], x, y) {}
    Modulation lane(int k, bool raw) const {
        return {clamp_channel(r.at_lane(k)), clamp_channel(g.at_lane(k)),
                clamp_channel(b.at_lane(k)), raw};
    }
    void advance(int n) {
        r.advance(n);
        g.advance(n);
        b.advance(n);
    }
};

// --- Triangle rasters ----------------------------------------------------------------------

void raster_flat_triangle(const SwRasterTarget& t, const int xs[3], const int ys[3],
                          uint16_t colour) {
    const MaskRules m = mask_rules();
    with_semi(semi_mode(), [&](auto semi) {
        constexpr int kSemi = decltype(semi)::value;
        walk_triangle(t, xs, ys, [&](int y, int x_begin, int x_end) {
            mark_row_if_vram(t, y, plain_span<kSemi>(row_of(t, y), x_begin, x_end, colour, m));
        });
    });
}

// Each pixel's colour is the floor of its channels' planes at the pixel.
void raster_gouraud_triangle(const SwRasterTarget& t, const int xs[3], const int ys[3],
                             const uint16_t cs[3]) {
    const ColourPlanes planes(xs, ys, [&](int i, int ch) { return channel5(cs[i], ch); });
    const MaskRules m = mask_rules();
    with_semi(semi_mode(), [&](auto semi) {
        constexpr int kSemi = decltype(semi)::value;
        walk_triangle(t, xs, ys, [&](int y, int x_begin, int x_end) {
            uint16_t* row = row_of(t, y);
            PlaneWalk r(planes.c[0], x_begin, y), g(planes.c[1], x_begin, y),
                b(planes.c[2], x_begin, y);
            bool wrote = false;
            for (int x = x_begin; x < x_end; ++x) {
                const int cr = clamp_channel(r.next()), cg = clamp_channel(g.next()),
                          cb = clamp_channel(b.next());
                wrote |= put_plain_px<kSemi>(row[x],
                                             static_cast<uint16_t>(cr | (cg << 5) | (cb << 10)), m);
            }
            mark_row_if_vram(t, y, wrote);
        });
    });
}

// Channel c (0 red .. 2 blue) of a 24-bit 0xBBGGRR colour as a 5-bit value.
int colour5(uint32_t bgr888, int c) {
    return static_cast<int>((bgr888 >> (8 * c + 3)) & 31);
}

constexpr float kMinPerspectiveQ = 1e-12f;

struct TexturedTriangle {
    const int* us;
    const int* vs;
    const uint32_t* colours; // 24-bit vertex colours, or null for the modulation colour
    TexLookup tex;
    int raw;
};

// Calls fn with a modulation kind as a compile-time constant; only shaded primitives (Shaded)
// have the per-pixel kind.
template <bool Shaded, typename Fn> decltype(auto) with_mod_kind(int kind, Fn&& fn) {
    if constexpr (Shaded)
        if (kind == kModPerPixel) return fn(std::integral_constant<int, kModPerPixel>{});
    if (kind == kModTable) return fn(std::integral_constant<int, kModTable>{});
    return fn(std::integral_constant<int, kModRaw>{});
}

// The modulation kind of a textured primitive: shaded ones scale by their own colour per
// pixel unless raw.
int mod_kind(bool shaded, int raw, const Modulation& flat) {
    if (shaded) return raw ? kModRaw : kModPerPixel;
    return flat.raw ? kModRaw : kModTable;
}

// Four lanes of ints, for the span steps done four columns at once.
using Ints4 = int32_t __attribute__((vector_size(16)));
constexpr int kLanes = 4;

using UInts4 = uint32_t __attribute__((vector_size(16)));
using Longs2 = int64_t __attribute__((vector_size(16)));

// A plane's values at four neighbouring columns: the 32.32 values of two columns in each of two
// registers, so a step of four columns is two 64-bit additions and the floors are the values'
// high halves, read without any conversion.
struct PlaneLanes {
    Longs2 first, second; // columns 0 and 1, columns 2 and 3

    Ints4 floors() const {
        // The high halves of the four 64-bit values: 32-bit lanes 1 and 3 of each register.
        return __builtin_shufflevector(reinterpret_cast<Ints4>(first),
                                       reinterpret_cast<Ints4>(second), 1, 3, 5, 7);
    }
};

// A plane set up once per primitive for its spans' lanes, its value at (x, y) being
// origin + dx·x + dy·y (in wrapping 64-bit arithmetic, exact as the value itself is in range).
// Its values may be kept times 2^ScaleLog2: the floor of 2^s·a, less its low s bits, is 2^s
// times the floor of a.
template <int ScaleLog2 = 0> struct LanePlane {
    uint64_t origin, dx, dy;
    Longs2 first_offsets, second_offsets, step; // of the four columns, and per four columns

    explicit LanePlane(const SwPlane& p)
        : origin((static_cast<uint64_t>(p.at0) - static_cast<uint64_t>(p.dx) * p.x0 -
                  static_cast<uint64_t>(p.dy) * p.y0)
                 << ScaleLog2),
          dx(static_cast<uint64_t>(p.dx) << ScaleLog2),
          dy(static_cast<uint64_t>(p.dy) << ScaleLog2) {
        const auto lane = [this](int k) { return static_cast<int64_t>(dx * k); };
        first_offsets = Longs2{0, lane(1)};
        second_offsets = Longs2{lane(2), lane(3)};
        step = Longs2{} + lane(kLanes);
    }
    // The value at column 0 of row y.
    uint64_t row_value(int y) const { return origin + dy * static_cast<uint64_t>(y); }
    int64_t value_at(int x, int y) const {
        return static_cast<int64_t>(row_value(y) + dx * static_cast<uint64_t>(x));
    }
    PlaneLanes at(int x, int y) const {
        const int64_t value = value_at(x, y);
        return {first_offsets + value, second_offsets + value};
    }
    void advance(PlaneLanes& l) const {
        l.first += step;
        l.second += step;
    }
};

// A texel row's VRAM offset is its row times the VRAM width.
constexpr int kRowShift = 10;
static_assert(kVramWidth == 1 << kRowShift);

// A primitive's texels as its spans address them: texture coordinates u and v (any ints, wrapped
// to the page here; v given times the VRAM width) give the VRAM word base[word(u, v)] and the
// texel's bit place in it. Unless Wrapped, the page's columns and the CLUT's entries each lie
// inside one VRAM row, so their origins fold into the base pointers and a texel takes no
// wrapping per pixel.
template <int Depth, bool Wrapped> struct SpanTexels {
    const uint16_t* base; // the page's first row through the window (its first column unless
                          // Wrapped)
    const uint16_t* clut; // entry 0 of the CLUT unless Wrapped
    Ints4 and_u, and_row;
    int column0, clut_x, clut_mask;

    explicit SpanTexels(const TexLookup& l)
        : base(l.vram + static_cast<size_t>(l.page_y + l.or_v) * kVramWidth), clut(l.clut),
          and_u(Ints4{} + l.and_u), and_row(Ints4{} + (l.and_v << kRowShift)),
          column0(l.page_x + (l.or_u >> kTexelsPerWordLog2<Depth>)), clut_x(l.clut_x),
          clut_mask(l.clut_mask) {
        if constexpr (!Wrapped) {
            base += column0;
            clut += clut_x & clut_mask;
        }
    }

    UInts4 word(Ints4 u, Ints4 row) const {
        Ints4 column = (u & and_u) >> kTexelsPerWordLog2<Depth>;
        if constexpr (Wrapped) column = (column + column0) & kVramXMask;
        return reinterpret_cast<UInts4>((row & and_row) + column);
    }
    Ints4 shift(Ints4 u) const { return texel_shift<Depth>(u); }

    // One texel at column u of the texel row at `row` (v times the VRAM width).
    [[gnu::always_inline]] uint16_t texel_at(int u, int row) const {
        int column = (u & and_u[0]) >> kTexelsPerWordLog2<Depth>;
        if constexpr (Wrapped) column = (column + column0) & kVramXMask;
        return texel(static_cast<uint32_t>((row & and_row[0]) + column), texel_shift<Depth>(u));
    }

    [[gnu::always_inline]] uint16_t texel(uint32_t word, int shift) const {
        if constexpr (Depth == kTex15Bit) {
            return base[word];
        } else {
            const int index = (base[word] >> shift) & ((1 << kIndexBits<Depth>)-1);
            if constexpr (Wrapped) return clut[(clut_x + index) & clut_mask];
            return clut[index];
        }
    }
};

// Whether a primitive's page columns or CLUT entries may run past the end of a VRAM row.
template <int Depth> bool texels_wrap(const TexLookup& l) {
    constexpr int kLastTexel = kTexCoordMask;
    if (l.page_x + (kLastTexel >> kTexelsPerWordLog2<Depth>) > kVramXMask) return true;
    if constexpr (Depth == kTex15Bit) return false;
    return (l.clut_x & l.clut_mask) + (1 << kIndexBits<Depth>)-1 > l.clut_mask;
}

// Calls fn with the lookup's depth and whether its texels wrap, as compile-time constants.
template <typename Fn> decltype(auto) with_span_texels(const TexLookup& l, Fn&& fn) {
    return with_depth(l, [&](auto depth) {
        constexpr int kDepth = decltype(depth)::value;
        if (texels_wrap<kDepth>(l)) return fn(depth, std::true_type{});
        return fn(depth, std::false_type{});
    });
}

// Writes the first `lanes` of the four texels at u and row (v times the VRAM width) to pixels,
// each coloured by colour(texel, lane), and counts into `skipped` those not written (transparent
// or mask-protected), which costs nothing for the pixels that are.
template <int Semi, bool CheckMask, bool SetInColour, int Depth, bool Wrapped, typename Colour>
[[gnu::always_inline]] inline void
put_texels4(uint16_t* pixels, int lanes, const SpanTexels<Depth, Wrapped>& texels, Ints4 u,
            Ints4 row, Colour&& colour, MaskRules m, int& skipped) {
    // The words (and the bit places of CLUT indices) stay in memory: one store and four loads cost
    // fewer instructions than moving each lane out of its register.
    constexpr bool kShifts = Depth != kTex15Bit;
    uint32_t words[kLanes];
    int32_t shifts[kLanes] = {};
    const UInts4 word = texels.word(u, row);
    std::memcpy(words, &word, sizeof words);
    asm("" : "+m"(words));
    if constexpr (kShifts) {
        const Ints4 shift = texels.shift(u);
        std::memcpy(shifts, &shift, sizeof shifts);
        asm("" : "+m"(shifts));
    }
    const auto put = [&](int k) {
        if (!put_texel_px<Semi, CheckMask, SetInColour>(
                pixels[k], texels.texel(words[k], shifts[k]),
                [&](uint16_t tx) { return colour(tx, k); }, m)) [[unlikely]]
            ++skipped;
    };
#pragma GCC unroll 4
    for (int k = 0; k < kLanes; ++k)
        if (k < lanes) put(k);
}

// Calls group(x, lanes) for each group of four columns of [x_begin, x_end) in order (none when
// the range is empty or reversed, as a clipped-away rectangle's is), the last one short when the
// span is not a whole number of groups; whole groups get their own copy of the loop, so they test
// no lane count.
template <typename Group>
[[gnu::always_inline]] inline void for_lane_groups(int x_begin, int x_end, Group&& group) {
    if (x_end <= x_begin) return;
    const int whole_end = x_begin + ((x_end - x_begin) & -kLanes);
    for (int x = x_begin; x != whole_end; x += kLanes)
        group(x, kLanes);
    if (whole_end != x_end) group(whole_end, x_end - whole_end);
}

// A flat modulation's per-texel colours (with the mask-set bit), or none for raw texels.
template <int Kind> const uint16_t* flat_colours(const Modulation& flat, MaskRules m) {
    if constexpr (Kind == kModTable) return mod_lookup(flat, m.set);
    return nullptr;
}

// Whether the host runs AVX2: the runtime's processor record, filled at start-up, read per
// primitive.
bool host_has_avx2() {
    return __builtin_cpu_supports("avx2") != 0;
}

// An opaque 15-bit primitive's texels as eight columns at a time read them with AVX2: each
// lane's texel word and colour gathered at once. Lane offsets are in the order that puts the
// columns' floors in order after one shuffle: columns 0, 1, 4, 5 in the first register and 2, 3,
// 6, 7 in the second.
struct Texels8 {
    static constexpr int kColumns = 8;
    const uint16_t* base;   // as SpanTexels' base
    const uint16_t* lookup; // the modulation's colours with the mask-set bit, or null for raw
    int32_t and_u, and_row, set;
    int64_t u_offsets[kColumns], v_offsets[kColumns];
    int64_t u_step, v_step; // per eight columns

    template <int ScaleLog2>
    static void lane_offsets(const LanePlane<ScaleLog2>& p, int64_t out[kColumns]) {
        constexpr int kOrder[kColumns] = {0, 1, 4, 5, 2, 3, 6, 7};
        for (int i = 0; i < kColumns; ++i)
            out[i] = static_cast<int64_t>(p.dx * static_cast<uint64_t>(kOrder[i]));
    }
};

__attribute__((target("avx2"))) inline __m256i load_lanes(const int64_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The high halves of the 64-bit lanes of two registers, in the lanes' order (see Texels8).
__attribute__((target("avx2"))) inline __m256i high_halves(__m256i first, __m256i second) {
    constexpr int kHighHalves = 0xDD;
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(first), _mm256_castsi256_ps(second), kHighHalves));
}

// Writes the eight pixels of each of `groups` groups from pixels on, u and v being the planes'
// values at the first; returns whether any pixel was written. Gathers read a texel's and a
// colour's word with the word after it, so the primitive's texels must end short of VRAM's last
// word and the colour table has a word after its last entry.
__attribute__((target("avx2"))) bool put_texels8_avx2(uint16_t* pixels, int groups,
                                                      const Texels8& s, int64_t u, int64_t v) {
    constexpr int kWordScale = 2;
    const __m256i u_value = _mm256_set1_epi64x(u), v_value = _mm256_set1_epi64x(v);
    __m256i u_first = _mm256_add_epi64(u_value, load_lanes(s.u_offsets));
    __m256i u_second = _mm256_add_epi64(u_value, load_lanes(s.u_offsets + 4));
    __m256i v_first = _mm256_add_epi64(v_value, load_lanes(s.v_offsets));
    __m256i v_second = _mm256_add_epi64(v_value, load_lanes(s.v_offsets + 4));
    const __m256i u_step = _mm256_set1_epi64x(s.u_step), v_step = _mm256_set1_epi64x(s.v_step);
    const __m256i and_u = _mm256_set1_epi32(s.and_u), and_row = _mm256_set1_epi32(s.and_row);
    const __m256i low_word = _mm256_set1_epi32(0xFFFF), set = _mm256_set1_epi32(s.set);
    const __m256i zero = _mm256_setzero_si256();
    __m256i all_clear = _mm256_set1_epi32(-1);
    const int* const base = reinterpret_cast<const int*>(s.base);
    const int* const lookup = reinterpret_cast<const int*>(s.lookup);
    for (int g = 0; g < groups; ++g, pixels += Texels8::kColumns) {
        const __m256i word =
            _mm256_add_epi32(_mm256_and_si256(high_halves(u_first, u_second), and_u),
                             _mm256_and_si256(high_halves(v_first, v_second), and_row));
        const __m256i texel =
            _mm256_and_si256(_mm256_i32gather_epi32(base, word, kWordScale), low_word);
        const __m256i clear = _mm256_cmpeq_epi32(texel, zero);
        const __m256i colour =
            lookup != nullptr
                ? _mm256_and_si256(_mm256_i32gather_epi32(lookup, texel, kWordScale), low_word)
                : _mm256_or_si256(texel, set);
        const __m128i colours =
            _mm_packus_epi32(_mm256_castsi256_si128(colour), _mm256_extracti128_si256(colour, 1));
        const __m128i keep =
            _mm_packs_epi32(_mm256_castsi256_si128(clear), _mm256_extracti128_si256(clear, 1));
        __m128i* const out = reinterpret_cast<__m128i*>(pixels);
        _mm_storeu_si128(out, _mm_blendv_epi8(colours, _mm_loadu_si128(out), keep));
        all_clear = _mm256_and_si256(all_clear, clear);
        u_first = _mm256_add_epi64(u_first, u_step);
        u_second = _mm256_add_epi64(u_second, u_step);
        v_first = _mm256_add_epi64(v_first, v_step);
        v_second = _mm256_add_epi64(v_second, v_step);
    }
    return _mm256_movemask_epi8(all_clear) != -1;
}

// Whether an opaque 15-bit primitive that tests no mask bit may take the eight-column loop: on an
// AVX2 host, with its texels short of VRAM's last word, and drawing none of its own texels (as a
// pixel must see the texels the ones before it wrote).
bool takes_texels8(const SwRasterTarget& t, const int xs[3], const int ys[3], const TexLookup& tex,
                   const SpanTexels<kTex15Bit, false>& texels) {
    if (!host_has_avx2()) return false;
    const int and_row = tex.and_v << kRowShift;
    if ((texels.base - tex.vram) + and_row + tex.and_u + 1 >= kVramPixels) return false;
    if (t.pixels != tex.vram) return true;
    constexpr int kPageSide = 256;
    const int x0 = std::min({xs[0], xs[1], xs[2]}), x1 = std::max({xs[0], xs[1], xs[2]});
    const int y0 = std::min({ys[0], ys[1], ys[2]}), y1 = std::max({ys[0], ys[1], ys[2]});
    return x1 < tex.page_x || tex.page_x + kPageSide <= x0 || y1 < tex.page_y ||
           tex.page_y + kPageSide <= y0;
}

// Affine, unfiltered spans: the texel's depth, the blend mode and the modulation are fixed for
// the whole primitive. Each pixel's u, v and, when shaded per pixel, 5-bit colour are the floors
// of their planes at the pixel, stepped four columns at a time.
template <int Depth, bool Wrapped, int Semi, bool CheckMask, int Kind>
void raster_textured_affine(const SwRasterTarget& t, const int xs[3], const int ys[3],
                            const TexturedTriangle& tri, const Modulation& flat) {
    const LanePlane<> pu(sw_plane(xs, ys, tri.us));
    const LanePlane<kRowShift> pv(sw_plane(xs, ys, tri.vs));
    const auto shade = [&](int i, int ch) {
        return Kind == kModPerPixel ? colour5(tri.colours[i], ch) : 0;
    };
    const ColourPlanes colours(xs, ys, shade);
    const MaskRules m = mask_rules();
    const uint16_t* const lookup = flat_colours<Kind>(flat, m);
    const SpanTexels<Depth, Wrapped> texels(tri.tex);
    const DirtyRows dirty(t);
    constexpr bool kMay8 =
        Depth == kTex15Bit && !Wrapped && Semi == kSemiOff && !CheckMask && Kind != kModPerPixel;
    Texels8 texels8{};
    bool by8 = false;
    if constexpr (kMay8) {
        by8 = takes_texels8(t, xs, ys, tri.tex, texels);
        if (by8) {
            texels8.base = texels.base;
            texels8.lookup = lookup;
            texels8.and_u = tri.tex.and_u;
            texels8.and_row = tri.tex.and_v << kRowShift;
            texels8.set = m.set;
            Texels8::lane_offsets(pu, texels8.u_offsets);
            Texels8::lane_offsets(pv, texels8.v_offsets);
            texels8.u_step = static_cast<int64_t>(pu.dx * Texels8::kColumns);
            texels8.v_step = static_cast<int64_t>(pv.dx * Texels8::kColumns);
        }
    }
    walk_triangle(t, xs, ys, [&](int y, int x_begin, int x_end) {
        uint16_t* row = row_of(t, y);
        // Whole groups of eight columns first when they may, the rest four at a time.
        int x_rest = x_begin;
        bool wrote8 = false;
        if constexpr (kMay8) {
            const int groups = (x_end - x_begin) / Texels8::kColumns;
            if (by8 && groups > 0) {
                wrote8 = put_texels8_avx2(row + x_begin, groups, texels8, pu.value_at(x_begin, y),
                                          pv.value_at(x_begin, y));
                x_rest += groups * Texels8::kColumns;
            }
        }
        PlaneLanes u = pu.at(x_rest, y), v = pv.at(x_rest, y);
        ColourWalk c;
        if constexpr (Kind == kModPerPixel) c = ColourWalk(colours, x_rest, y);
        int skipped = 0;
        for_lane_groups(
            x_rest, x_end, [&](int x0, int lanes) __attribute__((always_inline)) {
                put_texels4<Semi, CheckMask, Kind == kModTable>(
                    row + x0, lanes, texels, u.floors(), v.floors(),
                    [&c, lookup](uint16_t tx, int k) -> uint16_t {
                        if constexpr (Kind == kModTable) return lookup[tx];
                        if constexpr (Kind == kModPerPixel)
                            return modulate_keeping_mask(tx, c.lane(k, false));
                        return tx;
                    },
                    m, skipped);
                pu.advance(u);
                pv.advance(v);
                if constexpr (Kind == kModPerPixel) c.advance(kLanes);
            });
        dirty.mark(y, wrote8 || skipped < x_end - x_rest);
    });
}

// Perspective-correct or filtered spans: the blend mode is fixed, the rest looked at per pixel.
// Without perspective u and v are their fixed-point planes at the pixel, fraction kept for the
// filter; with it q, u·q and v·q are single-precision planes.
template <int Semi>
void raster_textured_general(const SwRasterTarget& t, const int xs[3], const int ys[3],
                             const TexturedTriangle& tri, const Modulation& flat) {
    const bool perspective = g_sw.g_perspective_valid != 0;
    const SwPlane pu = sw_plane(xs, ys, tri.us), pv = sw_plane(xs, ys, tri.vs);
    float q[3], uq[3], vq[3];
    for (int i = 0; i < 3; ++i) {
        q[i] = perspective ? g_sw.g_perspective_q[i] : 1.0f;
        uq[i] = static_cast<float>(tri.us[i]) * q[i];
        vq[i] = static_cast<float>(tri.vs[i]) * q[i];
    }
    const SwPlaneF pq = sw_plane_float(xs, ys, q), puq = sw_plane_float(xs, ys, uq),
                   pvq = sw_plane_float(xs, ys, vq);
    const bool shaded = tri.colours != nullptr;
    const ColourPlanes colours(
        xs, ys, [&](int i, int ch) { return shaded ? colour5(tri.colours[i], ch) : 0; });
    const bool filtered = g_sw.g_texture_filter != 0;
    const float offset = filter_offset(t.scale);
    const MaskRules m = mask_rules();
    const TexLookup& tex = tri.tex;
    walk_triangle(t, xs, ys, [&](int y, int x_begin, int x_end) {
        uint16_t* row = row_of(t, y);
        ColourWalk c(colours, x_begin, y);
        bool wrote = false;
        for (int x = x_begin; x < x_end; ++x) {
            float u = sw_plane_float_value(pu.at(x, y)), vv = sw_plane_float_value(pv.at(x, y));
            if (perspective) {
                const float qq = pq.at(x, y);
                if (qq > kMinPerspectiveQ) {
                    u = puq.at(x, y) / qq;
                    vv = pvq.at(x, y) / qq;
                }
            }
            const uint16_t texel = filtered ? texel_fetch_bilinear(u + offset, vv + offset, tex)
                                            : fetch_texel_any(tex, static_cast<int>(std::floor(u)),
                                                              static_cast<int>(std::floor(vv)));
            const Modulation mod = shaded ? c.lane(0, tri.raw != 0) : flat;
            c.advance(1);
            wrote |= put_texel_px<Semi>(
                row[x], texel, [&](uint16_t tx) { return modulate_keeping_mask(tx, mod); }, m);
        }
        mark_row_if_vram(t, y, wrote);
    });
}

void raster_textured_common(const SwRasterTarget& t, const int xs[3], const int ys[3],
                            const TexturedTriangle& tri) {
    const Modulation flat = modulation(g_sw.g_mod_r, g_sw.g_mod_g, g_sw.g_mod_b, tri.raw);
    if (g_sw.g_perspective_valid || g_sw.g_texture_filter) {
        with_semi(semi_mode(), [&](auto semi) {
            raster_textured_general<decltype(semi)::value>(t, xs, ys, tri, flat);
        });
        return;
    }
    with_semi(semi_mode(), [&](auto semi) {
        constexpr int kSemi = decltype(semi)::value;
        with_mask_test<kSemi>(mask_rules(), [&](auto check) {
            with_span_texels(tri.tex, [&](auto depth, auto wrapped) {
                with_mod_kind<true>(
                    mod_kind(tri.colours != nullptr, tri.raw, flat), [&](auto kind) {
                        raster_textured_affine<decltype(depth)::value, decltype(wrapped)::value,
                                               kSemi, decltype(check)::value,
                                               decltype(kind)::value>(t, xs, ys, tri, flat);
                    });
            });
        });
    });
}

void draw_textured_kind(const int xs[3], const int ys[3], const TexturedTriangle& tri) {
    const bool no_area =
        int64_t{xs[1] - xs[0]} * (ys[2] - ys[0]) == int64_t{xs[2] - xs[0]} * (ys[1] - ys[0]);
    if (no_area) {
        g_sw.g_precise_valid = 0;
        g_sw.g_perspective_valid = 0;
        return;
    }
    if (g_sw.g_texture_filter) sw_tri_uv_limits(xs, ys, tri.us, tri.vs);
    for_triangle_targets(xs, ys, [&](const SwRasterTarget& t, const int* tx, const int* ty) {
        raster_textured_common(t, tx, ty, tri);
    });
}

// --- Rectangle rasters ---------------------------------------------------------------------

struct Range {
    int begin, end; // [begin, end)
};

Range clip_columns(const SwRasterTarget& t, int x, int w) {
    return {std::max({x, t.clip_x1, 0}), std::min({x + w, t.clip_x2 + 1, t.width})};
}

Range clip_rows(const SwRasterTarget& t, int y, int h) {
    return {std::max({y, t.clip_y1, 0}), std::min({y + h, t.clip_y2 + 1, t.height})};
}

void raster_flat_rect(const SwRasterTarget& t, int x, int y, int w, int h, uint16_t colour) {
    const Range rows = clip_rows(t, y, h), cols = clip_columns(t, x, w);
    if (cols.begin >= cols.end) return;
    const MaskRules m = mask_rules();
    with_semi(semi_mode(), [&](auto semi) {
        for (int py = rows.begin; py < rows.end; ++py)
            mark_row_if_vram(
                t, py,
                plain_span<decltype(semi)::value>(row_of(t, py), cols.begin, cols.end, colour, m));
    });
}

// Texture coordinates of a rectangle's pixel (j, i) from its corner: either a texel per S x S
// block from (u, v), or a stretch of the texels [u0, u1) x [v0, v1) over the w x h pixels.
struct RectMapping {
    bool stretched;
    int s;
    int u0, v0, u1, v1, w, h;

    // A stretch's texel column at pixel column j (blocks step theirs along the row).
    int stretched_u_at(int j) const { return u0 + (j * (u1 - u0)) / w; }
    int v_at(int i) const { return stretched ? v0 + (i * (v1 - v0)) / h : v0 + i / s; }
    float fu_at(int j, float offset) const {
        if (stretched)
            return static_cast<float>(u0) +
                   static_cast<float>(j * (u1 - u0)) / static_cast<float>(w) + offset;
        return static_cast<float>(u0) + static_cast<float>(j) / s + offset;
    }
    float fv_at(int i, float offset) const {
        if (stretched)
            return static_cast<float>(v0) +
                   static_cast<float>(i * (v1 - v0)) / static_cast<float>(h) + offset;
        return static_cast<float>(v0) + static_cast<float>(i) / s + offset;
    }
};

// How an unfiltered rectangle walks its texels: one per pixel, one per S x S block, or a stretch.
enum RectWalk { kWalkPerPixel, kWalkBlocks, kWalkStretch };

// Calls fn with a walk as a compile-time constant.
template <typename Fn> decltype(auto) with_rect_walk(int walk, Fn&& fn) {
    if (walk == kWalkPerPixel) return fn(std::integral_constant<int, kWalkPerPixel>{});
    if (walk == kWalkBlocks) return fn(std::integral_constant<int, kWalkBlocks>{});
    return fn(std::integral_constant<int, kWalkStretch>{});
}

// Whether a rectangle's rows may read their texel words several columns at a time (4-bit ones a
// word of four CLUT indices, or two neighbouring words; 15-bit ones a run of eight texels): only
// with no window on u, where neighbouring columns read neighbouring texels, and when none of the
// pixels it writes is a texel word or a CLUT entry it reads, as each pixel must see the words the
// ones before it wrote. Only for texels that do not wrap (each page row and the CLUT lie in one
// VRAM row).
template <int Depth>
bool rows_read_by_words(const SwRasterTarget& t, const TexLookup& tex, Range rows, Range cols) {
    if (tex.and_u != kTexCoordMask) return false;
    if (t.pixels != tex.vram) return true;
    constexpr int kPageRows = 256, kPageWords = 256 >> kTexelsPerWordLog2<Depth>;
    constexpr int kClutEntries = 1 << kIndexBits<Depth>;
    const auto meets = [&](int y0, int y1, int x0, int x1) {
        return rows.begin < y1 && y0 < rows.end && cols.begin < x1 && x0 < cols.end;
    };
    if (meets(tex.page_y, tex.page_y + kPageRows, tex.page_x, tex.page_x + kPageWords))
        return false;
    if (Depth == kTex15Bit || tex.clut == g_sw.g_clut_cache.entries) return true;
    const int clut_row = static_cast<int>((tex.clut - tex.vram) / kVramWidth);
    const int clut_column = tex.clut_x & tex.clut_mask;
    return !meets(clut_row, clut_row + 1, clut_column, clut_column + kClutEntries);
}

// Opaque raw 15-bit texels eight at a time from a run of n (a multiple of eight) that lies in one
// page row: a texel word of 0 keeps its pixel, any other is written with the mask-set bit `set`.
// Returns whether any pixel was written.
bool put_raw_texels8(uint16_t* pixels, const uint16_t* texels, int n, uint16_t set) {
    Words8 written{};
    for (int i = 0; i < n; i += kWords8) {
        Words8 texel, old;
        std::memcpy(&texel, texels + i, sizeof texel);
        std::memcpy(&old, pixels + i, sizeof old);
        const Words8 keep = reinterpret_cast<Words8>(texel == 0);
        const Words8 out = ((texel | set) & ~keep) | (old & keep);
        std::memcpy(pixels + i, &out, sizeof out);
        written |= ~keep;
    }
    uint64_t halves[2];
    std::memcpy(halves, &written, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// A 4-bit rectangle's texels as its packed rows read them: each row's words from `base` plus its
// texel row times the VRAM width (through the window's row mask), the first group's from word
// `word` at bit place `shift`.
struct PackedRows {
    const uint16_t* base;
    const uint16_t* clut;
    int and_row;
    int word, shift;
    bool entry0_clear; // a group of four zero indices is then transparent
};

// The rows of a 4-bit rectangle whose groups of four columns read their CLUT indices from one
// word (Aligned, at bit place 0) or two neighbouring ones; a group whose indices are all 0 writes
// nothing when entry 0 is transparent.
template <int Semi, bool CheckMask, bool SetInColour, bool Aligned, typename Colour>
void raster_packed_4bit_rows(const SwRasterTarget& t, Range rows, Range cols, int v_first,
                             const PackedRows& texels, Colour&& colour, MaskRules m,
                             const DirtyRows& dirty) {
    constexpr int kDepth = kTex4Bit;
    constexpr int kWordMask = kTexCoordMask >> kTexelsPerWordLog2<kDepth>;
    constexpr int kIndexMask = (1 << kIndexBits<kDepth>)-1;
    constexpr int kWordBits = 16;
    // Whole groups of four end at the same column on every row; the rest is one short group.
    const int whole = (cols.end - cols.begin) & -kLanes, rest = cols.end - cols.begin - whole;
    uint16_t* row = row_of(t, rows.begin) + cols.begin;
    int tv = v_first;
    for (int py = rows.begin; py < rows.end; ++py, ++tv, row += t.width) {
        const uint16_t* words = texels.base + ((tv << kRowShift) & texels.and_row);
        int word = texels.word;
        bool wrote = false;
        const auto group = [&](uint16_t * pixels, int lanes) __attribute__((always_inline)) {
            uint32_t indices = words[word];
            if constexpr (!Aligned)
                indices = (indices | uint32_t{words[(word + 1) & kWordMask]} << kWordBits) >>
                          texels.shift;
            word = (word + 1) & kWordMask;
            const uint32_t lane_bits = (1u << (kIndexBits<kDepth> * lanes)) - 1;
            if (texels.entry0_clear && (indices & lane_bits) == 0) return;
#pragma GCC unroll 4
            for (int k = 0; k < kLanes; ++k)
                if (k < lanes &&
                    put_texel_px<Semi, CheckMask, SetInColour>(
                        pixels[k], texels.clut[(indices >> (kIndexBits<kDepth> * k)) & kIndexMask],
                        colour, m))
                    wrote = true;
        };
        uint16_t* pixels = row;
        for (uint16_t* const whole_end = row + whole; pixels != whole_end; pixels += kLanes)
            group(pixels, kLanes);
        if (rest != 0) group(pixels, rest);
        dirty.mark(py, wrote);
    }
}

// An unfiltered rectangle: the texel's depth, the blend mode, the modulation and the walk are
// fixed for the whole rectangle.
template <int Depth, bool Wrapped, int Semi, bool CheckMask, int Kind, int Walk>
void raster_textured_rect_unfiltered(const SwRasterTarget& t, int x, int y, int w, int h,
                                     const RectMapping& map, const TexLookup& tex,
                                     const Modulation& flat) {
    const int s = t.scale;
    const MaskRules m = mask_rules();
    const uint16_t* const lookup = flat_colours<Kind>(flat, m);
    const auto colour = [lookup](uint16_t tx) -> uint16_t {
        if constexpr (Kind == kModTable) return lookup[tx];
        return tx;
    };
    constexpr bool kSetInColour = Kind == kModTable;
    const SpanTexels<Depth, Wrapped> texels(tex);
    const DirtyRows dirty(t);
    const Range rows = clip_rows(t, y, h), cols = clip_columns(t, x, w);
    if (rows.begin >= rows.end || cols.begin >= cols.end) return;
    const int j0 = cols.begin - x;
    if constexpr (Walk == kWalkPerPixel && Depth == kTex4Bit && !Wrapped) {
        if (rows_read_by_words<Depth>(t, tex, rows, cols)) {
            const int u_first = map.u0 + j0;
            const PackedRows packed{texels.base,
                                    texels.clut,
                                    tex.and_v << kRowShift,
                                    (u_first & kTexCoordMask) >> kTexelsPerWordLog2<Depth>,
                                    texel_shift<Depth>(u_first),
                                    texels.clut[0] == 0};
            const int v_first = map.v0 + (rows.begin - y);
            if (packed.shift == 0)
                raster_packed_4bit_rows<Semi, CheckMask, kSetInColour, true>(
                    t, rows, cols, v_first, packed, colour, m, dirty);
            else
                raster_packed_4bit_rows<Semi, CheckMask, kSetInColour, false>(
                    t, rows, cols, v_first, packed, colour, m, dirty);
            return;
        }
    }
    // Opaque raw 15-bit rows copy their texels eight at a time up to where the page row wraps.
    constexpr bool kMayRun = Walk == kWalkPerPixel && Depth == kTex15Bit && !Wrapped &&
                             Semi == kSemiOff && !CheckMask && Kind == kModRaw;
    bool runs = false;
    if constexpr (kMayRun) runs = rows_read_by_words<Depth>(t, tex, rows, cols);
    for (int py = rows.begin; py < rows.end; ++py) {
        // One texel per pixel: row i reads texel row v0 + i.
        const int tv = Walk == kWalkPerPixel ? map.v0 + (py - y) : map.v_at(py - y);
        uint16_t* row = row_of(t, py);
        bool wrote = false;
        if constexpr (Walk == kWalkPerPixel) {
            int px_rest = cols.begin;
            if constexpr (kMayRun) {
                if (runs) {
                    constexpr int kPageTexels = kTexCoordMask + 1;
                    const int u_first = (map.u0 + j0) & kTexCoordMask;
                    const int run =
                        std::min(cols.end - cols.begin, kPageTexels - u_first) & -kWords8;
                    wrote = put_raw_texels8(
                        row + cols.begin,
                        texels.base + ((tv << kRowShift) & (tex.and_v << kRowShift)) + u_first, run,
                        m.set);
                    px_rest += run;
                }
            }
            // Four columns at a time: texel column u0 + j for pixel column j.
            const Ints4 texel_row = Ints4{} + tv * kVramWidth;
            Ints4 u = Ints4{0, 1, 2, 3} + (map.u0 + (px_rest - x));
            int skipped = 0;
            for_lane_groups(
                px_rest, cols.end, [&](int px, int lanes) __attribute__((always_inline)) {
                    put_texels4<Semi, CheckMask, kSetInColour>(
                        row + px, lanes, texels, u, texel_row,
                        [&](uint16_t tx, int) { return colour(tx); }, m, skipped);
                    u += kLanes;
                });
            wrote = wrote || skipped < cols.end - px_rest;
        } else {
            // Blocks: texel column j / s and the pixel's place in its block, stepped along the row.
            const int texel_row = tv * kVramWidth;
            int texel_col = j0 / s, in_block = j0 % s;
            for (int px = cols.begin; px < cols.end; ++px) {
                int tu;
                if constexpr (Walk == kWalkStretch) {
                    tu = map.stretched_u_at(px - x);
                } else {
                    tu = map.u0 + texel_col;
                    if (++in_block == s) {
                        in_block = 0;
                        ++texel_col;
                    }
                }
                wrote |= put_texel_px<Semi, CheckMask, kSetInColour>(
                    row[px], texels.texel_at(tu, texel_row), colour, m);
            }
        }
        dirty.mark(py, wrote);
    }
}

// A filtered rectangle: the blend mode is fixed, the rest looked at per pixel.
template <int Semi>
void raster_textured_rect_filtered(const SwRasterTarget& t, int x, int y, int w, int h,
                                   const RectMapping& map, const TexLookup& tex,
                                   const Modulation& mod) {
    const float offset = filter_offset(t.scale);
    const MaskRules m = mask_rules();
    const Range rows = clip_rows(t, y, h), cols = clip_columns(t, x, w);
    for (int py = rows.begin; py < rows.end; ++py) {
        const int i = py - y;
        uint16_t* row = row_of(t, py);
        bool wrote = false;
        for (int px = cols.begin; px < cols.end; ++px) {
            const uint16_t texel =
                texel_fetch_bilinear(map.fu_at(px - x, offset), map.fv_at(i, offset), tex);
            wrote |= put_texel_px<Semi>(
                row[px], texel, [&](uint16_t tx) { return modulate_keeping_mask(tx, mod); }, m);
        }
        mark_row_if_vram(t, py, wrote);
    }
}

void raster_textured_rect_mapped(const SwRasterTarget& t, int x, int y, int w, int h,
                                 const RectMapping& map, const TexLookup& tex) {
    if (w <= 0 || h <= 0) return;
    const Modulation flat =
        modulation(g_sw.g_mod_r, g_sw.g_mod_g, g_sw.g_mod_b, g_sw.g_raw_texture);
    if (g_sw.g_texture_filter) {
        with_semi(semi_mode(), [&](auto semi) {
            raster_textured_rect_filtered<decltype(semi)::value>(t, x, y, w, h, map, tex, flat);
        });
        return;
    }
    const int walk = map.stretched ? kWalkStretch : (map.s == 1 ? kWalkPerPixel : kWalkBlocks);
    with_semi(semi_mode(), [&](auto semi) {
        constexpr int kSemi = decltype(semi)::value;
        with_mask_test<kSemi>(mask_rules(), [&](auto check) {
            with_span_texels(tex, [&](auto depth, auto wrapped) {
                with_mod_kind<false>(mod_kind(false, g_sw.g_raw_texture, flat), [&](auto kind) {
                    with_rect_walk(walk, [&](auto walk_kind) {
                        raster_textured_rect_unfiltered<
                            decltype(depth)::value, decltype(wrapped)::value, kSemi,
                            decltype(check)::value, decltype(kind)::value,
                            decltype(walk_kind)::value>(t, x, y, w, h, map, tex, flat);
                    });
                });
            });
        });
    });
}

void raster_textured_rect(const SwRasterTarget& t, int x, int y, int w, int h, int u, int v,
                          const TexLookup& tex) {
    raster_textured_rect_mapped(t, x, y, w, h, {false, t.scale, u, v, 0, 0, w, h}, tex);
}

void raster_textured_rect_scaled(const SwRasterTarget& t, int x, int y, int w, int h, int u0,
                                 int v0, int u1, int v1, const TexLookup& tex) {
    raster_textured_rect_mapped(t, x, y, w, h, {true, t.scale, u0, v0, u1, v1, w, h}, tex);
}

// --- Lines ---------------------------------------------------------------------------------

// A line point in the scaled copy: an S x S block, each pixel kept inside the copy and its clip.
void hr_put_block_opaque(int x, int y, uint16_t colour) {
    const SwRasterTarget t = target_scaled();
    const int s = t.scale;
    for (int r = 0; r < s; ++r)
        for (int m = 0; m < s; ++m) {
            const int px = x * s + m, py = y * s + r;
            plot_plain(t, px, py, colour);
        }
}

// A line point in the wide target: an S x S block at the point's wide column.
void wide_put_block_opaque(int x, int y, uint16_t colour) {
    const SwRasterTarget t = target_wide();
    const int s = t.scale;
    const int col = s * (x + wide_shift());
    for (int r = 0; r < s; ++r)
        for (int m = 0; m < s; ++m) {
            const int px = col + m, py = y * s + r;
            plot_plain(t, px, py, colour);
        }
}

template <typename ColourAt> void draw_line_points(int x0, int y0, int x1, int y1, ColourAt&& at) {
    const SwRasterTarget t = target_1x();
    gpu_line_walk(x0, y0, x1, y1, [&](int k, int x, int y) {
        const uint16_t colour = at(k);
        if (g_sw.g_vram != nullptr) plot_plain(t, x, y, colour);
        if (g_sw.g_hr != nullptr) hr_put_block_opaque(x, y, colour);
        if (g_sw.g_wide_cur != nullptr) wide_put_block_opaque(x, y, colour);
    });
}

// A rectangle's columns in the wide target (1x units, before the shift): stretched for the
// backdrop when that applies.
struct WideSpan {
    int x, w;
    bool stretched;
};

WideSpan wide_rect_span(int x, int w) {
    if (!wide_stretch_applies()) return {x, w, false};
    const int x0 = wide_stretch_x(x), x1 = wide_stretch_x(x + w);
    return {x0, x1 - x0, true};
}

} // namespace

void sw_rect_uv_bounds(int u0, int v0, int u1, int v1, int32_t out[4]) {
    rect_uv_axis(u0, u1, &out[0], &out[2]);
    rect_uv_axis(v0, v1, &out[1], &out[3]);
}

void sw_triangle_uv_bounds(const int xs[3], const int ys[3], const int us[3], const int vs[3],
                           int perspective, int32_t out[4]) {
    const int64_t area =
        int64_t{xs[1] - xs[0]} * (ys[2] - ys[0]) - int64_t{xs[2] - xs[0]} * (ys[1] - ys[0]);
    tri_uv_axis(xs, ys, us, area, perspective != 0, &out[0], &out[2]);
    tri_uv_axis(xs, ys, vs, area, perspective != 0, &out[1], &out[3]);
}

SwPlane sw_plane(const int xs[3], const int ys[3], const int a[3]) {
    int64_t area =
        int64_t{xs[1] - xs[0]} * (ys[2] - ys[0]) - int64_t{xs[2] - xs[0]} * (ys[1] - ys[0]);
    SwPlane p{(int64_t{a[0]} << kSwPlaneFracBits) + kSwPlaneBias, 0, 0, xs[0], ys[0]};
    if (area == 0) return p;
    const int64_t da1 = a[1] - a[0], da2 = a[2] - a[0];
    int64_t nx = da1 * (ys[2] - ys[0]) - da2 * (ys[1] - ys[0]);
    int64_t ny = da2 * (xs[1] - xs[0]) - da1 * (xs[2] - xs[0]);
    if (area < 0) {
        area = -area;
        nx = -nx;
        ny = -ny;
    }
    // Rounded to nearest: floor((n·2^32 + area/2) / area).
    const auto gradient = [area](int64_t n) {
        const int64_t num = n * (int64_t{1} << kSwPlaneFracBits) + area / 2;
        const int64_t q = num / area;
        return num % area < 0 ? q - 1 : q;
    };
    p.dx = gradient(nx);
    p.dy = gradient(ny);
    return p;
}

SwPlaneF sw_plane_float(const int xs[3], const int ys[3], const float a[3]) {
    const double area = static_cast<double>(int64_t{xs[1] - xs[0]} * (ys[2] - ys[0]) -
                                            int64_t{xs[2] - xs[0]} * (ys[1] - ys[0]));
    SwPlaneF p{a[0], 0.0f, 0.0f, xs[0], ys[0]};
    if (area == 0.0) return p;
    const double da1 = static_cast<double>(a[1]) - a[0], da2 = static_cast<double>(a[2]) - a[0];
    p.dx = static_cast<float>((da1 * (ys[2] - ys[0]) - da2 * (ys[1] - ys[0])) / area);
    p.dy = static_cast<float>((da2 * (xs[1] - xs[0]) - da1 * (xs[2] - xs[0])) / area);
    return p;
}

void swr::raster_put_textured(const SwRasterTarget& t, int x, int y, uint16_t texel, int mr, int mg,
                              int mb, int raw) {
    if (!inside(t, x, y)) return;
    const Modulation mod = modulation(mr, mg, mb, raw);
    mark_row_if_vram(t, y, put_texel_any(row_of(t, y)[x], texel, mod, mask_rules(), semi_mode()));
}

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    for_triangle_targets(xs, ys, [&](const SwRasterTarget& t, const int* tx, const int* ty) {
        raster_flat_triangle(t, tx, ty, colour);
    });
}

void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                              int y2, uint16_t c2) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const uint16_t cs[3] = {c0, c1, c2};
    for_triangle_targets(xs, ys, [&](const SwRasterTarget& t, const int* tx, const int* ty) {
        raster_gouraud_triangle(t, tx, ty, cs);
    });
}

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, int clut_x, int clut_y, int page) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    draw_textured_kind(xs, ys,
                       {us, vs, nullptr, tex_lookup(page, clut_x, clut_y), g_sw.g_raw_texture});
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, int clut_x, int clut_y, int page, int raw) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    const uint32_t cs[3] = {c0, c1, c2};
    draw_textured_kind(xs, ys, {us, vs, cs, tex_lookup(page, clut_x, clut_y), raw});
}

void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    if (g_sw.g_vram != nullptr) raster_flat_rect(target_1x(), x, y, w, h, colour);
    const int s = g_sw.g_scale;
    if (g_sw.g_hr != nullptr) raster_flat_rect(target_scaled(), s * x, s * y, s * w, s * h, colour);
    if (g_sw.g_wide_cur != nullptr) {
        // A rectangle spanning the whole 4:3 view (a clear) spans the whole wide surface too.
        const int reach = x + w - g_sw.g_wide_cur_base;
        if (x <= g_sw.g_wide_cur_base && reach >= g_sw.g_wide_w - 2 * g_sw.g_wide_off &&
            reach > 0) {
            raster_flat_rect(target_wide(), 0, s * y, s * g_sw.g_wide_w, s * h, colour);
        } else {
            const WideSpan span = wide_rect_span(x, w);
            raster_flat_rect(target_wide(), s * (span.x + wide_shift()), s * y, s * span.w, s * h,
                             colour);
        }
    }
}

void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                           int page) {
    if (w <= 0 || h <= 0) return;
    if (g_sw.g_texture_filter) {
        sw_rect_uv_bounds(u, v, u + w, v + h, g_sw.g_uv_lim);
    }
    const TexLookup tex = tex_lookup(page, clut_x, clut_y);
    if (g_sw.g_vram != nullptr) raster_textured_rect(target_1x(), x, y, w, h, u, v, tex);
    const int s = g_sw.g_scale;
    if (g_sw.g_hr != nullptr)
        raster_textured_rect(target_scaled(), s * x, s * y, s * w, s * h, u, v, tex);
    if (g_sw.g_wide_cur != nullptr) {
        const WideSpan span = wide_rect_span(x, w);
        const int wx = s * (span.x + wide_shift());
        if (span.stretched)
            raster_textured_rect_scaled(target_wide(), wx, s * y, s * span.w, s * h, u, v, u + w,
                                        v + h, tex);
        else
            raster_textured_rect(target_wide(), wx, s * y, s * w, s * h, u, v, tex);
    }
}

void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  int clut_x, int clut_y, int page) {
    if (w <= 0 || h <= 0) return;
    if (g_sw.g_texture_filter) {
        sw_rect_uv_bounds(u0, v0, u1, v1, g_sw.g_uv_lim);
    }
    const TexLookup tex = tex_lookup(page, clut_x, clut_y);
    if (g_sw.g_vram != nullptr)
        raster_textured_rect_scaled(target_1x(), x, y, w, h, u0, v0, u1, v1, tex);
    const int s = g_sw.g_scale;
    if (g_sw.g_hr != nullptr)
        raster_textured_rect_scaled(target_scaled(), s * x, s * y, s * w, s * h, u0, v0, u1, v1,
                                    tex);
    if (g_sw.g_wide_cur != nullptr) {
        const WideSpan span = wide_rect_span(x, w);
        raster_textured_rect_scaled(target_wide(), s * (span.x + wide_shift()), s * y, s * span.w,
                                    s * h, u0, v0, u1, v1, tex);
    }
}

void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    draw_line_points(x0, y0, x1, y1, [&](int) { return colour; });
}

void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    draw_line_points(x0, y0, x1, y1,
                     [&](int k) { return gpu_shaded_line_colour(c0, c1, x1 - x0, y1 - y0, k); });
}
