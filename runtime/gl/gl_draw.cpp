// Primitive batching and the drawing operations of the back end. Untextured and textured
// primitives collect in two batches that are drawn when a shared state changes, when they are
// full, or before anything else touches the GL surfaces. Only one batch is ever pending, so the
// order of primitives is kept.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <vector>

#include "gl/gl_batch_sites.h"
#include "gl/gl_depth.h"
#include "gl/gl_fg.h"
#include "gl/gl_hd_draw.h"
#include "gl/gl_hiw.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gl/gl_wide.h"
#include "mods/api/mod_texture_banks.h"
#include "psx/gpu/gpu_line.h"
#include "psx/gpu/sw_renderer.h"
#include "psx/ports/mod_core_hooks.h"

constinit GlDrawRecord g_gl_draw{};

namespace {

// One record of the untextured batch: position in native pixels, 5-bit colour, code, depth code.
struct UntexturedVertex {
    float x, y, r, g, b, code, z;
};

// One record of the textured batch (27 floats, the layout of the textured vertex array).
struct TexturedVertex {
    float x, y, u, v;
    float r, g, b, a;
    float tpage_x, tpage_y, clut_x, clut_y;
    float depth, raw;
    float limits[4];
    float semi, q, twin;
    float hd_source[4];
    float hd_mode, filter;
};
static_assert(sizeof(TexturedVertex) == 108, "textured vertex layout");
static_assert(sizeof(UntexturedVertex) == 28, "untextured vertex layout");
constexpr size_t kFlatStride = kGlFlatStride, kTexStride = kGlTexStride;
static_assert(sizeof(UntexturedVertex) == kFlatStride * sizeof(float), "untextured stride");
static_assert(sizeof(TexturedVertex) == kTexStride * sizeof(float), "textured stride");

constexpr size_t kFlatCapacity = 10920;
constexpr size_t kFlatFlushAt = 8188;
constexpr size_t kTexCapacity = 8192;
constexpr int kDepth15 = 2;
// Blend constants of classes 0 and 3: exact in the accurate colour basis, plain fractions
// otherwise.
constexpr float kHalf = 0.5f, kQuarter = 0.25f;
constexpr float kHalfAccurate = 128.0f / 255.0f, kQuarterAccurate = 64.0f / 255.0f;

// The stencil bit that marks bloom pixels.
constexpr GLuint kBloomBit = 2;
constexpr int kBloomMark = 1, kBloomClear = 2;

// The pending batches, one untextured and one textured, with what they were made under, and the
// batch statistics.
struct GlBatchRecord {
    std::vector<UntexturedVertex> s_fb;
    int s_fb_semi = -1, s_fb_mask = 0, s_fb_depth = kDepthNone, s_fb_gate = 0, s_fb_b3d = 0;
    std::vector<TexturedVertex> s_tb;
    int s_tb_semi = -1, s_tb_mask = 0, s_tb_depth = kDepthNone, s_tb_gate = 0, s_tb_b3d = 0;
    GLuint s_tb_bank_tex = 0;
    int s_tb_bank_live_clut = 0;
    GLuint s_tb_hd_tex = 0;
    BatchSiteTable s_batch_sites[2]; // kBatchTextured, kBatchUntextured
    uint64_t s_batch_total = 0;
    uint64_t s_batch_reason[kGlBreakReasons] = {};
    // The nesting of timed textured flushes.
    int flush_depth = 0;
};
constinit GlBatchRecord g_gl_batch{};

int prim_class() {
    return g_gl_draw.s_semi_on ? g_gl_draw.s_semi_mode : -1;
}

// Clips an inclusive box to the drawing area and VRAM; false when nothing is left.
bool clip_box(int& x0, int& y0, int& x1, int& y1) {
    x0 = std::max({x0, g_gl_draw.s_area_x1, 0});
    y0 = std::max({y0, g_gl_draw.s_area_y1, 0});
    x1 = std::min({x1, g_gl_draw.s_area_x2, glr::kVramW - 1});
    y1 = std::min({y1, g_gl_draw.s_area_y2, glr::kVramH - 1});
    return x0 <= x1 && y0 <= y1;
}

// The area a primitive may cover: its vertex box clipped to the drawing area; false when it
// draws nothing.
struct Box {
    int x0, y0, x1, y1;
    // False for a primitive that lies wholly in a native-wide surface's margin: it is drawn
    // there but covers no VRAM.
    bool in_vram = true;
};

bool prim_box(const int* xs, const int* ys, int count, Box* out) {
    int x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 1; i < count; ++i) {
        x0 = std::min(x0, xs[i]);
        x1 = std::max(x1, xs[i]);
        y0 = std::min(y0, ys[i]);
        y1 = std::max(y1, ys[i]);
    }
    // Precise positions lie within a pixel of the vertices, to the right and below.
    if (g_gl_backend.s_precise_on) {
        ++x1;
        ++y1;
    }
    const Box whole = {x0, y0, x1, y1, false};
    if (clip_box(x0, y0, x1, y1)) {
        *out = {x0, y0, x1, y1};
        return true;
    }
    // Beside the drawing area in x only: a native-wide surface shows it in its margin (the wide
    // mirror of the batch clips to the surface).
    int ax = std::max(g_gl_draw.s_area_x1, 0), ax1 = ax, ay0 = whole.y0, ay1 = whole.y1;
    if (!gl_wide_target_current() || !clip_box(ax, ay0, ax1, ay1)) return false;
    *out = whole;
    return true;
}

// Marked only once the batch is ready to take the primitive: preparing may pack the pending
// area, which must then not include this primitive yet.
void mark_box(const Box& b) {
    ++g_gl_perf.s_scene_prims;
    if (!b.in_vram) return;
    mark_drawn(b.x0, b.y0, b.x1, b.y1);
    if (g_gl_context.s_out_scale > 1)
        glr::rect_add(g_gl_vram.s_stencil_stale, b.x0, b.y0, b.x1, b.y1);
    gl_coh_note(kGlCohDraw, b.x0, b.y0, b.x1, b.y1);
}

