// The renderer's GLSL programs and vertex arrays. Every colour surface holds a 5-bit channel k
// as k * 8 / 255 and the VRAM mask bit as alpha, so packing back to 16-bit words is exact.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "gl/gl_internal.h"

namespace {

// Compiles the programs that draw primitives, copy and pack VRAM and copy between wide surfaces,
// and lays out the vertex buffers that feed them. The shaders are joined at compile time from
// shared GLSL macros, so the flat and textured programs treat depth, stretching, dithering and
// colour alike. gl_build_drawing_programs needs a current GL context; it compiles through
// build_program_ex, stores programs and uniform locations in g_gl_context.process and sets the
// starting uniforms. gl_tex_program_use then switches between the textured variants, and
// gl_create_vertex_arrays makes arrays whose attribute numbers must agree with the layout
// locations in the vertex shaders.
constexpr int kInfoLogBytes = 1024;
// Kept apart from the textured fragment body so that the variant defines can go between the two:
// GLSL wants the version line ahead of them.
constexpr char kGlslVersion[] = "#version 330 core\n";

// A vertex's depth code (the fourth colour float of a textured vertex, the depth attribute of an
// untextured one): 1 without a depth, 0.75 at the far plane (the depth clear), -(z + 65,536 with
// perspective-correct colour) up to 65,535, and above that the bits of z + 2 with the low three
// cleared, bit 1 marking perspective-correct colour. Depth zn rises from 0 at z = 256 toward 1;
// u_zbias pulls the depth-tested colour pass nearer so that equal depths keep drawing order.
#define DEPTH_GLSL                                                                                 \
    "uniform float u_zbias;\n"                                                                     \
    "float depth_of(float c, out float sz, out bool cp) {\n"                                       \
    "    sz = 0.0;\n"                                                                              \
    "    cp = false;\n"                                                                            \
    "    if (c > 0.5 && c < 1.0) return 1.0;\n"                                                    \
    "    if (c < 0.0) {\n"                                                                         \
    "        cp = -c >= 65536.0;\n"                                                                \
    "        sz = cp ? -c - 65536.0 : -c;\n"                                                       \
    "    } else if (c > 1.5) {\n"                                                                  \
    "        uint b = floatBitsToUint(c);\n"                                                       \
    "        cp = (b & 2u) != 0u;\n"                                                               \
    "        sz = uintBitsToFloat(b & ~7u) - 2.0;\n"                                               \
    "    }\n"                                                                                      \
    "    if (sz <= 0.5) return 0.0;\n"                                                             \
    "    float biased = max(sz * (1.0 - u_zbias) - (u_zbias > 0.0 ? 48.0 : 0.0), 1.0);\n"          \
    "    return 1.0 - 512.0 / (biased + 256.0);\n"                                                 \
    "}\n"

// The backdrop stretch of a native-wide mirror: x spreads about u_xcenter by u_xscale; a
// negative scale leaves the band of half-width u_xhalf / -u_xscale about the centre alone and
// spreads only what lies beyond it. A spread x lands on a whole pixel (half away from zero), as
// the software rasteriser places it.
#define STRETCH_GLSL                                                                               \
    "uniform float u_xhalf;\n"                                                                     \
    "uniform float u_xscale;\n"                                                                    \
    "uniform float u_xcenter;\n"                                                                   \
    "float stretch_x(float x) {\n"                                                                 \
    "    if (u_xscale == 1.0) return x;\n"                                                         \
    "    float d = x - u_xcenter, s = d * u_xscale + u_xcenter;\n"                                 \
    "    if (u_xscale < 0.0) {\n"                                                                  \
    "        float k = -u_xscale, h = u_xhalf / k;\n"                                              \
    "        if (abs(d) <= h) return x;\n"                                                         \
    "        s = u_xcenter + sign(d) * (h + (abs(d) - h) * k);\n"                                  \
    "    }\n"                                                                                      \
    "    return sign(s) * floor(abs(s) + 0.5);\n"                                                  \
    "}\n"

// a_col.a is the primitive's code: bit 0 the set-mask bit, and 131,072 in the half above it
// when the primitive may be dithered. Perspective-correct colour divides by w = z / 1024.
const char* const kGeoVertex = "#version 330 core\n" DEPTH_GLSL STRETCH_GLSL R"(
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_col;
layout(location = 2) in float a_z;
uniform float u_shift;
uniform float u_xoff;
out vec3 v_col;
out vec2 v_native;
flat out int f_dither;
flat out int f_3d;
void main() {
    v_col = a_col.rgb;
    v_native = a_pos;
    f_dither = (int(a_col.a) >> 1) >= 131072 ? 1 : 0;
    float sz;
    bool cp;
    float zn = depth_of(a_z, sz, cp);
    f_3d = sz > 0.5 ? 1 : 0;
    float w = cp && sz > 0.5 ? sz / 1024.0 : 1.0;
    gl_Position = vec4(((stretch_x(a_pos.x) + u_shift + u_xoff) / u_xhalf - 1.0) * w,
                       ((a_pos.y + u_shift) / 256.0 - 1.0) * w, zn * w, w);
}
)";

// The console's 4x4 dither offsets, added to a channel in 8-bit units before it drops to 5 bits.
#define DITHER_GLSL                                                                                \
    "const int kDither[16] = int[16](-4, 0, -3, 1, 2, -2, 3, -1, -3, 1, -4, 0, 3, -1, 2, -2);\n"   \
    "vec3 to5(vec3 c8, int dither_mode, vec2 native) {\n"                                          \
    "    if (dither_mode == 0) return clamp(floor(c8 / 8.0 + 1e-4), 0.0, 31.0);\n"                 \
    "    ivec2 p = (dither_mode == 2 ? ivec2(gl_FragCoord.xy) : ivec2(floor(native))) & 3;\n"      \
    "    float o = float(kDither[p.y * 4 + p.x]);\n"                                               \
    "    return clamp(floor((c8 + o) / 8.0 + 1e-4), 0.0, 31.0);\n"                                 \
    "}\n"

// A 5-bit channel k is written as k x 8 / 255 with accurate blending, so that packing and the
// blend constants 128/255 and 64/255 stay exact; without it as k / 31.
#define BASIS_GLSL                                                                                 \
    "uniform int u_accurate;\n"                                                                    \
    "vec3 basis(vec3 c5) {\n"                                                                      \
    "    return u_accurate != 0 ? c5 * 8.0 / 255.0 : c5 / 31.0;\n"                                 \
    "}\n"

// The bloom-mask passes draw no colour: mode 2 reaches every covered pixel (to clear its mark),
// mode 1 only pixels of PGXP 3D vertices, or every pixel of an additive primitive (u_badd).
#define BLOOM_GLSL                                                                                 \
    "uniform int u_bcls;\n"                                                                        \
    "uniform int u_badd;\n"                                                                        \
    "flat in int f_3d;\n"                                                                          \
    "bool bloom_skips() { return u_bcls == 1 && u_badd == 0 && f_3d == 0; }\n"

