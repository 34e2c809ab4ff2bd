// The picture program: draws a rectangle of a texture into the current viewport with the
// presentation filters (sharp bilinear, bicubic, area resolve), chroma smoothing of movie
// frames, scanlines and gamma.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "gl/gl_internal.h"

// Draws a textured rectangle over the current viewport with GLSL programs assembled from the
// strings below. gl_build_present_program must run first on a current GL context: it fills
// g_gl_present_program with the general picture program, the blend program and the vertex array
// that the draws read. present_program_draw takes one texture from unit 0 and picks a variant
// compiled for just the steps the draw needs, while blend_program_draw mixes the textures on units
// 0 and 1. No texture is bound here, so the caller binds them beforehand. Both draws end in
// draw_full_screen, which leaves no vertex array and no program bound.
constinit GlPresentProgramRecord g_gl_present_program{};

// A full-screen triangle; the top of the viewport samples row y0 of u_uv_rect, the bottom y1.
const char kPresentVertexSource[] = R"(#version 330 core
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.w, u_uv_rect.y, p.y));
}
)";

namespace {

// What the picture and the blend fragments share: scanlines, then gamma.
const char* const kFinishFragment = R"(
uniform vec4 u_uv_rect;
uniform float u_gamma;
uniform int u_scanline;
uniform float u_scanline_strength;
uniform float u_scanline_lines;
uniform float u_scanline_scale;
in vec2 v_uv;
out vec4 frag;

vec3 finish(vec3 c) {
#if PICTURE_SCANLINE
    if (u_scanline != 0) {
        float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);
        if (gate > 0.0)
            c *= 1.0 - u_scanline_strength * gate *
                          (1.0 - sin(3.14159265 * fract(v_uv.y * u_scanline_lines)));
    }
#endif
#if PICTURE_GAMMA
    if (u_gamma > 0.0 && u_gamma != 1.0) c = pow(max(c, vec3(0.0)), vec3(1.0 / u_gamma));
#endif
    return c;
}
)";

// Sharp bilinear at 4 pixels per texel has a band of 0.375: offsets d up to 0.375 from the texel
// centre give the plain texel, and d = 0.5 gives 0.125 * 4 = 0.5, the edge where neighbours mix
// equally. Bicubic folds its two middle weights into one fetch between texels, so 9 fetches stand
// for 16 and the texture needs linear filtering. Area resolve at scale 0.25 has a footprint of 4
// texels and takes 2 x 2 taps, 1 texel either side of the centre. Chroma weights 1-2-1 each way
// sum to 16.
const char* const kPresentFragment = R"(
uniform sampler2D u_tex;
uniform vec2 u_tex_size;
uniform int u_sharp;
uniform vec2 u_sharp_scale;
uniform int u_chroma;

vec2 clamp_box(vec2 uv) {
    return clamp(uv, min(u_uv_rect.xy, u_uv_rect.zw), max(u_uv_rect.xy, u_uv_rect.zw));
}

vec4 sharp_bilinear(vec2 uv) {
    vec2 scale = max(u_sharp_scale, vec2(1.0));
    vec2 t = uv * u_tex_size;
    vec2 f = floor(t);
    vec2 d = t - f - 0.5;
    vec2 band = 0.5 - 0.5 / scale;
    vec2 s = (f + (d - clamp(d, -band, band)) * scale + 0.5) / u_tex_size;
    return texture(u_tex, clamp_box(s));
}

vec4 bicubic(vec2 uv) {
    vec2 t = uv * u_tex_size - 0.5;
    vec2 t1 = floor(t);
    vec2 f = t - t1;
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 p0 = (t1 - 1.0 + 0.5) / u_tex_size;
    vec2 p12 = (t1 + w2 / w12 + 0.5) / u_tex_size;
    vec2 p3 = (t1 + 2.0 + 0.5) / u_tex_size;
    vec4 c = vec4(0.0);
    c += texture(u_tex, clamp_box(vec2(p0.x, p0.y))) * w0.x * w0.y;
    c += texture(u_tex, clamp_box(vec2(p12.x, p0.y))) * w12.x * w0.y;
    c += texture(u_tex, clamp_box(vec2(p3.x, p0.y))) * w3.x * w0.y;
    c += texture(u_tex, clamp_box(vec2(p0.x, p12.y))) * w0.x * w12.y;
    c += texture(u_tex, clamp_box(vec2(p12.x, p12.y))) * w12.x * w12.y;
    c += texture(u_tex, clamp_box(vec2(p3.x, p12.y))) * w3.x * w12.y;
    c += texture(u_tex, clamp_box(vec2(p0.x, p3.y))) * w0.x * w3.y;
    c += texture(u_tex, clamp_box(vec2(p12.x, p3.y))) * w12.x * w3.y;
    c += texture(u_tex, clamp_box(vec2(p3.x, p3.y))) * w3.x * w3.y;
    return c;
}