// Whether a primitive with PGXP depths is drawn while the bloom mask is wanted: its pixels are
// the 3D ones the mask marks.
int bloom_3d(bool depths) {
    return g_gl_pfx.s_bcls_on && depths ? 1 : 0;
}

// Prepares the untextured batch for `vertices` more records of the current class, depth mode,
// backdrop gate and 3D flag.
void flat_prepare(size_t vertices, int depth = kDepthNone, int gate = 0, int b3d = 0) {
    if (g_gl_vram.s_up_nrects) flush_cpu_upload();
    flush_tex_batch(kSiteTexBeforeFlat);
    const int cls = prim_class();
    if (!g_gl_batch.s_fb.empty() &&
        (cls != g_gl_batch.s_fb_semi || g_gl_draw.s_mask_set != g_gl_batch.s_fb_mask ||
         depth != g_gl_batch.s_fb_depth || gate != g_gl_batch.s_fb_gate ||
         b3d != g_gl_batch.s_fb_b3d || g_gl_batch.s_fb.size() + vertices > kFlatFlushAt))
        flush_flat_batch(kSiteFlatState);
    g_gl_batch.s_fb_semi = cls;
    g_gl_batch.s_fb_mask = g_gl_draw.s_mask_set;
    g_gl_batch.s_fb_depth = depth;
    g_gl_batch.s_fb_gate = gate;
    g_gl_batch.s_fb_b3d = b3d;
}

float ch5(uint16_t c, int i) {
    return static_cast<float>((c >> (5 * i)) & 31);
}

constexpr float kCodeDither = 262144.0f; // 131,072 in the half above the mask bit

// Gouraud-shaded primitives dither while the GPU's dither switch is on.
UntexturedVertex flat_record(float x, float y, uint16_t colour, bool shaded = false) {
    const float dither = shaded && g_gl_backend.s_dither_bit ? kCodeDither : 0.0f;
    return {x,
            y,
            ch5(colour, 0),
            ch5(colour, 1),
            ch5(colour, 2),
            static_cast<float>(g_gl_draw.s_mask_set) + dither,
            kDepthCodeNone};
}

void flat_vertex(float x, float y, uint16_t colour) {
    g_gl_batch.s_fb.push_back(flat_record(x, y, colour));
}

void flat_quad(float x0, float y0, float x1, float y1, uint16_t colour) {
    flat_vertex(x0, y0, colour);
    flat_vertex(x1, y0, colour);
    flat_vertex(x0, y1, colour);
    flat_vertex(x1, y0, colour);
    flat_vertex(x1, y1, colour);
    flat_vertex(x0, y1, colour);
}

bool gl_draws() {
    return g_gl_context.s_raster_ok != 0;
}

// The software rasteriser's share of a drawing operation: into the CPU copy when gl_sw_draws says
// so, and faithfully (no filter, precise positions or perspective) under the HD texture
// authority, whose CPU copy must hold what the console would.
template <typename Draw> void sw_draw(Draw&& draw) {
    if (!gl_sw_draws()) return;
    if (!g_gl_hd_draw.s_hd_native_authority) return draw();
    const int was = sw_faithful_authority();
    sw_set_faithful_authority(1);
    draw();
    sw_set_faithful_authority(was);
}

// Line points by the console's stepping, each drawn as a one-pixel quad so that GL covers
// exactly the pixels the software rasteriser plots.
template <typename ColourAt> void line_points(int x0, int y0, int x1, int y1, ColourAt&& at) {
    gpu_line_walk(x0, y0, x1, y1, [&](int k, int x, int y) {
        if (x < g_gl_draw.s_area_x1 || x > g_gl_draw.s_area_x2 || y < g_gl_draw.s_area_y1 ||
            y > g_gl_draw.s_area_y2 || x < 0 || y < 0 || x >= glr::kVramW || y >= glr::kVramH)
            return;
        flat_prepare(6);
        flat_quad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 1),
                  static_cast<float>(y + 1), at(k));
        mark_box({x, y, x, y});
    });
}

// ---- PGXP depth and seams -------------------------------------------------------------

constexpr float kMaxDepth = 65535.0f, kMaxFarDepth = 2147483648.0f;
constexpr double kMinWeightSum = 1e-9;

// The side band's depths of the triangle being drawn, taken (and cleared) with its positions.
struct TriDepth {
    bool valid;
    float z[3];
};

TriDepth take_depths(bool precise) {
    TriDepth d{precise && g_gl_depth.s_pz_on != 0,
               {g_gl_depth.s_pz[0], g_gl_depth.s_pz[1], g_gl_depth.s_pz[2]}};
    g_gl_depth.s_pz_on = 0;
    return d;
}

// The depths at widened corners: the reciprocal of the interpolated reciprocal depths, kept
// within 1 .. 65,535 (2^31 when a depth was already beyond 65,535).
void seam_depths(const float w[9], const float inv_z[3], float z[3]) {
    const float hi = std::max({z[0], z[1], z[2]}) > kMaxDepth ? kMaxFarDepth : kMaxDepth;
    for (int i = 0; i < 3; ++i) {
        double sum = 0;
        for (int j = 0; j < 3; ++j)
            sum += static_cast<double>(w[3 * i + j]) * inv_z[j];
        if (sum > kMinWeightSum) z[i] = std::clamp(static_cast<float>(1.0 / sum), 1.0f, hi);
    }
}