// A plane's value at the pixel's own corner: GL interpolates it 1/64 of a native pixel into the
// pixel (u_shift is 0.5 / scale - 1/64), so that step is taken back.
#define CORNER_GLSL                                                                                \
    "uniform float u_shift;\n"                                                                     \
    "vec3 at_corner(vec3 a) {\n"                                                                   \
    "    return a - (dFdx(a) + dFdy(a)) / (128.0 * (u_shift + 1.0 / 64.0));\n"                     \
    "}\n"                                                                                          \
    "vec2 at_corner(vec2 a) {\n"                                                                   \
    "    return a - (dFdx(a) + dFdy(a)) / (128.0 * (u_shift + 1.0 / 64.0));\n"                     \
    "}\n"

// Colours arrive as 5-bit channel values, each pixel's the floor of the primitive's colour plane
// at its corner; the mask bit written is the batch's set-mask bit.
const char* const kGeoFragment =
    "#version 330 core\n" DITHER_GLSL BASIS_GLSL BLOOM_GLSL CORNER_GLSL R"(
in vec3 v_col;
in vec2 v_native;
flat in int f_dither;
uniform int u_maskset;
uniform int u_dither;
out vec4 frag;
void main() {
    vec3 col = at_corner(v_col);
    if (bloom_skips()) discard;
    vec3 c = to5(col * 8.0, f_dither != 0 ? u_dither : 0, v_native);
    frag = vec4(basis(c), u_maskset != 0 ? 1.0 : 0.0);
}
)";

// Texture coordinates and colours go out twice, interpolated linearly on the screen and with
// perspective, and the fragment shader picks by f_persp and f_cpersp. Multiplying the position by
// w does not move the vertex, as GL divides by w again: x = 768 on a half width of 512 is 0.5,
// with w = 2 it is sent as 1.0 and comes back as 0.5. Flat outputs take one vertex's value for the
// whole primitive, so its vertices should carry equal ones.
const char* const kTexVertex = "#version 330 core\n" DEPTH_GLSL STRETCH_GLSL R"(
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_col;
layout(location = 3) in vec2 a_tpage;
layout(location = 4) in vec2 a_clut;
layout(location = 5) in float a_depth;
layout(location = 6) in float a_raw;
layout(location = 7) in vec4 a_limits;
layout(location = 8) in float a_semi;
layout(location = 9) in float a_q;
layout(location = 10) in float a_twin;
layout(location = 11) in vec4 a_hd_source;
layout(location = 12) in float a_hd_mode;
layout(location = 13) in float a_filter;
uniform float u_shift;
uniform float u_xoff;
noperspective out vec2 v_uv;
out vec2 v_uv_persp;
noperspective out vec3 v_col;
out vec3 v_col_persp;
noperspective out vec2 v_native;
flat out int f_persp;
flat out int f_cpersp;
flat out int f_dither;
flat out ivec2 f_tpage;
flat out ivec2 f_clut;
flat out int f_depth;
flat out int f_raw;
flat out int f_twin;
flat out ivec4 f_limits;
flat out int f_filter;
flat out vec4 f_hd_source;
flat out int f_hd_mode;
flat out int f_3d;
void main() {
    v_uv = a_uv;
    v_uv_persp = a_uv;
    v_col = a_col.rgb;
    v_col_persp = a_col.rgb;
    v_native = a_pos;
    f_persp = a_q > 0.0 ? 1 : 0;
    f_dither = int(a_semi) >> 3;
    f_tpage = ivec2(a_tpage);
    f_clut = ivec2(a_clut);
    f_depth = int(a_depth);
    f_raw = int(a_raw);
    f_twin = int(a_twin);
    f_limits = ivec4(floor(a_limits + 0.5));
    f_filter = int(floor(a_filter + 0.5));
    f_hd_source = a_hd_source;
    f_hd_mode = int(floor(a_hd_mode + 0.5));
    // A perspective weight q makes GL interpolate the texture coordinate as u*q / q; without one,
    // perspective-correct colour divides by z / 1024.
    float sz;
    bool cp;
    float zn = depth_of(a_col.a, sz, cp);
    f_cpersp = cp ? 1 : 0;
    f_3d = sz > 0.5 ? 1 : 0;
    float w = a_q > 0.0 ? 1.0 / a_q : (cp && sz > 0.5 ? sz / 1024.0 : 1.0);
    gl_Position = vec4(((stretch_x(a_pos.x) + u_shift + u_xoff) / u_xhalf - 1.0) * w,
                       ((a_pos.y + u_shift) / 256.0 - 1.0) * w, zn * w, w);
}
)";