vec4 area_resolve(vec2 uv) {
    vec2 footprint = 1.0 / max(u_sharp_scale, vec2(1e-6));
    ivec2 n = clamp(ivec2(ceil(footprint * 0.5)), ivec2(1), ivec2(8));
    vec2 texel = 1.0 / u_tex_size;
    vec4 sum = vec4(0.0);
    for (int j = 0; j < n.y; ++j)
        for (int i = 0; i < n.x; ++i) {
            vec2 o = ((vec2(i, j) + 0.5) / vec2(n) - 0.5) * footprint * texel;
            sum += texture(u_tex, clamp_box(uv + o));
        }
    return sum / float(n.x * n.y);
}

vec3 chroma_smooth(vec2 uv, vec3 c) {
    float y = dot(c, vec3(0.299, 0.587, 0.114));
    vec2 texel = 1.0 / vec2(textureSize(u_tex, 0));
    vec2 cbcr = vec2(0.0);
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            vec3 n = texture(u_tex, uv + vec2(i, j) * texel).rgb;
            float w = float((2 - abs(i)) * (2 - abs(j)));
            cbcr += w * vec2(dot(n, vec3(-0.168736, -0.331264, 0.5)),
                             dot(n, vec3(0.5, -0.418688, -0.081312)));
        }
    cbcr /= 16.0;
    return clamp(vec3(y + 1.402 * cbcr.y, y - 0.344136 * cbcr.x - 0.714136 * cbcr.y,
                      y + 1.772 * cbcr.x), 0.0, 1.0);
}

void main() {
    vec4 c;
#if PICTURE_SHARP < 0
    if (u_sharp == 1) c = sharp_bilinear(v_uv);
    else if (u_sharp == 2) c = bicubic(v_uv);
    else if (u_sharp == 3) c = area_resolve(v_uv);
    else c = texture(u_tex, v_uv);
#elif PICTURE_SHARP == 1
    c = sharp_bilinear(v_uv);
#elif PICTURE_SHARP == 2
    c = bicubic(v_uv);
#elif PICTURE_SHARP == 3
    c = area_resolve(v_uv);
#else
    c = texture(u_tex, v_uv);
#endif
#if PICTURE_CHROMA
    if (u_chroma != 0) c.rgb = chroma_smooth(v_uv, c.rgb);
#endif
    frag = vec4(finish(c.rgb), 1.0);
}
)";

// The blend of two captured frames: linear, or change-adaptive (strongly changed pixels switch
// at the half-way point instead of cross-fading).
const char* const kBlendFragment = R"(
uniform sampler2D u_prev;
uniform sampler2D u_curr;
uniform float u_alpha;
uniform int u_blend_mode;

void main() {
    vec4 p = texture(u_prev, v_uv);
    vec4 q = texture(u_curr, v_uv);
    float a = u_alpha;
    if (u_blend_mode == 1) {
        vec3 d = abs(p.rgb - q.rgb);
        float safe = 1.0 - smoothstep(0.08, 0.20, max(d.r, max(d.g, d.b)));
        a = mix(step(0.5, u_alpha), u_alpha, safe);
    }
    frag = vec4(finish(mix(p, q, a).rgb), 1.0);
}
)";

// The name lookup yields -1 for a uniform the linker dropped, as happens to u_gamma in a variant
// built without gamma. glUniform ignores location -1, so finish_uniforms can set the full set on
// whichever program is in use.
void finish_locations(GLuint prog, glr::FinishUniforms& f) {
    f.u_uv_rect = g_gl_api.p_glGetUniformLocation(prog, "u_uv_rect");
    f.u_gamma = g_gl_api.p_glGetUniformLocation(prog, "u_gamma");
    f.u_scanline = g_gl_api.p_glGetUniformLocation(prog, "u_scanline");
    f.u_scanline_strength = g_gl_api.p_glGetUniformLocation(prog, "u_scanline_strength");
    f.u_scanline_lines = g_gl_api.p_glGetUniformLocation(prog, "u_scanline_lines");
    f.u_scanline_scale = g_gl_api.p_glGetUniformLocation(prog, "u_scanline_scale");
}

// glUniform writes into the program in use, so the owner of these locations must be made current
// first, as both draw functions do.
void finish_uniforms(const glr::FinishUniforms& f, const glr::PictureDraw& d) {
    g_gl_api.p_glUniform4f(f.u_uv_rect, d.uv[0], d.uv[1], d.uv[2], d.uv[3]);
    g_gl_api.p_glUniform1f(f.u_gamma, d.gamma);
    // Scanlines have no switch of their own in PictureDraw: a line count of zero or less turns
    // them off. Even when on, the shader fades them in with scale, from nothing at 1.0 to full
    // strength at 2.0.
    g_gl_api.p_glUniform1i(f.u_scanline, d.scanline_lines > 0.0f ? 1 : 0);
    g_gl_api.p_glUniform1f(f.u_scanline_strength, d.scanline_strength);
    g_gl_api.p_glUniform1f(f.u_scanline_lines, d.scanline_lines);
    g_gl_api.p_glUniform1f(f.u_scanline_scale, d.scanline_scale);
}