// Widens the corners px, py of a depth-tested triangle when seams are on; on success fills the
// weights of the new corners and the reciprocals of the old depths, and re-derives the depths.
// Returns whether it widened.
bool widen_seams(float px[3], float py[3], TriDepth& d, float weights[9], float inv_z[3]) {
    if (gl_renderer_get_pgxp_seam() == 0 || !d.valid) return false;
    if (!seam_expand(px, py, seam_width(), weights)) return false;
    for (int i = 0; i < 3; ++i)
        inv_z[i] = 1.0f / std::max(d.z[i], 1.0f);
    seam_depths(weights, inv_z, d.z);
    return true;
}

// Grows a primitive's box to the widened corners, within the drawing area.
void grow_box(Box& box, const float* px, const float* py) {
    int x0 = box.x0, y0 = box.y0, x1 = box.x1, y1 = box.y1;
    for (int i = 0; i < 3; ++i) {
        x0 = std::min(x0, static_cast<int>(std::floor(px[i])));
        y0 = std::min(y0, static_cast<int>(std::floor(py[i])));
        x1 = std::max(x1, static_cast<int>(std::ceil(px[i])));
        y1 = std::max(y1, static_cast<int>(std::ceil(py[i])));
    }
    if (clip_box(x0, y0, x1, y1)) box = {x0, y0, x1, y1};
}

// ---- Textured primitives --------------------------------------------------------------

struct TexParams {
    int page, page_x, page_y, depth, clut_x, clut_y, raw;
};

TexParams tex_params(int page, int clut_x, int clut_y, int raw) {
    const int depth = std::min((page >> 7) & 3, kDepth15);
    return {page, (page & 15) * 64, (page & 0x10) ? 256 : 0, depth, clut_x, clut_y, raw};
}

// The key of a textured primitive beside its class and texel sources.
struct TexKey {
    int depth = kDepthNone, gate = 0, b3d = 0;
};

// Whether a primitive of class `cls` drawn from the selected bank is drawn alone: a mod's banks
// share batches only where it asked for that and the blend allows it.
bool tex_needs_own_batch(int cls) {
    return g_gl_bank.s_selected_bank_tex != 0 &&
           !mod_hooks().texture_bank_batchable(1, g_gl_draw.s_mask_check, cls);
}

// Why the pending textured batch cannot take a primitive of class `cls` drawing from HD texture
// `hd_tex` under key `k` with `vertices` more records (a GlBatchBreak), or -1 when it can.
int tex_break_reason(int cls, GLuint hd_tex, const TexKey& k, size_t vertices) {
    if (g_gl_batch.s_tb.empty()) return -1;
    if (g_gl_bank.s_selected_bank_tex != g_gl_batch.s_tb_bank_tex ||
        g_gl_bank.s_selected_bank_live_clut != g_gl_batch.s_tb_bank_live_clut ||
        hd_tex != g_gl_batch.s_tb_hd_tex || tex_needs_own_batch(cls))
        return kGlBreakTexelSource;
    if (cls != g_gl_batch.s_tb_semi) return kGlBreakClass;
    if (g_gl_draw.s_mask_set != g_gl_batch.s_tb_mask) return kGlBreakMaskBit;
    if (k.gate != g_gl_batch.s_tb_gate) return kGlBreakGate;
    if (k.depth != g_gl_batch.s_tb_depth || k.b3d != g_gl_batch.s_tb_b3d) return kGlBreakDepth;
    if (g_gl_batch.s_tb.size() + vertices > kTexCapacity) return kGlBreakFull;
    return -1;
}

// Draws the textured batch right after a primitive that has a batch of its own.
void tex_finish() {
    if (tex_needs_own_batch(g_gl_batch.s_tb_semi)) flush_tex_batch(kSiteTexState);
}

// Prepares the textured batch for `vertices` more records of a primitive sampling `bounds`;
// returns the HD replacement it draws from. The primitive's records end with tex_finish.
GlHdDraw tex_prepare(const TexParams& t, const int32_t bounds[4], size_t vertices,
                     const TexKey& k = {}) {
    if (g_gl_vram.s_up_nrects) flush_cpu_upload();
    flush_flat_batch(kSiteFlatBeforeTex);
    // A bank holds its own texels; only a live palette still comes from VRAM.
    if (g_gl_bank.s_selected_bank_tex == 0)
        flush_pack_if_sampling(t.page_x, t.page_y, t.depth, t.clut_x, t.clut_y);
    else if (g_gl_bank.s_selected_bank_live_clut)
        flush_pack_if_sampling(-1, 0, t.depth, t.clut_x, t.clut_y);
    const int cls = prim_class();
    const GlHdDraw hd = gl_hd_draw_lookup(t.page, t.clut_x, t.clut_y, bounds, cls);
    const int reason = tex_break_reason(cls, hd.texture, k, vertices);
    if (reason >= 0) {
        ++g_gl_batch.s_batch_reason[reason];
        flush_tex_batch(kSiteTexState);
    }
    g_gl_batch.s_tb_semi = cls;
    g_gl_batch.s_tb_mask = g_gl_draw.s_mask_set;
    g_gl_batch.s_tb_depth = k.depth;
    g_gl_batch.s_tb_gate = k.gate;
    g_gl_batch.s_tb_b3d = k.b3d;
    g_gl_batch.s_tb_bank_tex = g_gl_bank.s_selected_bank_tex;
    g_gl_batch.s_tb_bank_live_clut = g_gl_bank.s_selected_bank_live_clut;
    g_gl_batch.s_tb_hd_tex = hd.texture;
    return hd;
}

constexpr int kFilterNearest = 0, kFilterBilinear = 1, kFilterStable = 2, kFilterEdge = 3;
constexpr int kSampleLod = 16;
// Set for triangles: their nearest texel is taken at the pixel's corner, where the primitive's
// plane gives the console's coordinate (rectangles keep sampling 1/64 into the pixel, which
// their decreasing axes are laid out for).
constexpr int kSampleAtCorner = 32;