// Texels come from the native 16-bit VRAM words: 4- and 8-bit pages index a palette row, 15-bit
// pages hold colours. Word 0 is transparent. u_semipass 1 draws texels without the
// semi-transparency flag (bit 15), 2 only flagged ones, 0 all. The second output carries the
// destination factor for single-pass blending. Built whole, and with NEAREST_ONLY for batches
// none of whose primitives filters, averages a footprint or has a replacement texture, also with
// TEXEL_DEPTH for such batches whose pages all have one texel depth. A software rasteriser runs
// every branch of a shader for every fragment, so the steps a batch does not use would still cost
// each of its pixels their texel fetches.
const char* const kTexFragmentBody = DITHER_GLSL BASIS_GLSL BLOOM_GLSL CORNER_GLSL R"(
noperspective in vec2 v_uv;
in vec2 v_uv_persp;
noperspective in vec3 v_col;
in vec3 v_col_persp;
noperspective in vec2 v_native;
flat in int f_persp;
flat in int f_cpersp;
flat in int f_dither;
flat in ivec2 f_tpage;
flat in ivec2 f_clut;
flat in int f_depth;
flat in int f_raw;
flat in int f_twin;
flat in ivec4 f_limits;
flat in int f_filter;
flat in vec4 f_hd_source;
flat in int f_hd_mode;
uniform usampler2D u_vram;
uniform usampler2D u_palette;
uniform sampler2D u_hd_texture;
uniform int u_semipass;
uniform int u_semimode;
uniform int u_maskset;
uniform int u_dither;
uniform int u_aniso;
out vec4 frag;
out vec4 blend_factor;
uint vram_at(int x, int y) {
    return texelFetch(u_vram, ivec2(x & 1023, y & 511), 0).r;
}
uint palette_at(int x, int y) {
    return texelFetch(u_palette, ivec2(x & 1023, y & 511), 0).r;
}
uint texel_at(ivec2 t) {
    t &= 255;
    ivec2 wmask = ivec2(f_twin & 31, (f_twin >> 5) & 31) * 8;
    ivec2 woff = ivec2((f_twin >> 10) & 31, (f_twin >> 15) & 31) * 8;
    t = (t & ~wmask) | (woff & wmask);
#ifdef TEXEL_DEPTH
    const int depth = TEXEL_DEPTH;
#else
    int depth = f_depth;
#endif
    if (depth == 2) return vram_at(f_tpage.x + t.x, f_tpage.y + t.y);
    if (depth == 1) {
        uint w = vram_at(f_tpage.x + t.x / 2, f_tpage.y + t.y);
        return palette_at(f_clut.x + int((w >> uint(8 * (t.x & 1))) & 255u), f_clut.y);
    }
    uint w = vram_at(f_tpage.x + t.x / 4, f_tpage.y + t.y);
    return palette_at(f_clut.x + int((w >> uint(4 * (t.x & 3))) & 15u), f_clut.y);
}
bool windowed() {
    return (f_twin & 0x3FF) != 0;
}
// The vertex colour of the pixel, taken at its corner for triangles (filter bit 32); set by main
// before any fragment can be discarded, as it takes derivatives.
vec3 g_colour;
bool at_pixel_corner() {
    return (f_filter & 32) != 0;
}
vec3 vertex_colour() {
    return g_colour;
}
vec3 rgb5(uint w) {
    return vec3(float(w & 31u), float((w >> 5) & 31u), float((w >> 10) & 31u));
}
// A texel position kept within the primitive's texel bounds unless a texture window wraps.
ivec2 bounded(ivec2 t) {
    t &= 255;
    return windowed() ? t : clamp(t, f_limits.xy, f_limits.zw);
}
// The four texels of a bilinear sample at uv (the base texel first, then its neighbours toward
// the sub-texel offset) and their weights out of 65,536.
void bilinear_quad(vec2 uv, out uint tx[4], out int wt[4]) {
    vec2 base = floor(uv);
    ivec2 f = ivec2(256.0 * (uv - base));
    ivec2 t0 = ivec2(base);
    ivec2 t1 = bounded(ivec2(f.x < 128 ? t0.x - 1 : t0.x + 1, f.y < 128 ? t0.y - 1 : t0.y + 1));
    t0 = bounded(t0);
    tx = uint[4](texel_at(t0), texel_at(ivec2(t1.x, t0.y)), texel_at(ivec2(t0.x, t1.y)),
                 texel_at(t1));
    ivec2 g = min(abs(f - 128), ivec2(128));
    ivec2 h = 256 - g;
    wt = int[4](h.x * h.y, g.x * h.y, h.x * g.y, g.x * g.y);
}
// Bilinear: each texel weighted only when not transparent (a transparent base is transparent);
// the semi-transparency bit is the weighted majority.
uint texel_bilinear(vec2 uv, out vec3 c) {
    uint tx[4];
    int wt[4];
    bilinear_quad(uv, tx, wt);
    c = vec3(0.0);
    if (tx[0] == 0u) return 0u;
    int total = 0, mask = 0;
    ivec3 sum = ivec3(0);
    for (int i = 0; i < 4; ++i) {
        int w = tx[i] == 0u ? 0 : wt[i];
        total += w;
        if ((tx[i] & 0x8000u) != 0u) mask += w;
        sum += w * ivec3(rgb5(tx[i]));
    }
    c = vec3(sum / total);
    return (tx[0] & 0x7FFFu) | (2 * mask >= total ? 0x8000u : 0u) | 0x10000u;
}
// Stable: up to 4 x 4 bilinear taps spread over the pixel's footprint (at most 8 texels each
// way), each summing only opaque texels with the base texel's semi-transparency bit.
uint texel_stable(vec2 uv, vec2 dx, vec2 dy, out vec3 c) {
    uint base = texel_at(bounded(ivec2(floor(uv))));
    c = rgb5(base);
    if (base == 0u) return 0u;
    uint stp = base & 0x8000u;
    dx *= min(1.0, 8.0 / max(length(dx), 1e-6));
    dy *= min(1.0, 8.0 / max(length(dy), 1e-6));
    int nx = int(clamp(ceil(length(dx)), 1.0, 4.0)), ny = int(clamp(ceil(length(dy)), 1.0, 4.0));
    vec3 acc = vec3(0.0);
    int taps = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            vec2 q = uv + ((float(i) + 0.5) / float(nx) - 0.5) * dx +
                     ((float(j) + 0.5) / float(ny) - 0.5) * dy;
            uint tx[4];
            int wt[4];
            bilinear_quad(q, tx, wt);
            int total = 0;
            vec3 sum = vec3(0.0);
            for (int k = 0; k < 4; ++k) {
                if (tx[k] == 0u || (tx[k] & 0x8000u) != stp) continue;
                total += wt[k];
                sum += float(wt[k]) * rgb5(tx[k]);
            }
            if (total == 0) continue;
            acc += sum / float(total);
            ++taps;
        }
    if (taps > 0) c = floor(acc / float(taps) + 1e-4);
    return base;
}
// The edge-directed filter's distance of two texels: luma and chroma differences, and a step
// when exactly one of them is transparent.
float texel_distance(uint a, uint b) {
    vec3 d = (rgb5(a) - rgb5(b)) / 31.0;
    float y = dot(d, vec3(0.299, 0.587, 0.114));
    float u = dot(d, vec3(-0.169, -0.331, 0.5));
    float v = dot(d, vec3(0.5, -0.419, -0.081));
    return 48.0 * abs(y) + 7.0 * abs(u) + 6.0 * abs(v) + ((a == 0u) != (b == 0u) ? 64.0 : 0.0);
}
// Edge-directed: while the footprint is under half a texel, a pixel in the quadrant of texel E
// toward its neighbours F (across) and H (down) blends toward the nearer of them when the edge
// through F and H is weaker than the one through E and I.
uint texel_edge(vec2 uv, vec2 dx, vec2 dy, out vec3 c) {
    vec2 base = floor(uv), fr = uv - base;
    ivec2 e = bounded(ivec2(base));
    uint E = texel_at(e);
    c = rgb5(E);
    vec2 fw = abs(dx) + abs(dy);
    if (E == 0u || max(fw.x, fw.y) >= 0.5) return E;
    ivec2 s = ivec2(fr.x < 0.5 ? -1 : 1, fr.y < 0.5 ? -1 : 1);
#define NB(ox, oy) texel_at(bounded(e + s * ivec2(ox, oy)))
    uint F = NB(1, 0), H = NB(0, 1);
    if (F == E || H == E) return E;
    uint I = NB(1, 1), B = NB(0, -1), C = NB(1, -1), D = NB(-1, 0), G = NB(-1, 1);
    uint F4 = NB(2, 0), I4 = NB(2, 1), H5 = NB(0, 2), I5 = NB(1, 2);
#undef NB
    float we = texel_distance(E, C) + texel_distance(E, G) + texel_distance(I, H5) +
               texel_distance(I, F4) + 4.0 * texel_distance(H, F);
    float wi = texel_distance(H, D) + texel_distance(H, I5) + texel_distance(F, I4) +
               texel_distance(F, B) + 4.0 * texel_distance(E, I);
    if (!(we < wi)) return E;
    uint P = texel_distance(E, F) <= texel_distance(E, H) ? F : H;
    if (P == 0u) return E;
    vec2 l = mix(1.0 - fr, fr, greaterThan(vec2(s), vec2(0.0)));
    float t = clamp((l.x + l.y - 1.5) / max(fw.x + fw.y, 0.001) + 0.5, 0.0, 1.0);
    c = mix(c, rgb5(P), t);
    return E;
}
// Level of detail: along the footprint's major axis, up to u_aniso boxes of k x k texels
// averaged over the opaque texels with the semi-transparency bit `stp`.
void lod_average(vec2 uv, vec2 dx, vec2 dy, uint stp, inout vec3 c) {
    float lx = length(dx), ly = length(dy);
    float major = max(lx, ly), minor = max(min(lx, ly), 1.0);
    if (major <= 1.0) return;
    vec2 axis = lx >= ly ? dx : dy;
    int n = int(clamp(ceil(major / minor), 1.0, float(u_aniso)));
    int k = int(clamp(ceil(max(minor, major / float(n))), 1.0, 8.0));
    while (k > 1 && n * k * k > 64) --k;
    vec3 sum = vec3(0.0);
    int hits = 0;
    for (int i = 0; i < n; ++i) {
        vec2 q = uv + ((float(i) + 0.5) / float(n) - 0.5) * axis;
        ivec2 q0 = ivec2(floor(q - 0.5 * float(k - 1)));
        for (int y = 0; y < k; ++y)
            for (int x = 0; x < k; ++x) {
                uint w = texel_at(bounded(q0 + ivec2(x, y)));
                if (w == 0u || (w & 0x8000u) != stp) continue;
                sum += rgb5(w);
                ++hits;
            }
    }
    if (hits > 0) c = floor(sum / float(hits) + 1e-4);
}
// A native texel position in the replacement's texels: the image stands for the native rectangle
// at f_hd_source.xy of extent f_hd_source.zw.
vec2 hd_pos(vec2 uv) {
    vec2 extent = mix(vec2(1.0), f_hd_source.zw, notEqual(f_hd_source.zw, vec2(0.0)));
    return (uv - f_hd_source.xy) / extent * vec2(textureSize(u_hd_texture, 0));
}
vec4 hd_texel(vec2 p) {
    ivec2 size = textureSize(u_hd_texture, 0);
    return texelFetch(u_hd_texture, clamp(ivec2(floor(p)), ivec2(0), size - 1), 0);
}
// The native position a nearest lookup takes: the texture window applied, or else clamped to the
// primitive's texel bounds with the fraction at the clamped side.
vec2 hd_nearest_uv(vec2 uv) {
    vec2 base = floor(uv), frac = uv - base;
    if (windowed()) {
        ivec2 t = ivec2(base) & 255;
        ivec2 wmask = ivec2(f_twin & 31, (f_twin >> 5) & 31) * 8;
        ivec2 woff = ivec2((f_twin >> 10) & 31, (f_twin >> 15) & 31) * 8;
        return vec2((t & ~wmask) | (woff & wmask)) + frac;
    }
    vec2 lo = vec2(f_limits.xy), hi = vec2(f_limits.zw);
    vec2 r = uv;
    if (base.x < lo.x) r.x = lo.x;
    if (base.x > hi.x) r.x = hi.x + 0.999;
    if (base.y < lo.y) r.y = lo.y;
    if (base.y > hi.y) r.y = hi.y + 0.999;
    return r;
}
// The replacement's colour at uv: filtered with the primitive's derivatives when the filter is on,
// kept half a replacement texel inside the bounds; nearest otherwise, under a texture window and
// outside the page.
vec4 hd_sample(vec2 uv, vec2 dx, vec2 dy) {
    if ((f_filter & 15) == 0 || windowed() || any(lessThan(uv, vec2(0.0))) ||
        any(greaterThan(uv, vec2(256.0))))
        return hd_texel(hd_pos(hd_nearest_uv(uv)));
    vec2 size = vec2(textureSize(u_hd_texture, 0));
    vec2 a = hd_pos(vec2(f_limits.xy)) + 0.5, b = hd_pos(vec2(f_limits.zw) + 1.0) - 0.5;
    vec2 p = clamp(hd_pos(uv), min(a, b), max(a, b));
    return textureGrad(u_hd_texture, p / size, dx / size, dy / size);
}
// An indexed replacement: red x 255 is a palette index of the live palette row, alpha below 0.5
// transparent. n x n nearest taps over the footprint are averaged over the opaque ones; the
// semi-transparency bit comes from the first; fewer than half the taps opaque is transparent.
uint hd_indexed(vec2 uv, vec2 dx, vec2 dy) {
    vec2 fp = max(abs(dx), abs(dy));
    int n = int(clamp(ceil(max(fp.x, fp.y)), 1.0, 4.0));
    vec2 p0 = hd_pos(hd_nearest_uv(uv));
    int hits = 0;
    uint first = 0u;
    ivec3 sum = ivec3(0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            vec2 off = ((vec2(i, j) + 0.5) / float(n) - 0.5) * fp;
            vec4 h = hd_texel(p0 + off);
            if (h.a < 0.5) continue;
            uint w = palette_at(f_clut.x + int(h.r * 255.0 + 0.5), f_clut.y);
            if (hits == 0) first = w;
            ++hits;
            sum += ivec3(int(w & 31u), int((w >> 5) & 31u), int((w >> 10) & 31u));
        }
    if (2 * hits < n * n) return 0u;
    ivec3 c = sum / hits;
    return uint(c.r | (c.g << 5) | (c.b << 10)) | (first & 0x8000u) | 0x10000u;
}
// The replacement's colour (8-bit units) and semi-transparency bit; false when transparent.
bool hd_texel_for(vec2 uv, vec2 dx, vec2 dy, out vec3 c8, out bool stp) {
    if (f_hd_mode == 5) {
        uint w = hd_indexed(uv, dx, dy);
        c8 = vec3(float(w & 31u), float((w >> 5) & 31u), float((w >> 10) & 31u)) * 8.0;
        stp = (w & 0x8000u) != 0u;
        return w != 0u;
    }
    vec4 h = hd_sample(uv, dx, dy);
    c8 = h.rgb * 255.0;
    if (f_hd_mode == 1) {
        uint native = texel_at(ivec2(floor(uv)));
        stp = (native & 0x8000u) != 0u;
        return h.a > 0.0 && native != 0u;
    }
    if (f_hd_mode == 2) {
        stp = false;
        return h.a >= 128.0 / 255.0;
    }
    if (f_hd_mode == 4) {
        stp = h.a < 1.0;
        return h.a > 0.0;
    }
    stp = h.a <= 242.0 / 255.0;
    return h != vec4(0.0) && (stp || h.rgb != vec3(0.0));
}
// A replacement keeps its colour depth unless it is modulated into dithering.
void main_hd(vec2 uv, vec2 dx, vec2 dy) {
    vec3 c8;
    bool stp;
    if (!hd_texel_for(uv, dx, dy, c8, stp)) discard;
    if (u_semipass == 1 && stp) discard;
    if (u_semipass == 2 && !stp) discard;
    if (f_raw == 0) c8 = min(c8 * clamp(floor(vertex_colour() + 1e-4), 0.0, 31.0) / 16.0, vec3(255.0));
    vec3 c = f_dither != 0 && u_dither != 0 ? to5(c8, u_dither, v_native) * 8.0 / 255.0
                                            : c8 / 255.0;
    frag = vec4(c, (stp || u_maskset != 0) ? 1.0 : 0.0);
    blend_factor = vec4(u_semipass == 2 && u_semimode == 0 ? 0.5 : 1.0);
}
void main() {
    vec3 col = f_cpersp != 0 ? v_col_persp : v_col;
    vec3 col_corner = at_corner(col);
    g_colour = at_pixel_corner() ? col_corner : col;
    vec2 uv = f_persp != 0 ? v_uv_persp : v_uv;
    vec2 uv_corner = at_corner(uv);
    if (bloom_skips()) discard;
    vec3 c;
    uint texel;
#ifndef NEAREST_ONLY
    vec2 hd_p = hd_pos(uv);
    vec2 hd_dx = dFdx(hd_p), hd_dy = dFdy(hd_p);
    if (f_hd_mode != 0) {
        main_hd(uv, hd_dx, hd_dy);
        return;
    }
    // The sample grid sits 1/64 into each native pixel; the filters sample its centre.
    vec2 centre = uv + u_shift - 1.0 / 64.0;
    vec2 dx = dFdx(uv), dy = dFdy(uv);
    int fmode = f_filter & 15;
    if (fmode == 1)
        texel = texel_bilinear(centre, c);
    else if (fmode == 2)
        texel = texel_stable(centre, dx, dy, c);
    else if (fmode == 3)
        texel = texel_edge(uv, dx, dy, c);
    else
#endif
    {
        // A triangle's coordinate at the pixel's own corner, with a bias above GL's float
        // interpolation error so that an exact whole texel does not fall just below itself.
        vec2 at = at_pixel_corner() ? uv_corner + 1.0 / 1024.0 : uv;
        texel = texel_at(ivec2(floor(at)));
        c = rgb5(texel);
    }
    if (texel == 0u) discard;
    bool flagged = (texel & 0x8000u) != 0u;
#ifndef NEAREST_ONLY
    if ((f_filter & 16) != 0) lod_average(uv, dx, dy, texel & 0x8000u, c);
#endif
    if (u_semipass == 1 && flagged) discard;
    if (u_semipass == 2 && !flagged) discard;
    if (f_raw == 0) {
        vec3 m = clamp(floor(vertex_colour() + 1e-4), 0.0, 31.0);
        c = to5(c * m / 2.0, f_dither != 0 ? u_dither : 0, v_native);
    }
    frag = vec4(basis(c), (flagged || u_maskset != 0) ? 1.0 : 0.0);
    blend_factor = vec4(u_semipass == 2 && u_semimode == 0 ? 0.5 : 1.0);
}
)";