// The switches a picture fragment is built with: every step a draw may take (the general
// program, which chooses at run time), or only the steps one kind of draw takes. A software
// rasteriser runs every branch of a shader whatever its uniforms say, so the draws use the
// variant built for their own steps; the steps kept test their uniforms as before.
struct PictureSteps {
    // Values 0 to 3 fix the filter when the shader is compiled, 0 being the plain texture fetch.
    int sharp; // -1: chosen by u_sharp
    bool chroma, scanline, gamma;
};
// Also used for the blend program, whose body does not look at PICTURE_SHARP or PICTURE_CHROMA and
// needs only the scanline and gamma code kept in finish.
constexpr PictureSteps kAllSteps{-1, true, true, true};

// The order of the pieces is fixed by GLSL: the version line must come first, the defines must
// precede the #if lines that test them, and kFinishFragment must precede the body, which uses its
// v_uv, frag and finish.
std::string picture_source(const PictureSteps& steps, const char* body) {
    char defines[160];
    // The longest text, with a sharpening mode of -1, is 119 characters plus the terminator, so it
    // fits the buffer. A further define has to keep within 160, or snprintf cuts the text short.
    std::snprintf(defines, sizeof defines,
                  "#version 330 core\n#define PICTURE_SHARP %d\n#define PICTURE_CHROMA %d\n"
                  "#define PICTURE_SCANLINE %d\n#define PICTURE_GAMMA %d\n",
                  steps.sharp, steps.chroma ? 1 : 0, steps.scanline ? 1 : 0, steps.gamma ? 1 : 0);
    return std::string(defines) + kFinishFragment + body;
}

// Locations belong to one linked program, so the general program and each variant keep their own
// set. p.prog must be linked before this runs.
void present_locations(glr::PresentProgram& p) {
    const auto loc = [&p](const char* name) {
        return g_gl_api.p_glGetUniformLocation(p.prog, name);
    };
    finish_locations(p.prog, p.finish);
    p.u_tex = loc("u_tex");
    p.u_tex_size = loc("u_tex_size");
    p.u_sharp = loc("u_sharp");
    p.u_sharp_scale = loc("u_sharp_scale");
    p.u_chroma = loc("u_chroma");
}

// The variant's slot: sharpening mode, then one bit each for chroma, scanlines and gamma.
constexpr int kChromaBit = 4, kScanlineBit = 8, kGammaBit = 16;
// Modes 0 to 3 fill the two low bits of a slot number, which is why the flag bits start at 4. A
// fifth mode would run into kChromaBit.
constexpr int kSharpModes = 4;
// Four modes times eight flag combinations make 32 slots, the highest being 3 + 4 + 8 + 16 = 31.
static_assert(glr::kPictureVariants == kGammaBit * 2);

// The picture program for this draw: its variant, built on first use, or the general program
// when the mode has no variant or the variant does not build.
const glr::PresentProgram& picture_program(const glr::PictureDraw& d) {
    // This test also keeps the slot index in range. The general program treats a mode outside 1 to
    // 3 as a plain texture fetch.
    if (d.sharp < 0 || d.sharp >= kSharpModes) return g_gl_present_program.process.s_present;
    // These conditions mirror the run-time tests in the shaders. If they drifted apart, a variant
    // could lack a step that its uniforms ask for.
    const PictureSteps steps{d.sharp, d.chroma != 0, d.scanline_lines > 0.0f,
                             d.gamma > 0.0f && d.gamma != 1.0f};
    // Mode 2 with scanlines and a gamma of 2.2 but no chroma smoothing gives 2 + 8 + 16 = slot 26.
    const int slot = d.sharp | (steps.chroma ? kChromaBit : 0) |
                     (steps.scanline ? kScanlineBit : 0) | (steps.gamma ? kGammaBit : 0);
    glr::PictureVariant& v = g_gl_present_program.process.s_present_variants[slot];
    if (!v.tried) {
        // Set before the build, so that a variant that fails to compile is not compiled again on
        // each later draw; its slot then keeps falling back to the general program.
        v.tried = true;
        v.program.prog = build_program_ex(kPresentVertexSource,
                                          picture_source(steps, kPresentFragment).c_str(), 0);
        if (v.program.prog != 0) present_locations(v.program);
    }
    // The reference points into g_gl_present_program and is good until gl_build_present_program
    // resets the records.
    return v.program.prog != 0 ? v.program : g_gl_present_program.process.s_present;
}