// The sampling-mode word of a textured primitive: its filter, plus level of detail. A plain
// primitive (a rectangle, or a triangle without precise positions or perspective) keeps its
// texel footprint, so the stable filter samples it nearest and level of detail leaves it alone.
// A bank's texels are always sampled nearest.
int sampling_word(bool plain) {
    if (g_gl_bank.s_selected_bank_tex != 0) return kFilterNearest;
    int word = g_gl_backend.s_texture_filter;
    if (word < kFilterNearest || word > kFilterEdge) word = kFilterBilinear;
    if (word == kFilterStable && plain) word = kFilterNearest;
    if (g_gl_backend.s_tex_lod && !plain) word += kSampleLod;
    return word;
}

// Whether a sampling word takes the texel at the floor of the coordinate.
bool samples_floor(int word) {
    const int filter = word % kSampleLod;
    return filter == kFilterNearest || filter == kFilterEdge;
}

// Whether a textured vertex's primitive takes the nearest native texel: no filter, no level of
// detail and no replacement texture.
bool samples_nearest_only(const TexturedVertex& v) {
    return (static_cast<int>(v.filter) & ~kSampleAtCorner) == kFilterNearest && v.hd_mode == 0.0f;
}

// The textured program a batch draws with: nearest-only when every primitive samples nearest,
// for one texel depth when they all share it.
int tex_kind_of(GLuint hd, const std::vector<TexturedVertex>& batch) {
    if (hd != 0 || !std::all_of(batch.begin(), batch.end(), samples_nearest_only)) return kTexWhole;
    const int depth = batch.empty() ? -1 : static_cast<int>(batch[0].depth);
    const bool one_depth =
        depth >= 0 && depth <= kDepth15 &&
        std::all_of(batch.begin(), batch.end(), [depth](const TexturedVertex& v) {
            return static_cast<int>(v.depth) == depth;
        });
    return one_depth ? kTexNearestDepth + depth : kTexNearestOnly;
}

TexturedVertex tex_vertex(const TexParams& t, const GlHdDraw& hd, int sampling, float x, float y,
                          float u, float v, float r, float g, float b) {
    TexturedVertex out{};
    out.x = x;
    out.y = y;
    out.u = u;
    out.v = v;
    out.r = r;
    out.g = g;
    out.b = b;
    out.tpage_x = static_cast<float>(t.page_x);
    out.tpage_y = static_cast<float>(t.page_y);
    out.clut_x = static_cast<float>(t.clut_x);
    out.clut_y = static_cast<float>(t.clut_y);
    out.depth = static_cast<float>(t.depth);
    out.raw = static_cast<float>(t.raw);
    out.twin = static_cast<float>(g_gl_draw.s_tex_window);
    out.filter = static_cast<float>(sampling);
    out.a = kDepthCodeNone;
    std::copy(std::begin(hd.source), std::end(hd.source), out.hd_source);
    out.hd_mode = static_cast<float>(hd.mode);
    return out;
}

void set_limits(TexturedVertex& v, const int32_t bounds[4]) {
    for (int i = 0; i < 4; ++i)
        v.limits[i] = static_cast<float>(bounds[i]);
}

constexpr int kSemiDitherShift = 3;

// A rectangle's texture coordinates per axis: sampled at the floor, a decreasing axis starts one
// texel further on, so that flooring the interpolated value steps the texels the way the console
// truncates; the other filters sample the plain coordinates.
void rect_uv_axis(int a0, int a1, int sampling, float* lo, float* hi) {
    const float bias = a1 < a0 && samples_floor(sampling) ? 1.0f : 0.0f;
    *lo = static_cast<float>(a0) + bias;
    *hi = static_cast<float>(a1) + bias;
}

void tex_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, const TexParams& t) {
    if (w <= 0 || h <= 0) return;
    const int xs[2] = {x, x + w - 1}, ys[2] = {y, y + h - 1};
    Box box;
    if (!prim_box(xs, ys, 2, &box)) return;
    int32_t bounds[4];
    sw_rect_uv_bounds(u0, v0, u1, v1, bounds);
    const GlHdDraw hd = tex_prepare(t, bounds, 6, {kDepthNone, bd_prim_gate(true)});
    mark_box(box);
    const int sampling = sampling_word(true);
    float ul, uh, vl, vh;
    rect_uv_axis(u0, u1, sampling, &ul, &uh);
    rect_uv_axis(v0, v1, sampling, &vl, &vh);
    const float m[3] = {static_cast<float>(g_gl_draw.s_mod_r),
                        static_cast<float>(g_gl_draw.s_mod_g),
                        static_cast<float>(g_gl_draw.s_mod_b)};
    const float l = static_cast<float>(x), r = static_cast<float>(x + w);
    const float top = static_cast<float>(y), bot = static_cast<float>(y + h);
    TexturedVertex a = tex_vertex(t, hd, sampling, l, top, ul, vl, m[0], m[1], m[2]);
    TexturedVertex b = tex_vertex(t, hd, sampling, r, top, uh, vl, m[0], m[1], m[2]);
    TexturedVertex c = tex_vertex(t, hd, sampling, l, bot, ul, vh, m[0], m[1], m[2]);
    TexturedVertex d = tex_vertex(t, hd, sampling, r, bot, uh, vh, m[0], m[1], m[2]);
    for (TexturedVertex* v : {&a, &b, &c, &d})
        set_limits(*v, bounds);
    g_gl_batch.s_tb.insert(g_gl_batch.s_tb.end(), {a, b, c, b, d, c});
    tex_finish();
}