// Positions are native VRAM pixels whatever the surface's scale: x = 512 lands at 0, the middle of
// the 1024 columns, and y = 256 in the middle of the 512 rows. Row 0 goes to the bottom in GL's
// terms, so VRAM rows and framebuffer rows run the same way.
const char* const kBlitVertex = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
void main() {
    gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0,
                       0.0, 1.0);
}
)";

// The source texel follows from the target pixel by whole-number division: pixel 13 with a divisor
// of 4 and an offset of 10 reads texel 3 + 10 = 13. Pass 1 draws only texels without the mask bit,
// pass 2 only those with it, and other values draw both. An alpha of 0.5 or more counts as the bit
// being set, and the copy keeps it or, with u_maskset, forces it on.
const char* const kBlitFragment = R"(#version 330 core
uniform sampler2D u_src;
uniform int u_stp_pass;
uniform int u_maskset;
uniform int u_src_div;
uniform ivec2 u_src_off;
out vec4 frag;
void main() {
    vec4 t = texelFetch(u_src, ivec2(gl_FragCoord.xy) / u_src_div + u_src_off, 0);
    if (u_stp_pass == 1 && t.a >= 0.5) discard;
    if (u_stp_pass == 2 && t.a < 0.5) discard;
    frag = vec4(t.rgb, (t.a >= 0.5 || u_maskset != 0) ? 1.0 : 0.0);
}
)";

