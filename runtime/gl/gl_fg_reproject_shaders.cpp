// The GLSL sources of depth reprojection, "#version 330" like the renderer's other programs. Maps
// hold (inverse depth, class, view) per texel; classes are 0 screen-space, 1 placed in depth, 2
// unplaced object, 3 small moving screen element, 4 far background.
#include "gl/gl_fg_reproject_shaders.h"

// Draw it with three vertices and no attributes: ids 0, 1 and 2 give (-1, -1), (3, -1) and (-1,
// 3), one triangle that covers the whole clip square without a diagonal seam.
const char kRpFullTriangleVs[] = R"(#version 330
void main() {
    vec2 p = gl_VertexID == 1 ? vec2(3.0, -1.0) : (gl_VertexID == 2 ? vec2(-1.0, 3.0) : vec2(-1.0));
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Fills in the texels that do not move with depth. Class 0 copies u_src; class 3 copies u_prev, or
// u_src when there is none, and must be tested before the discard that leaves the other classes to
// what the target already holds. The map has two texels per display pixel: with u_S 3 and u_org 0,
// fragment 30.5 gives p 10.17 and map texel 20. u_prev is read at the same texel as u_src, so both
// need the same layout.
const char kRpResolveFs[] = R"(#version 330
uniform sampler2D u_src;
uniform sampler2D u_z;
uniform sampler2D u_prev;
uniform int u_has_prev;
uniform ivec2 u_zsize;
uniform vec2 u_org;
uniform vec2 u_srcorg;
uniform float u_S;
uniform int u_dbg;
out vec4 o_color;
void main() {
    vec2 p = (gl_FragCoord.xy - u_org) / u_S;
    float cls = texelFetch(u_z, clamp(ivec2(2.0 * p), ivec2(0), u_zsize - 1), 0).y;
    ivec2 t = ivec2(gl_FragCoord.xy - u_org + u_srcorg * u_S);
    if (u_dbg == 2) {
        float b = abs(cls - 3.0) < 0.5 ? 1.0 : (abs(cls) < 0.5 ? 0.5 : 0.0);
        o_color = vec4(abs(cls - 1.0) < 0.5 ? 0.0 : 1.0, abs(cls - 2.0) < 0.5 ? 1.0 : 0.0, b, 1.0);
        return;
    }
    if (cls > 2.5 && cls < 3.5) {
        o_color = u_has_prev == 1 ? texelFetch(u_prev, t, 0) : texelFetch(u_src, t, 0);
        return;
    }
    if (cls > 0.5) discard;
    o_color = texelFetch(u_src, t, 0);
}
)";

// a_p holds x, y, inverse depth and class. Depth grows with distance: an inverse depth of 1/65536
// gives d 0.25, while zero or less gives 0, the nearest, which keeps screen-space prims in front
// under a less-than test. With w at 1, v_iz is interpolated linearly on screen, as inverse depth
// on a plane requires. Class and view are flat, so a triangle's vertices must agree on them.
const char kRpDepthVs[] = R"(#version 330
layout(location = 0) in vec4 a_p;
layout(location = 1) in float a_view;
uniform vec2 u_size;
out float v_iz;
flat out float v_cls;
flat out float v_view;
void main() {
    float d = a_p.z > 0.0 ? clamp((1.0 / a_p.z) / 262144.0, 0.0, 0.99999) : 0.0;
    gl_Position = vec4(a_p.x / u_size.x * 2.0 - 1.0, a_p.y / u_size.y * 2.0 - 1.0, d * 2.0 - 1.0,
                       1.0);
    v_iz = a_p.z;
    v_cls = a_p.w;
    v_view = a_view;
}
)";

// The order x, y, z is what kRpResolveFs and kRpWarpVs read back. The target needs a float format,
// since a normalized one would clamp classes and views above 1. The warp compares views for exact
// equality, so they must reach the map unblended.
const char kRpDepthFs[] = R"(#version 330
in float v_iz;
flat in float v_cls;
flat in float v_view;
out vec4 o_color;
void main() {
    o_color = vec4(v_iz, v_cls, v_view, 1.0);
}
)";