// The positions a triangle is drawn at: its precise side band when one was given, else the
// integer vertices. The side band belongs to this triangle only.
void take_positions(const int* xs, const int* ys, float* px, float* py) {
    for (int i = 0; i < 3; ++i) {
        px[i] = g_gl_backend.s_precise_on ? g_gl_backend.s_precise_xy[2 * i]
                                          : static_cast<float>(xs[i]);
        py[i] = g_gl_backend.s_precise_on ? g_gl_backend.s_precise_xy[2 * i + 1]
                                          : static_cast<float>(ys[i]);
    }
    g_gl_backend.s_precise_on = 0;
}

bool has_area(const int* xs, const int* ys) {
    return int64_t{xs[1] - xs[0]} * (ys[2] - ys[0]) != int64_t{xs[2] - xs[0]} * (ys[1] - ys[0]);
}

// Adds one triangle of a piece's values to the textured batch.
// Widens a depth-tested piece at its seams: the corners move out, the texture coordinates and
// colours follow (perspective-correct where the piece or the colour setting asks), and so do the
// perspective weights and depths.
void widen_tex_seams(GlTexPiece& p, TriDepth& d, Box& box) {
    const float old_q[3] = {p.q[0], p.q[1], p.q[2]};
    float w[9], inv_z[3];
    if (!widen_seams(p.x, p.y, d, w, inv_z)) return;
    const float* uv_q = p.perspective ? old_q : nullptr;
    seam_attr(w, p.u, 1, 1, uv_q);
    seam_attr(w, p.v, 1, 1, uv_q);
    const float* colour_q = p.perspective ? old_q : inv_z;
    seam_attr(w, p.rgb, 3, 3, gl_renderer_get_pgxp_color_perspective() ? colour_q : nullptr);
    if (p.perspective) {
        seam_attr(w, p.q, 1, 1, nullptr);
        for (int i = 0; i < 3; ++i)
            if (!(p.q[i] > kMinWeightSum)) p.q[i] = old_q[i];
    }
    grow_box(box, p.x, p.y);
}

void emit_tex_triangle(Box box, GlTexPiece p, const TexParams& t, bool plain, int gate,
                       int depth = kDepthNone, TriDepth d = {}) {
    const GlHdDraw hd = tex_prepare(t, p.bounds, 3, {depth, gate, bloom_3d(d.valid)});
    ++g_gl_perf.s_scene_prims_tex;
    if (depth == kDepthTest) widen_tex_seams(p, d, box);
    mark_box(box);
    const int sampling = sampling_word(plain) + kSampleAtCorner;
    const bool cp = gl_renderer_get_pgxp_color_perspective() != 0;
    for (int i = 0; i < 3; ++i) {
        TexturedVertex v = tex_vertex(t, hd, sampling, p.x[i], p.y[i], p.u[i], p.v[i], p.rgb[3 * i],
                                      p.rgb[3 * i + 1], p.rgb[3 * i + 2]);
        // Modulated triangles (never rectangles) dither while the GPU's switch is on.
        if (!t.raw && g_gl_backend.s_dither_bit) v.semi = static_cast<float>(1 << kSemiDitherShift);
        if (p.perspective) v.q = p.q[i];
        if (d.valid) v.a = depth_code(d.z[i], cp);
        set_limits(v, p.bounds);
        g_gl_batch.s_tb.push_back(v);
    }
    tex_finish();
}

void tex_triangle(const int* xs, const int* ys, const int* us, const int* vs,
                  const uint32_t* colours, const TexParams& t) {
    GlTexPiece p{};
    p.perspective = g_gl_backend.s_persp_on != 0 ? 1 : 0;
    g_gl_backend.s_persp_on = 0;
    Box box;
    const bool drawn = gl_draws() && has_area(xs, ys) && prim_box(xs, ys, 3, &box);
    const bool precise = g_gl_backend.s_precise_on != 0;
    const bool plain = !precise && !p.perspective;
    const int depth = drawn ? depth_mode_for_triangle(prim_class() < 0, precise) : kDepthNone;
    take_positions(xs, ys, p.x, p.y);
    const TriDepth d = take_depths(precise);
    if (!drawn) return;
    sw_triangle_uv_bounds(xs, ys, us, vs, p.perspective, p.bounds);
    for (int i = 0; i < 3; ++i) {
        p.u[i] = static_cast<float>(us[i]);
        p.v[i] = static_cast<float>(vs[i]);
        p.q[i] = g_gl_backend.s_persp_q[i];
        const uint32_t c = colours ? colours[i] : 0;
        p.rgb[3 * i] = static_cast<float>(colours ? (c >> 3) & 31 : g_gl_draw.s_mod_r);
        p.rgb[3 * i + 1] = static_cast<float>(colours ? (c >> 11) & 31 : g_gl_draw.s_mod_g);
        p.rgb[3 * i + 2] = static_cast<float>(colours ? (c >> 19) & 31 : g_gl_draw.s_mod_b);
    }
    emit_tex_triangle(box, p, t, plain, bd_prim_gate(true), depth, d);
}

void draw_tex_pass(int semipass, int cls, int mask_bit, GLsizei n) {
    g_gl_api.p_glUniform1i(g_gl_context.process.s_tex.u_semipass, semipass);
    blend_for_class(cls);
    stencil_for_mask_bit(mask_bit);
    g_gl_api.p_glDrawArrays(GL_TRIANGLES, 0, n);
}