// Each native word from the top-left internal-resolution pixel of its block.
const char* const kPackFragment = R"(#version 330 core
uniform sampler2D u_hr;
uniform int u_scale;
out uint frag;
void main() {
    vec4 c = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_scale, 0);
    uvec3 k = uvec3(c.rgb * 255.0 + 0.5) >> 3u;
    frag = k.r | (k.g << 5u) | (k.b << 10u) | (c.a >= 0.5 ? 0x8000u : 0u);
}
)";

// The feedback copy between native-wide surfaces: the quad u_rect (wide-local native pixels) of a
// surface u_size native pixels large, each pixel taking the source texel u_src_delta away.
const char* const kFeedbackVertex = R"(#version 330 core
uniform vec4 u_rect;
uniform vec2 u_size;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    vec2 p = mix(u_rect.xy, u_rect.zw, corner);
    gl_Position = vec4(p / u_size * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Transparent source texels (black without the mask bit) are skipped; the rest are 5-bit colours
// drawn like semi-transparent texels: modulated unless raw, always with the mask bit.
const char* const kFeedbackFragment = "#version 330 core\n" BASIS_GLSL R"(
uniform float u_dst_scale;
uniform vec2 u_src_delta;
uniform float u_src_scale;
uniform sampler2D u_src;
uniform vec3 u_mod;
uniform int u_raw;
out vec4 frag;
void main() {
    vec2 n = gl_FragCoord.xy / u_dst_scale + u_src_delta;
    vec4 t = texelFetch(u_src, ivec2(floor(n * u_src_scale)), 0);
    if (t.a < 0.5 && t.rgb == vec3(0.0)) discard;
    vec3 c = basis(floor(floor(t.rgb * 255.0 + 0.5) / 8.0));
    if (u_raw == 0) c = clamp(c * u_mod / 255.0 * 2.0, 0.0, 1.0);
    frag = vec4(c, 1.0);
}
)";

// Returns the shader object, which the caller must delete, or 0 after printing the compiler's log.
// The null length array means that source has to end with a zero byte.
GLuint compile_stage(GLenum kind, const char* source) {
    const GLuint shader = g_gl_api.p_glCreateShader(kind);
    g_gl_api.p_glShaderSource(shader, 1, &source, nullptr);
    g_gl_api.p_glCompileShader(shader);
    GLint ok = 0;
    g_gl_api.p_glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    char log[kInfoLogBytes] = {};
    g_gl_api.p_glGetShaderInfoLog(shader, kInfoLogBytes, nullptr, log);
    std::printf("fenwarp: GL shader compile failed: %s\n", log);
    // Flushed at once so that the message is not lost in the buffer if the program ends soon after
    // the failure.
    std::fflush(stdout);
    g_gl_api.p_glDeleteShader(shader);
    return 0;
}