// The vertex shader works out its corners from gl_VertexID, so no buffer is read, but a core
// profile context still refuses to draw without a vertex array bound. The viewport and the target
// framebuffer are whatever the caller has set.
void draw_full_screen() {
    g_gl_api.p_glBindVertexArray(g_gl_present_program.process.s_present_vao);
    g_gl_api.p_glDrawArrays(GL_TRIANGLES, 0, 3);
    g_gl_api.p_glBindVertexArray(0);
    g_gl_api.p_glUseProgram(0);
}

} // namespace

// Returns 1 when both programs link and 0 otherwise; on 0 the uniform locations are not looked up
// and the vertex array is not created, so nothing may be drawn.
int gl_build_present_program() {
    g_gl_present_program.process.s_present = {};
    g_gl_present_program.process.s_interp_prog = {};
    // Clearing the variants also clears their tried flags, so each is compiled again for the new
    // programs when a draw first needs it.
    std::fill(std::begin(g_gl_present_program.process.s_present_variants),
              std::end(g_gl_present_program.process.s_present_variants), glr::PictureVariant{});
    // Built up front and required, since picture_program falls back on it whenever a variant
    // cannot serve.
    g_gl_present_program.process.s_present.prog = build_program_ex(
        kPresentVertexSource, picture_source(kAllSteps, kPresentFragment).c_str(), 0);
    g_gl_present_program.process.s_interp_prog.prog = build_program_ex(
        kPresentVertexSource, picture_source(kAllSteps, kBlendFragment).c_str(), 0);
    if (g_gl_present_program.process.s_present.prog == 0 ||
        g_gl_present_program.process.s_interp_prog.prog == 0)
        return 0;
    present_locations(g_gl_present_program.process.s_present);
    finish_locations(g_gl_present_program.process.s_interp_prog.prog,
                     g_gl_present_program.process.s_interp_prog.finish);
    const GLuint b = g_gl_present_program.process.s_interp_prog.prog;
    g_gl_present_program.process.s_interp_prog.u_prev =
        g_gl_api.p_glGetUniformLocation(b, "u_prev");
    g_gl_present_program.process.s_interp_prog.u_curr =
        g_gl_api.p_glGetUniformLocation(b, "u_curr");
    g_gl_present_program.process.s_interp_prog.u_alpha =
        g_gl_api.p_glGetUniformLocation(b, "u_alpha");
    g_gl_present_program.process.s_interp_prog.u_blend_mode =
        g_gl_api.p_glGetUniformLocation(b, "u_blend_mode");
    g_gl_api.p_glGenVertexArrays(1, &g_gl_present_program.process.s_present_vao);
    return 1;
}

// Unit 0 holds the earlier frame and unit 1 the later one; alpha 0 shows the earlier, 1 the later.
// In mode 1 with alpha 0.4, a pixel whose largest channel difference is 0.3 has safe = 0 and
// step(0.5, 0.4) = 0, so it stays on the earlier frame, while a difference of 0.05 has safe = 1
// and mixes at 0.4.
void blend_program_draw(const glr::PictureDraw& d, float alpha, int mode) {
    const glr::BlendProgram& p = g_gl_present_program.process.s_interp_prog;
    g_gl_api.p_glUseProgram(p.prog);
    g_gl_api.p_glUniform1i(p.u_prev, 0);
    g_gl_api.p_glUniform1i(p.u_curr, 1);
    g_gl_api.p_glUniform1f(p.u_alpha, alpha);
    g_gl_api.p_glUniform1i(p.u_blend_mode, mode);
    finish_uniforms(p.finish, d);
    draw_full_screen();
}

// The sharp_scale pair is output pixels per texel: sharp bilinear treats values below 1 as 1, and
// area resolve uses the inverse as its footprint in texels.
void present_program_draw(const glr::PictureDraw& d) {
    // May compile a program on the first draw with a new combination of steps, so that draw can
    // take noticeably longer than the next.
    const glr::PresentProgram& p = picture_program(d);
    g_gl_api.p_glUseProgram(p.prog);
    g_gl_api.p_glUniform1i(p.u_tex, 0);
    g_gl_api.p_glUniform2f(p.u_tex_size, d.tex_size[0], d.tex_size[1]);
    // Only the general program reads this; a variant has its mode compiled in and the write goes
    // nowhere.
    g_gl_api.p_glUniform1i(p.u_sharp, d.sharp);
    g_gl_api.p_glUniform2f(p.u_sharp_scale, d.sharp_scale[0], d.sharp_scale[1]);
    g_gl_api.p_glUniform1i(p.u_chroma, d.chroma);
    finish_uniforms(p.finish, d);
    draw_full_screen();
}