// The bloom-mask passes of a batch, colour writes off: an opaque batch not wholly 3D first
// clears the mark under its pixels, then a semi-transparent batch or one not wholly 2D marks its
// 3D pixels (every pixel when it is additive). Afterwards the state of the batch's last colour
// pass is set again.
void bloom_passes(const GlBatch& b) {
    if (!b.bloom || b.depth == kDepthClear) return;
    const GLint u_bcls =
        b.textured ? g_gl_context.process.s_tex.u_bcls : g_gl_context.process.s_geo.u_bcls;
    const GLint u_badd =
        b.textured ? g_gl_context.process.s_tex.u_badd : g_gl_context.process.s_geo.u_badd;
    const GLsizei n = b.n;
    if (b.textured) g_gl_api.p_glUniform1i(g_gl_context.process.s_tex.u_semipass, 0);
    g_gl_api.p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    g_gl_api.p_glDisable(GL_BLEND);
    g_gl_api.p_glEnable(GL_STENCIL_TEST);
    g_gl_api.p_glStencilMask(kBloomBit);
    g_gl_api.p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    g_gl_api.p_glUniform1i(u_badd, b.cls == 1 || b.cls == 3 ? 1 : 0);
    if (b.cls < 0 && b.b3d != 1) {
        g_gl_api.p_glStencilFunc(GL_ALWAYS, 0, kBloomBit);
        g_gl_api.p_glUniform1i(u_bcls, kBloomClear);
        g_gl_api.p_glDrawArrays(GL_TRIANGLES, 0, n);
    }
    if (b.cls >= 0 || b.b3d != 0) {
        g_gl_api.p_glStencilFunc(GL_ALWAYS, static_cast<GLint>(kBloomBit), kBloomBit);
        g_gl_api.p_glUniform1i(u_bcls, kBloomMark);
        g_gl_api.p_glDrawArrays(GL_TRIANGLES, 0, n);
    }
    g_gl_api.p_glUniform1i(u_bcls, 0);
    g_gl_api.p_glUniform1i(u_badd, 0);
    g_gl_api.p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    blend_for_class(b.cls);
    stencil_for_mask_bit(b.textured ? 1 : b.mask_set);
}

GlBatch batch_of(bool textured) {
    GlBatch b;
    b.textured = textured;
    b.mask_check = g_gl_draw.s_mask_check;
    b.bloom = g_gl_pfx.s_bcls_on != 0 && !g_gl_fg_tick.s_fg_drawing;
    if (textured) {
        b.cls = g_gl_batch.s_tb_semi;
        b.mask_set = g_gl_batch.s_tb_mask;
        b.depth = g_gl_batch.s_tb_depth;
        b.gate = g_gl_batch.s_tb_gate;
        b.b3d = g_gl_batch.s_tb_b3d;
        b.texels =
            g_gl_batch.s_tb_bank_tex ? g_gl_batch.s_tb_bank_tex : g_gl_context.process.s_raw_tex;
        b.palette = g_gl_batch.s_tb_bank_tex && !g_gl_batch.s_tb_bank_live_clut
                        ? g_gl_batch.s_tb_bank_tex
                        : g_gl_context.process.s_raw_tex;
        b.hd = g_gl_batch.s_tb_hd_tex;
        b.tex_kind = tex_kind_of(b.hd, g_gl_batch.s_tb);
        b.vertices = &g_gl_batch.s_tb[0].x;
        b.n = static_cast<int>(g_gl_batch.s_tb.size());
    } else {
        b.cls = g_gl_batch.s_fb_semi;
        b.mask_set = g_gl_batch.s_fb_mask;
        b.depth = g_gl_batch.s_fb_depth;
        b.gate = g_gl_batch.s_fb_gate;
        b.b3d = g_gl_batch.s_fb_b3d;
        b.vertices = &g_gl_batch.s_fb[0].x;
        b.n = static_cast<int>(g_gl_batch.s_fb.size());
    }
    return b;
}

} // namespace

void blend_for_class(int cls) {
    if (cls < 0) {
        g_gl_api.p_glDisable(GL_BLEND);
        return;
    }
    g_gl_api.p_glEnable(GL_BLEND);
    switch (cls) {
    case 0: {
        const float k = g_gl_backend.s_accurate_blend ? kHalfAccurate : kHalf;
        g_gl_api.p_glBlendColor(k, k, k, k);
        g_gl_api.p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        g_gl_api.p_glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_CONSTANT_ALPHA, GL_ONE, GL_ZERO);
        break;
    }
    case 1:
        g_gl_api.p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        g_gl_api.p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    case 2:
        g_gl_api.p_glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
        g_gl_api.p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    default: {
        const float k = g_gl_backend.s_accurate_blend ? kQuarterAccurate : kQuarter;
        g_gl_api.p_glBlendColor(k, k, k, k);
        g_gl_api.p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        g_gl_api.p_glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_ONE, GL_ONE, GL_ZERO);
        break;
    }
    }
}

void gl_batch_bind(const GlBatch& b) {
    if (b.textured) {
        gl_tex_program_use(b.tex_kind);
        g_gl_api.p_glUniform1i(g_gl_context.process.s_tex.u_maskset, b.mask_set);
        g_gl_api.p_glUniform1i(g_gl_context.process.s_tex.u_semimode, std::max(b.cls, 0));
        g_gl_api.p_glActiveTexture(GL_TEXTURE2);
        g_gl_api.p_glBindTexture(GL_TEXTURE_2D, b.hd != 0 ? b.hd : g_gl_context.process.s_up_tex);
        g_gl_api.p_glActiveTexture(GL_TEXTURE1);
        g_gl_api.p_glBindTexture(GL_TEXTURE_2D, b.palette);
        g_gl_api.p_glActiveTexture(GL_TEXTURE0);
        g_gl_api.p_glBindTexture(GL_TEXTURE_2D, b.texels);
        g_gl_api.p_glBindVertexArray(g_gl_context.process.s_tex_vao);
        g_gl_api.p_glBindBuffer(GL_ARRAY_BUFFER, g_gl_context.process.s_tex_vbo);
    } else {
        g_gl_api.p_glUseProgram(g_gl_context.process.s_geo.prog);
        g_gl_api.p_glUniform1i(g_gl_context.process.s_geo.u_maskset, b.mask_set);
        g_gl_api.p_glBindVertexArray(g_gl_context.process.s_geo_vao);
        g_gl_api.p_glBindBuffer(GL_ARRAY_BUFFER, g_gl_context.process.s_geo_vbo);
    }
    const size_t stride = b.textured ? kTexStride : kFlatStride;
    g_gl_api.p_glBufferData(
        GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(static_cast<size_t>(b.n) * stride * sizeof(float)),
        b.vertices, GL_STREAM_DRAW);
}