// Needs a linked program. A name that is missing or was optimised away gives -1, which the
// glUniform calls accept and ignore.
GLint uniform_at(GLuint prog, const char* name) {
    return g_gl_api.p_glGetUniformLocation(prog, name);
}

// One textured program, its fragment shader's body after the version line and `defines`.
glr::TexProgram build_tex_program(const char* defines) {
    // Each define must end with a newline, because the body follows directly: without it the
    // body's first line would become part of the define. A failed build returns a record with prog
    // 0, which gl_build_drawing_programs checks for.
    glr::TexProgram t;
    const std::string fragment = std::string(kGlslVersion) + defines + kTexFragmentBody;
    // The last argument is 1 because this shader has a second output, blend_factor, which has to
    // be bound as the second blend source before linking.
    t.prog = build_program_ex(kTexVertex, fragment.c_str(), 1);
    if (t.prog == 0) return t;
    // The narrower variants compile out the code that reads u_hd_texture and u_aniso, so those
    // locations may be -1 there; setting them on all kinds alike is harmless.
    const auto loc = [&t](const char* name) { return uniform_at(t.prog, name); };
    // Zero only drops the low bits, 2 takes the pattern from the output pixel, and other values
    // take it from the native pixel, so that the pattern grows with the scale. At native pixel (1,
    // 2) the offset is entry 9, which is 1: a channel of 119 becomes 120 / 8 = 15 instead of 14.
    t.u_dither = loc("u_dither");
    // Channel 16 is written as 128 / 255 with this set, and as 16 / 31 without. The packing shader
    // reverses only the first form, so exact values in VRAM depend on it.
    t.u_accurate = loc("u_accurate");
    // Caps the number of boxes along the long axis of the footprint, for primitives with filter
    // bit 16. With a footprint of 6 by 1 texels and a cap of 4, lod_average places 4 boxes of 2 x
    // 2 texels, 16 reads in all; it shrinks the boxes whenever the total would pass 64.
    t.u_aniso = loc("u_aniso");
    // At z = 1792 without a bias the depth is 1 - 512 / 2048 = 0.75. A bias of 0.01 turns z into
    // 1792 * 0.99 - 48 = 1726.08 and the depth into about 0.742, slightly nearer. The max with 1
    // keeps small z from going to zero or below.
    t.u_zbias = loc("u_zbias");
    // At scale 4 this is 0.125 - 1/64 = 0.109375. at_corner then divides the sum of the per-pixel
    // slopes by 128 * 0.125 = 16; as an output pixel is a quarter of a native one, that takes back
    // 1/64 of the native slope. A wrong shift therefore moves the geometry and spoils the colours
    // and texel choice too.
    t.u_shift = loc("u_shift");
    t.u_xoff = loc("u_xoff");
    // Half the target's width in native pixels. It turns x into clip space and also sets the size
    // of the untouched band in stretch_x, so it must be changed whenever a surface of another
    // width is the target.
    t.u_xhalf = loc("u_xhalf");
    // With a half width of 213, a centre of 213 and a scale of -1.5, the band reaches 213 / 1.5 =
    // 142 to each side. A vertex at 363 lies 150 away, 8 beyond the band, and moves to 213 + 142 +
    // 8 * 1.5 = 367.
    t.u_xscale = loc("u_xscale");
    t.u_xcenter = loc("u_xcenter");
    // bloom_skips tests for exactly 1, so ordinary colour drawing has to leave this at another
    // value, or flat 2D primitives would vanish.
    t.u_bcls = loc("u_bcls");
    t.u_badd = loc("u_badd");
    // An integer sampler read with texelFetch, so the texture must have an unsigned integer
    // format. Coordinates wrap at 1024 x 512. In an 8-bit page texel 5 is the high byte of word 2;
    // in a 4-bit page texel 6 is the third nibble of word 1, reached by a shift of 8.
    t.u_vram = loc("u_vram");
    // Palettes are read through a sampler of their own, at the primitive's palette position plus
    // the index. The texture window is applied before any lookup: with a mask and an offset of 1,
    // both meaning 8 texels, coordinate 5 becomes 13.
    t.u_palette = loc("u_palette");
    // A replacement image stands in for a native rectangle: with 256 columns for 64 native texels,
    // a position 10 texels in reads column 40. A zero extent counts as 1 to avoid dividing by
    // zero. f_hd_mode decides where transparency comes from: mode 1 asks the native texel as well,
    // mode 2 cuts at alpha 128 / 255 and is never semi-transparent, mode 4 is semi-transparent
    // below full alpha, and mode 5 looks colours up in the live palette.
    t.u_hd_texture = loc("u_hd_texture");
    // Blend state holds for a whole draw, while semi-transparency is decided per texel. A batch
    // can therefore be drawn twice, once with 1 for the opaque texels and once with 2 for the
    // flagged ones.
    t.u_semipass = loc("u_semipass");
    // Has an effect only together with u_semipass 2: mode 0 then outputs a blend factor of 0.5,
    // and every other combination outputs 1.0.
    t.u_semimode = loc("u_semimode");
    // Forces the mask bit on in the output; without it, alpha carries on the texel's own flag.
    t.u_maskset = loc("u_maskset");
    return t;
}

} // namespace

// Copies the whole record into s_tex, so that code writing uniforms through s_tex uses locations
// that match the program now in use. Uniform values do not move along: each kind keeps its own,
// and a setting must have been written to the kind chosen here. The index is not checked, so kind
// must be one of the built slots.
void gl_tex_program_use(int kind) {
    g_gl_context.process.s_tex = g_gl_context.process.s_tex_kinds[kind];
    g_gl_api.p_glUseProgram(g_gl_context.process.s_tex.prog);
}

// Without inputs or outputs, vertices 0, 1 and 2 land at (-1, -1), (3, -1) and (-1, 3), one
// triangle that covers the viewport. A fragment shader paired with it finds its place from
// gl_FragCoord.
const char kFullScreenVertex[] = R"(#version 330 core
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Returns a linked program owned by the caller, or 0 after a failure has been printed; shader
// objects are released on every path. Set dual_source only for a fragment shader that declares
// both frag and blend_factor.
GLuint build_program_ex(const char* vertex_source, const char* fragment_source, int dual_source) {
    const GLuint vs = compile_stage(GL_VERTEX_SHADER, vertex_source);
    if (vs == 0) return 0;
    const GLuint fs = compile_stage(GL_FRAGMENT_SHADER, fragment_source);
    if (fs == 0) {
        g_gl_api.p_glDeleteShader(vs);
        return 0;
    }
    const GLuint prog = g_gl_api.p_glCreateProgram();
    g_gl_api.p_glAttachShader(prog, vs);
    g_gl_api.p_glAttachShader(prog, fs);
    if (dual_source) {
        // Both outputs go to colour buffer 0, frag as index 0 and blend_factor as index 1, where
        // the blend unit reads it as its second source. These bindings take effect only at the
        // link, so they must come before it.
        g_gl_api.p_glBindFragDataLocationIndexed(prog, 0, 0, "frag");
        g_gl_api.p_glBindFragDataLocationIndexed(prog, 0, 1, "blend_factor");
    }
    g_gl_api.p_glLinkProgram(prog);
    // Attached shaders are merely marked here; GL frees them once the program itself is gone,
    // whether or not the link succeeded.
    g_gl_api.p_glDeleteShader(vs);
    g_gl_api.p_glDeleteShader(fs);
    GLint ok = 0;
    g_gl_api.p_glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (ok) return prog;
    char log[kInfoLogBytes] = {};
    g_gl_api.p_glGetProgramInfoLog(prog, kInfoLogBytes, nullptr, log);
    std::printf("fenwarp: GL program link failed: %s\n", log);
    std::fflush(stdout);
    if (g_gl_api.p_glDeleteProgram) g_gl_api.p_glDeleteProgram(prog);
    return 0;
}