// One cell per display pixel, two triangles each; a cell whose corners are not all placed in one
// view, or that tears apart when moved, stays behind as a discarded cell.
const char kRpWarpVs[] = R"(#version 330
uniform sampler2D u_z;
uniform ivec2 u_zsize;
uniform float u_zs;
uniform ivec2 u_grid;
uniform vec2 u_size;
uniform vec2 u_ox;
uniform vec4 u_view[4];
uniform vec4 u_M[12];
uniform float u_dbias;
out vec2 v_src;
flat out float v_bad;
const ivec2 kCorner[6] = ivec2[6](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1), ivec2(1, 0), ivec2(1, 1),
                                  ivec2(0, 1));
const int kCornerIndex[6] = int[6](0, 1, 2, 1, 3, 2);
vec4 texel(ivec2 g) {
    return texelFetch(u_z, clamp(ivec2(vec2(g) * u_zs), ivec2(0), u_zsize - 1), 0);
}
bool placed(vec4 t, float view0) {
    bool cls = abs(t.y - 1.0) <= 0.5 || abs(t.y - 4.0) <= 0.5;
    return cls && t.x > 0.0 && t.z == view0;
}
vec3 moved(vec2 g, vec4 t) {
    int vi = clamp(int(floor(t.z + 0.5)), 0, 3);
    vec4 V = u_view[vi];
    float Z = 1.0 / t.x;
    vec2 rel = g - u_ox;
    vec3 P = vec3((rel.x - V.x) * Z / V.z, (rel.y - V.y) * Z / V.z, Z);
    vec4 r0 = u_M[3 * vi];
    vec4 r1 = u_M[3 * vi + 1];
    vec4 r2 = u_M[3 * vi + 2];
    vec3 Q = vec3(dot(r0.xyz, P) + r0.w, dot(r1.xyz, P) + r1.w, dot(r2.xyz, P) + r2.w);
    Q.z = max(Q.z, max(16.0, 0.25 * Z));
    return vec3(V.z * Q.x / Q.z + V.x + u_ox.x, V.z * Q.y / Q.z + V.y + u_ox.y, Q.z);
}
void main() {
    int j = gl_VertexID / 6;
    int k = gl_VertexID - 6 * j;
    int cols = u_grid.x - 1;
    ivec2 base = ivec2(j % cols, j / cols);
    ivec2 g[4] = ivec2[4](base, base + ivec2(1, 0), base + ivec2(0, 1), base + ivec2(1, 1));
    vec4 t[4];
    bool bad = false;
    for (int i = 0; i < 4; ++i) t[i] = texel(g[i]);
    for (int i = 0; i < 4; ++i) bad = bad || !placed(t[i], t[0].z);
    vec2 gp = vec2(base + kCorner[k]);
    vec3 m[4];
    if (!bad) {
        for (int i = 0; i < 4; ++i) m[i] = moved(vec2(g[i]), t[i]);
        float d = max(max(distance(m[0].xy, m[1].xy), distance(m[0].xy, m[2].xy)),
                      max(distance(m[1].xy, m[3].xy), distance(m[2].xy, m[3].xy)));
        bad = d > 1.5;
    }
    vec2 pos = gp;
    float depth = 1.0;
    if (!bad) {
        vec3 c = m[kCornerIndex[k]];
        pos = c.xy;
        depth = clamp(c.z * (1.0 + u_dbias) / 262144.0, 0.0, 0.99999);
    }
    v_src = gp;
    v_bad = bad ? 1.0 : 0.0;
    gl_Position = vec4(pos / u_size * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
}
)";

// v_src is the cell's place before the move, so a moved cell carries its source colours along.
// Scaling comes before truncation to keep detail finer than a display pixel: u_srcorg.x 16,
// v_src.x 10.5 and u_S 2 fetch column 53. A bad cell is dropped whole, leaving the target as it
// was there. With u_dbg 1 the colours repeat every 32 pixels of the source position, which makes
// the displacement visible.
const char kRpWarpFs[] = R"(#version 330
uniform sampler2D u_src;
uniform vec2 u_srcorg;
uniform float u_S;
uniform int u_dbg;
in vec2 v_src;
flat in float v_bad;
out vec4 o_color;
void main() {
    if (v_bad > 0.5) discard;
    if (u_dbg == 1) {
        o_color = vec4(fract(v_src / 32.0), 0.5, 1.0);
        return;
    }
    o_color = texelFetch(u_src, ivec2((u_srcorg + v_src) * u_S), 0);
}
)";