// Untextured: one draw with the batch's blend and mask bit. Textured: texels without the
// semi-transparency flag draw opaque with the batch's mask bit; flagged texels blend by the
// batch's class and always carry the mask bit.
void gl_batch_passes(const GlBatch& b) {
    const int saved_check = g_gl_draw.s_mask_check;
    g_gl_draw.s_mask_check = b.mask_check;
    // Set before the depth mode, which turns the stencil off for a depth clear.
    if (!b.textured) {
        blend_for_class(b.cls);
        stencil_for_mask_bit(b.mask_set);
    }
    depth_apply_ex(b.depth, b.textured);
    if (b.textured) {
        draw_tex_pass(1, -1, b.mask_set, b.n);
        draw_tex_pass(2, b.cls, 1, b.n);
    } else {
        g_gl_api.p_glDrawArrays(GL_TRIANGLES, 0, b.n);
    }
    bloom_passes(b);
    depth_restore_ex(b.depth, b.textured, b.n);
    g_gl_draw.s_mask_check = saved_check;
}

void flush_flat_batch_impl() {
    if (g_gl_batch.s_fb.empty()) return;
    wide_stencil_ready();
    hr_begin(1);
    const GlBatch b = batch_of(false);
    gl_batch_bind(b);
    gl_batch_passes(b);
    gl_wide_mirror(b);
    hiw_note_batch(b);
    g_gl_batch.s_fb.clear();
    gl_draw_end();
}

void flush_tex_batch_impl() {
    if (g_gl_batch.s_tb.empty()) return;
    wide_stencil_ready();
    const CpuMsScope timed(g_gl_diag.s_cw.flush_ms, g_gl_batch.flush_depth);
    ++g_gl_diag.s_cw.batches;
    ++g_gl_batch.s_batch_total;
    hr_begin(1);
    const GlBatch b = batch_of(true);
    gl_batch_bind(b);
    gl_batch_passes(b);
    gl_wide_mirror(b);
    hiw_note_batch(b);
    g_gl_batch.s_tb.clear();
    gl_draw_end();
}

void batch_site_note(unsigned kind, int site) {
    const bool pending =
        kind == kBatchTextured ? !g_gl_batch.s_tb.empty() : !g_gl_batch.s_fb.empty();
    if (pending)
        g_gl_batch.s_batch_sites[kind == kBatchTextured ? kBatchTextured : kBatchUntextured].note(
            site);
}

void flush_flat_batch(int site) {
    batch_site_note(kBatchUntextured, site);
    flush_flat_batch_impl();
}

void flush_tex_batch(int site) {
    batch_site_note(kBatchTextured, site);
    flush_tex_batch_impl();
}

namespace {

// Sites that only change how the next primitives are batched: the queued wide mirrors keep.
bool site_keeps_wide_queue(int site) {
    switch (site) {
    case kSiteMaskBits:
    case kSiteDrawArea:
    case kSiteFlatBeforeTex:
    case kSiteFlatState:
    case kSiteTexBeforeFlat:
    case kSiteTexState:
    case kSiteWideTarget:
    case kSiteWideView:
    case kSiteWideDisable:
    case kSiteDepthClear:
        return true;
    default:
        return false;
    }
}

} // namespace

void flush_batches(int site) {
    flush_flat_batch(site);
    flush_tex_batch(site);
    if (!site_keeps_wide_queue(site)) gl_wide_queue_flush();
    hiw_flush_queue();
}

void gl_draw_depth_clear() {
    flush_batches(kSiteDepthClear);
    const float x0 = static_cast<float>(g_gl_draw.s_area_x1 - glr::kVramW);
    const float x1 = static_cast<float>(g_gl_draw.s_area_x2 + 1 + glr::kVramW);
    const float y0 = static_cast<float>(g_gl_draw.s_area_y1),
                y1 = static_cast<float>(g_gl_draw.s_area_y2 + 1);
    g_gl_batch.s_fb_semi = -1;
    g_gl_batch.s_fb_mask = g_gl_draw.s_mask_set;
    g_gl_batch.s_fb_depth = kDepthClear;
    g_gl_batch.s_fb_gate = g_gl_batch.s_fb_b3d = 0;
    for (const auto& [x, y] :
         {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}}) {
        UntexturedVertex v = flat_record(x, y, 0);
        v.z = kDepthCodeClear;
        g_gl_batch.s_fb.push_back(v);
    }
    flush_flat_batch(kSiteDepthClear);
}

uint64_t gl_renderer_batch_diag(uint64_t out[1 + kGlBreakReasons]) {
    gl_rth_acquire("batch_diag");
    if (out != nullptr) {
        out[0] = g_gl_batch.s_batch_total;
        std::copy(std::begin(g_gl_batch.s_batch_reason), std::end(g_gl_batch.s_batch_reason),
                  out + 1);
    }
    return g_gl_batch.s_batch_total;
}

int gl_renderer_batch_sites(int kind, int* sites, uint64_t* counts, int capacity) {
    gl_rth_acquire("batch_sites");
    if (sites == nullptr || counts == nullptr || capacity <= 0) return 0;
    return g_gl_batch.s_batch_sites[kind == 0 ? kBatchTextured : kBatchUntextured].list(
        sites, counts, capacity);
}

void gl_batches_reset() {
    g_gl_batch.s_fb.clear();
    g_gl_batch.s_tb.clear();
    gl_wide_queue_drop();
    g_gl_batch.s_fb.reserve(kFlatCapacity);
    g_gl_batch.s_tb.reserve(kTexCapacity);
}