// Returns 0 if a drawing, blit or packing program fails. All of them are attempted before the
// test, so one run prints the log of each that is broken. No uniform is set in that case.
int gl_build_drawing_programs() {
    g_gl_context.process.s_geo = {};
    g_gl_context.process.s_tex = {};
    g_gl_context.process.s_blit = {};
    g_gl_context.process.s_pack = {};
    g_gl_context.process.s_geo.prog = build_program_ex(kGeoVertex, kGeoFragment, 0);
    // The variant that can draw any batch, as it keeps all filters and replacement code and takes
    // the texel depth from each primitive.
    g_gl_context.process.s_tex_kinds[kTexWhole] = build_tex_program("");
    g_gl_context.process.s_tex_kinds[kTexNearestOnly] =
        build_tex_program("#define NEAREST_ONLY 1\n");
    // Slot kTexNearestDepth + depth is fixed to one texel format: 2 reads colours directly, 1
    // means 8-bit and anything else 4-bit indices. A batch with mixed formats drawn with one of
    // these would decode part of its texels wrongly.
    for (int depth = 0; depth < kTexDepths; ++depth) {
        const std::string defines =
            "#define NEAREST_ONLY 1\n#define TEXEL_DEPTH " + std::to_string(depth) + "\n";
        g_gl_context.process.s_tex_kinds[kTexNearestDepth + depth] =
            build_tex_program(defines.c_str());
    }
    // Starts with the whole variant, so that s_tex is usable before the first call of
    // gl_tex_program_use.
    g_gl_context.process.s_tex = g_gl_context.process.s_tex_kinds[kTexWhole];
    g_gl_context.process.s_blit.prog = build_program_ex(kBlitVertex, kBlitFragment, 0);
    // Packs by undoing the storage form: channel 21 is held as 168 / 255, comes back as 168, and a
    // shift by 3 gives 21 again. Red 31 alone with the mask bit set becomes 0x801F. Adding 0.5
    // first absorbs the small error of the float conversion.
    g_gl_context.process.s_pack.prog = build_program_ex(kFullScreenVertex, kPackFragment, 0);
    // One failed variant rejects them all, so gl_tex_program_use never has to deal with an empty
    // slot.
    const bool tex_built = std::all_of(std::begin(g_gl_context.process.s_tex_kinds),
                                       std::end(g_gl_context.process.s_tex_kinds),
                                       [](const glr::TexProgram& t) { return t.prog != 0; });
    if (!g_gl_context.process.s_geo.prog || !tex_built || !g_gl_context.process.s_blit.prog ||
        !g_gl_context.process.s_pack.prog)
        return 0;
    const auto loc = uniform_at;
    g_gl_context.process.s_geo.u_shift = loc(g_gl_context.process.s_geo.prog, "u_shift");
    g_gl_context.process.s_geo.u_xoff = loc(g_gl_context.process.s_geo.prog, "u_xoff");
    g_gl_context.process.s_geo.u_xhalf = loc(g_gl_context.process.s_geo.prog, "u_xhalf");
    g_gl_context.process.s_geo.u_xscale = loc(g_gl_context.process.s_geo.prog, "u_xscale");
    g_gl_context.process.s_geo.u_xcenter = loc(g_gl_context.process.s_geo.prog, "u_xcenter");
    g_gl_context.process.s_geo.u_bcls = loc(g_gl_context.process.s_geo.prog, "u_bcls");
    g_gl_context.process.s_geo.u_badd = loc(g_gl_context.process.s_geo.prog, "u_badd");
    g_gl_context.process.s_geo.u_maskset = loc(g_gl_context.process.s_geo.prog, "u_maskset");
    g_gl_context.process.s_geo.u_dither = loc(g_gl_context.process.s_geo.prog, "u_dither");
    g_gl_context.process.s_geo.u_accurate = loc(g_gl_context.process.s_geo.prog, "u_accurate");
    g_gl_context.process.s_geo.u_zbias = loc(g_gl_context.process.s_geo.prog, "u_zbias");
    g_gl_context.process.s_blit.u_shift = loc(g_gl_context.process.s_blit.prog, "u_shift");
    g_gl_context.process.s_blit.u_src = loc(g_gl_context.process.s_blit.prog, "u_src");
    g_gl_context.process.s_blit.u_stp_pass = loc(g_gl_context.process.s_blit.prog, "u_stp_pass");
    g_gl_context.process.s_blit.u_maskset = loc(g_gl_context.process.s_blit.prog, "u_maskset");
    g_gl_context.process.s_blit.u_src_div = loc(g_gl_context.process.s_blit.prog, "u_src_div");
    g_gl_context.process.s_blit.u_src_off = loc(g_gl_context.process.s_blit.prog, "u_src_off");
    g_gl_context.process.s_pack.u_hr = loc(g_gl_context.process.s_pack.prog, "u_hr");
    g_gl_context.process.s_pack.u_scale = loc(g_gl_context.process.s_pack.prog, "u_scale");
    // Built after the check above, so its failure does not fail the whole build; a prog of 0 tells
    // that the copy is not available.
    g_gl_context.process.s_feedback = {};
    g_gl_context.process.s_feedback.prog = build_program_ex(kFeedbackVertex, kFeedbackFragment, 0);
    if (g_gl_context.process.s_feedback.prog != 0) {
        const GLuint fp = g_gl_context.process.s_feedback.prog;
        // The corners come from the two low bits of gl_VertexID: vertices 0 to 3 are (0, 0), (1,
        // 0), (0, 1) and (1, 1), the order of a triangle strip.
        g_gl_context.process.s_feedback.u_rect = loc(fp, "u_rect");
        g_gl_context.process.s_feedback.u_size = loc(fp, "u_size");
        g_gl_context.process.s_feedback.u_dst_scale = loc(fp, "u_dst_scale");
        // Given in native pixels. At a target scale of 2, pixel centre 20.5 is native 10.25; a
        // delta of -4 makes 6.25, and a source scale of 2 reads texel 12.
        g_gl_context.process.s_feedback.u_src_delta = loc(fp, "u_src_delta");
        g_gl_context.process.s_feedback.u_src_scale = loc(fp, "u_src_scale");
        g_gl_context.process.s_feedback.u_src = loc(fp, "u_src");
        // On a scale of 0 to 255 where 128 is close to neutral: 128 / 255 * 2 is about 1.004.
        // Larger values brighten, and the shader clamps the result at 1.
        g_gl_context.process.s_feedback.u_mod = loc(fp, "u_mod");
        g_gl_context.process.s_feedback.u_raw = loc(fp, "u_raw");
        g_gl_context.process.s_feedback.u_accurate = loc(fp, "u_accurate");
    }

    // Canonical values for drawing into the internal-resolution surface.
    g_gl_api.p_glUseProgram(g_gl_context.process.s_geo.prog);
    // glUniform acts on the program in use, hence the glUseProgram ahead of each group. Code that
    // draws into another surface changes these values and has to put them back for the next user.
    g_gl_api.p_glUniform1f(g_gl_context.process.s_geo.u_shift, g_gl_context.s_shift_hr);
    g_gl_api.p_glUniform1f(g_gl_context.process.s_geo.u_xoff, 0.0f);
    g_gl_api.p_glUniform1f(g_gl_context.process.s_geo.u_xhalf, glr::kVramW / 2.0f);
    // A scale of exactly 1 makes stretch_x return x untouched. It has to be set, as uniforms start
    // at zero after linking and a zero scale would collapse all x onto the centre. The bloom
    // uniforms can stay at their initial zero, with which no pixel is skipped.
    g_gl_api.p_glUniform1f(g_gl_context.process.s_geo.u_xscale, 1.0f);
    g_gl_api.p_glUniform1i(g_gl_context.process.s_geo.u_dither, g_gl_backend.s_dither_mode);
    // Every kind gets the same values, since a later switch of the kind only changes the program
    // and brings its own uniforms along.
    gl_tex_programs_each([](const glr::TexProgram& t) {
        g_gl_api.p_glUniform1i(t.u_dither, g_gl_backend.s_dither_mode);
        g_gl_api.p_glUniform1f(t.u_shift, g_gl_context.s_shift_hr);
        g_gl_api.p_glUniform1f(t.u_xoff, 0.0f);
        g_gl_api.p_glUniform1f(t.u_xhalf, glr::kVramW / 2.0f);
        g_gl_api.p_glUniform1f(t.u_xscale, 1.0f);
        // These unit numbers are a fixed agreement with the code that binds textures: VRAM words
        // on 0, palettes on 1 and the replacement image on 2.
        g_gl_api.p_glUniform1i(t.u_vram, 0);
        g_gl_api.p_glUniform1i(t.u_palette, 1);
        g_gl_api.p_glUniform1i(t.u_hd_texture, 2);
    });
    g_gl_api.p_glUseProgram(g_gl_context.process.s_blit.prog);
    g_gl_api.p_glUniform1f(g_gl_context.process.s_blit.u_shift, g_gl_context.s_shift_hr);
    g_gl_api.p_glUniform1i(g_gl_context.process.s_blit.u_src, 0);
    g_gl_api.p_glUseProgram(g_gl_context.process.s_pack.prog);
    g_gl_api.p_glUniform1i(g_gl_context.process.s_pack.u_hr, 0);
    g_gl_api.p_glUseProgram(0);
    // Comes last because it can rely on all programs and locations being in place by now.
    gl_apply_program_settings();
    return 1;
}