const char* gl_batch_policy_name() {
    return "HLE";
}

// ---- Back-end drawing operations --------------------------------------------------------

namespace {

// An untextured triangle: one colour per vertex, shaded ones dither. With PGXP depths an opaque
// triangle may be depth-tested (and widened at its seams), and every vertex carries its depth.
void flat_triangle(const int* xs, const int* ys, const uint16_t* cs, bool shaded) {
    Box box;
    const bool drawn = gl_draws() && has_area(xs, ys) && prim_box(xs, ys, 3, &box);
    const bool precise = g_gl_backend.s_precise_on != 0;
    const int depth = drawn ? depth_mode_for_triangle(prim_class() < 0, precise) : kDepthNone;
    float px[3], py[3];
    take_positions(xs, ys, px, py);
    TriDepth d = take_depths(precise);
    if (!drawn) return;
    flat_prepare(3, depth, bd_prim_gate(false), bloom_3d(d.valid));
    UntexturedVertex v[3];
    for (int i = 0; i < 3; ++i)
        v[i] = flat_record(px[i], py[i], cs[i], shaded);
    float w[9], inv_z[3];
    const bool cp = gl_renderer_get_pgxp_color_perspective() != 0;
    if (depth == kDepthTest && widen_seams(px, py, d, w, inv_z)) {
        seam_attr(w, &v[0].r, static_cast<int>(kFlatStride), 3, cp ? inv_z : nullptr);
        for (int i = 0; i < 3; ++i) {
            v[i].x = px[i];
            v[i].y = py[i];
        }
        grow_box(box, px, py);
    }
    if (d.valid)
        for (int i = 0; i < 3; ++i)
            v[i].z = depth_code(d.z[i], cp);
    mark_box(box);
    g_gl_batch.s_fb.insert(g_gl_batch.s_fb.end(), std::begin(v), std::end(v));
}

} // namespace

void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    depth24_upload_policy();
    sw_draw([&] { sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour); });
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const uint16_t cs[3] = {colour, colour, colour};
    flat_triangle(xs, ys, cs, false);
}

void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                               int y2, uint16_t c2) {
    depth24_upload_policy();
    sw_draw([&] { sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2); });
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const uint16_t cs[3] = {c0, c1, c2};
    flat_triangle(xs, ys, cs, true);
}

void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    depth24_upload_policy();
    sw_draw([&] { sw_draw_flat_rect(x, y, w, h, colour); });
    if (!gl_draws() || w <= 0 || h <= 0) return;
    const int xs[2] = {x, x + w - 1}, ys[2] = {y, y + h - 1};
    Box box;
    if (!prim_box(xs, ys, 2, &box)) return;
    flat_prepare(6, kDepthNone, bd_prim_gate(false));
    mark_box(box);
    flat_quad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w),
              static_cast<float>(y + h), colour);
}

void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    depth24_upload_policy();
    sw_draw([&] { sw_draw_line(x0, y0, x1, y1, colour); });
    if (!gl_draws()) return;
    line_points(x0, y0, x1, y1, [&](int) { return colour; });
}

void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    depth24_upload_policy();
    sw_draw([&] { sw_draw_shaded_line(x0, y0, c0, x1, y1, c1); });
    if (!gl_draws()) return;
    line_points(x0, y0, x1, y1,
                [&](int k) { return gpu_shaded_line_colour(c0, c1, x1 - x0, y1 - y0, k); });
}

void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                int x2, int y2, int u2, int v2, int clut_x, int clut_y, int page) {
    depth24_upload_policy();
    sw_draw([&] {
        sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                                  page);
    });
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    tex_triangle(xs, ys, us, vs, nullptr, tex_params(page, clut_x, clut_y, g_gl_draw.s_mod_raw));
}

void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                       int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                       uint32_t c2, int clut_x, int clut_y, int page, int raw) {
    depth24_upload_policy();
    sw_draw([&] {
        sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2,
                                         clut_x, clut_y, page, raw);
    });
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    const uint32_t cs[3] = {c0, c1, c2};
    tex_triangle(xs, ys, us, vs, cs, tex_params(page, clut_x, clut_y, raw));
}

void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                            int page) {
    depth24_upload_policy();
    sw_draw([&] { sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, page); });
    if (!gl_draws()) return;
    tex_rect(x, y, w, h, u, v, u + w, v + h, tex_params(page, clut_x, clut_y, g_gl_draw.s_mod_raw));
}

void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                   int clut_x, int clut_y, int page) {
    depth24_upload_policy();
    sw_draw(
        [&] { sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page); });
    if (!gl_draws()) return;
    tex_rect(x, y, w, h, u0, v0, u1, v1, tex_params(page, clut_x, clut_y, g_gl_draw.s_mod_raw));
}

void gl_draw_tex_piece(const GlTexPiece& piece, int page, int clut_x, int clut_y, int raw,
                       int semi) {
    if (!gl_draws()) return;
    int xs[3], ys[3];
    for (int i = 0; i < 3; ++i) {
        xs[i] = static_cast<int>(std::floor(piece.x[i]));
        ys[i] = static_cast<int>(std::floor(piece.y[i]));
    }
    Box box;
    if (!prim_box(xs, ys, 3, &box)) return;
    const int saved_on = g_gl_draw.s_semi_on, saved_mode = g_gl_draw.s_semi_mode;
    g_gl_draw.s_semi_on = semi >= 0 ? 1 : 0;
    g_gl_draw.s_semi_mode = semi >= 0 ? semi & 3 : g_gl_draw.s_semi_mode;
    // Projected pieces always carry precise positions.
    emit_tex_triangle(box, piece, tex_params(page, clut_x, clut_y, raw), false, bd_prim_gate(true));
    g_gl_draw.s_semi_on = saved_on;
    g_gl_draw.s_semi_mode = saved_mode;
}