namespace {

// One vertex attribute: its layout location in the shader, its number of floats and its byte
// offset within a vertex.
struct Attr {
    GLuint index;
    GLint size;
    int offset_bytes;
};

// Returns the vertex array and hands the new buffer back through vbo; the caller keeps both. The
// buffer has no storage yet, so vertices must be uploaded before a draw.
GLuint make_vao(GLuint* vbo, int stride, const Attr* attrs, int count) {
    GLuint vao = 0;
    g_gl_api.p_glGenVertexArrays(1, &vao);
    g_gl_api.p_glGenBuffers(1, vbo);
    g_gl_api.p_glBindVertexArray(vao);
    // glVertexAttribPointer remembers the buffer bound at this moment, so the bind must come
    // before the loop.
    g_gl_api.p_glBindBuffer(GL_ARRAY_BUFFER, *vbo);
    for (int i = 0; i < count; ++i) {
        g_gl_api.p_glEnableVertexAttribArray(attrs[i].index);
        // All attributes are floats, flags and page numbers included. This is why the textured
        // vertex shader converts them back with int and ivec2.
        g_gl_api.p_glVertexAttribPointer(
            attrs[i].index, attrs[i].size, GL_FLOAT, GL_FALSE, stride,
            reinterpret_cast<const void*>(static_cast<intptr_t>(attrs[i].offset_bytes)));
    }
    // The vertex array is released first, so that later attribute or element buffer changes made
    // elsewhere do not end up in it.
    g_gl_api.p_glBindVertexArray(0);
    g_gl_api.p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    return vao;
}

} // namespace

// Needs a current context and reports no status. The strides and offsets describe the vertices as
// they are written to the buffers, so a change there must be made here and in the shader's
// locations together.
void gl_create_vertex_arrays() {
    // A flat vertex is 2 + 4 + 1 = 7 floats or 28 bytes, a textured one 27 floats or 108 bytes,
    // and a blit vertex 2 floats or 8 bytes.
    constexpr int kGeoStride = 28, kTexStride = 108, kBlitStride = 8;
    const Attr geo[] = {{0, 2, 0}, {1, 4, 8}, {2, 1, 24}};
    // Each offset is the previous offset plus four bytes per float: location 7 starts at 56 with 4
    // floats, so location 8 starts at 72. The last, location 13 at 104, ends at 108, exactly the
    // stride.
    const Attr tex[] = {{0, 2, 0},   {1, 2, 8},   {2, 4, 16},   {3, 2, 32},  {4, 2, 40},
                        {5, 1, 48},  {6, 1, 52},  {7, 4, 56},   {8, 1, 72},  {9, 1, 76},
                        {10, 1, 80}, {11, 4, 84}, {12, 1, 100}, {13, 1, 104}};
    const Attr blit[] = {{0, 2, 0}};
    g_gl_context.process.s_geo_vao = make_vao(&g_gl_context.process.s_geo_vbo, kGeoStride, geo,
                                              static_cast<int>(std::size(geo)));
    g_gl_context.process.s_tex_vao = make_vao(&g_gl_context.process.s_tex_vbo, kTexStride, tex,
                                              static_cast<int>(std::size(tex)));
    g_gl_context.process.s_blit_vao =
        make_vao(&g_gl_context.process.s_blit_vbo, kBlitStride, blit, 1);
    // Has no attributes, for draws whose vertex shader uses only gl_VertexID; a core profile still
    // demands a bound vertex array for them.
    g_gl_api.p_glGenVertexArrays(1, &g_gl_context.process.s_empty_vao);
}
