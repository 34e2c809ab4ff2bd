// The renderer's side of OpenXR output: drawing a colour texture into a session's image with the
// presentation gamma or an sRGB-to-linear decode, copying the presented picture into a session's
// native surface, and the mode of the desktop mirror of a stereo pair.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "gl/gl_internal.h"
#include "gl/gl_openxr.h"
#include "gl/gl_render_pass_gen.h"
#include "platform/platform_switch_read.h"

namespace {

// The colour program: the picture program's full-screen triangle, then gamma and the decode.
const char* const kColorFragment = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_tex;
uniform float u_gamma;
uniform int u_linear;
out vec4 frag;
void main() {
    vec4 col = texture(u_tex, v_uv);
    if (u_gamma != 1.0) col.rgb = pow(max(col.rgb, vec3(0.0)), vec3(1.0 / u_gamma));
    if (u_linear != 0) {
        vec3 lo = col.rgb / 12.92;
        vec3 hi = pow((col.rgb + 0.055) / 1.055, vec3(2.4));
        col.rgb = mix(hi, lo, vec3(lessThanEqual(col.rgb, vec3(0.04045))));
    }
    frag = col;
}
)";

// Lies outside the XrMirrorMode range of 0 to 3, so a stored mode can't be mistaken for "not read
// yet".
constexpr int kMirrorUnread = -2;

// A prog of 0 means not built. Locations of -1 are also what GL returns for a uniform it can't
// find, and glUniform calls ignore them.
struct XrColorProgram {
    GLuint prog = 0;
    GLint u_tex = -1, u_gamma = -1, u_linear = -1, u_uv_rect = -1;
};

// The colour program and the native surface's texture, both deleted with the context; the
// desktop mirror's mode, an atomic, stays beside them.
struct GlOpenxrMirrorRecord {
    XrColorProgram s_xr_color_prog;
    // Scratch copy of the window picture, 0 until copy_to_scratch first runs.
    GLuint s_xr_native_tex = 0;
};
GlOpenxrMirrorRecord g_gl_openxr_mirror;

// Survives gl_openxr_mirror_forget: the mode comes from a switch, not from the GL context.
std::atomic<int> s_xr_mirror{kMirrorUnread};

// Builds the program at the first draw that needs it. A failed build leaves prog at 0, so the next
// call tries again.
bool color_program_ready() {
    if (g_gl_openxr_mirror.s_xr_color_prog.prog == 0) {
        const GLuint prog = build_program_ex(kPresentVertexSource, kColorFragment, 0);
        if (prog == 0) return false;
        g_gl_openxr_mirror.s_xr_color_prog = {prog, g_gl_api.p_glGetUniformLocation(prog, "u_tex"),
                                              g_gl_api.p_glGetUniformLocation(prog, "u_gamma"),
                                              g_gl_api.p_glGetUniformLocation(prog, "u_linear"),
                                              g_gl_api.p_glGetUniformLocation(prog, "u_uv_rect")};
    }
    // The vertex array belongs to the present program and isn't created here. A core profile can't
    // draw without one bound, so a built program alone isn't enough.
    return g_gl_present_program.process.s_present_vao != 0;
}

// The enables the colour draw switches off, saved and put back.
constexpr GLenum kDrawCaps[] = {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE};
constexpr int kDrawCapCount = sizeof kDrawCaps / sizeof kDrawCaps[0];

void set_cap(GLenum cap, GLint on) {
    if (on)
        g_gl_api.p_glEnable(cap);
    else
        g_gl_api.p_glDisable(cap);
}

// For states with a single value: a name such as GL_VIEWPORT returns four integers and would write
// past v. If GL rejects the name, the result stays 0.
GLint get_int(GLenum name) {
    GLint v = 0;
    g_gl_api.p_glGetIntegerv(name, &v);
    return v;
}

// Copies the window rectangle r of the read framebuffer into the scratch texture, leaving the
// caller's texture unit and its binding as they were.
void copy_to_scratch(const glr::WindowRect& r) {
    // The unit is read before switching to unit 0, and the binding after it, because
    // GL_TEXTURE_BINDING_2D reports on the active unit. The end of the function restores them in
    // reverse order for the same reason.
    const GLint unit = get_int(GL_ACTIVE_TEXTURE);
    g_gl_api.p_glActiveTexture(GL_TEXTURE0);
    const GLint bound = get_int(GL_TEXTURE_BINDING_2D);
    if (g_gl_openxr_mirror.s_xr_native_tex == 0)
        g_gl_api.p_glGenTextures(1, &g_gl_openxr_mirror.s_xr_native_tex);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, g_gl_openxr_mirror.s_xr_native_tex);
    // The default wrap mode repeats, so linear filtering at the border would mix in pixels from
    // the opposite edge. The filters aren't set here: openxr_color_draw sets them to linear before
    // sampling, which a texture with no mipmaps needs.
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Respecifies size and storage on each call, so one texture name serves any window size.
    g_gl_api.p_glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, r.x, r.y, r.w, r.h, 0);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    g_gl_api.p_glActiveTexture(static_cast<GLenum>(unit));
}

} // namespace

// Expects the target framebuffer to be bound already, with scissor and sRGB writes settled by the
// caller, as xr_fill_target does. The failure return comes before any state is changed.
int openxr_color_draw(uint32_t tex, int w, int h, int flip, float gamma, int linear) {
    if (!color_program_ready()) return 0;
    const GLint prog = get_int(GL_CURRENT_PROGRAM);
    const GLint vao = get_int(GL_VERTEX_ARRAY_BINDING);
    const GLint unit = get_int(GL_ACTIVE_TEXTURE);
    GLint viewport[4] = {}, mask[4] = {};
    g_gl_api.p_glGetIntegerv(GL_VIEWPORT, viewport);
    g_gl_api.p_glGetIntegerv(GL_COLOR_WRITEMASK, mask);
    GLint caps[kDrawCapCount] = {};
    for (int i = 0; i < kDrawCapCount; ++i) {
        caps[i] = get_int(kDrawCaps[i]);
        g_gl_api.p_glDisable(kDrawCaps[i]);
    }
    g_gl_api.p_glActiveTexture(GL_TEXTURE0);
    const GLint bound = get_int(GL_TEXTURE_BINDING_2D);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, tex);
    // Filters are stored in the texture object, so setting them changes the caller's texture. The
    // old values are kept to be put back after the draw.
    GLint min_filter = 0, mag_filter = 0;
    g_gl_api.p_glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    g_gl_api.p_glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // A channel masked off by earlier drawing would otherwise keep its old contents in the target.
    g_gl_api.p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_gl_api.p_glViewport(0, 0, w, h);
    const XrColorProgram& p = g_gl_openxr_mirror.s_xr_color_prog;
    g_gl_api.p_glUseProgram(p.prog);
    g_gl_api.p_glUniform1i(p.u_tex, 0);
    g_gl_api.p_glUniform1i(p.u_linear, linear);
    g_gl_api.p_glUniform1f(p.u_gamma, gamma);
    // The top of the viewport samples v = 1 - flip, the bottom v = flip.
    const float f = flip ? 1.0f : 0.0f;
    // With flip 0 the rectangle is (0, 1, 1, 0); with flip 1 it is (0, 0, 1, 1), which swaps top
    // and bottom.
    g_gl_api.p_glUniform4f(p.u_uv_rect, 0.0f, 1.0f - f, 1.0f, f);
    g_gl_api.p_glBindVertexArray(g_gl_present_program.process.s_present_vao);
    g_gl_api.p_glDrawArrays(GL_TRIANGLES, 0, 3);
    // The filters must go back while tex is still bound, and the old binding while unit 0 is still
    // active; otherwise the calls would alter another texture or unit.
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    g_gl_api.p_glActiveTexture(static_cast<GLenum>(unit));
    g_gl_api.p_glBindVertexArray(static_cast<GLuint>(vao));
    g_gl_api.p_glUseProgram(static_cast<GLuint>(prog));
    g_gl_api.p_glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    g_gl_api.p_glColorMask(mask[0] != 0, mask[1] != 0, mask[2] != 0, mask[3] != 0);
    for (int i = 0; i < kDrawCapCount; ++i)
        set_cap(kDrawCaps[i], caps[i]);
    return 1;
}

// The read binding is saved although nothing here changes it, because fill may: openxr_copy_native
// binds its source there.
int xr_fill_target(uint32_t dst_tex, const std::function<int(uint32_t target)>& fill) {
    const GLint scissor = get_int(GL_SCISSOR_TEST), srgb = get_int(GL_FRAMEBUFFER_SRGB);
    const GLint read_fbo = get_int(GL_READ_FRAMEBUFFER_BINDING);
    const GLint draw_fbo = get_int(GL_DRAW_FRAMEBUFFER_BINDING);
    GLuint fbo = 0;
    g_gl_api.p_glGenFramebuffers(1, &fbo);
    g_gl_api.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    g_gl_api.p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                      dst_tex, 0);
    int ok = 0;
    if (g_gl_api.p_glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        // A leftover scissor box would clip both blits and draws. With sRGB writes on, GL would
        // encode values going into an sRGB texture, although a blitted window picture is to be
        // copied as it is.
        g_gl_api.p_glDisable(GL_SCISSOR_TEST);
        g_gl_api.p_glDisable(GL_FRAMEBUFFER_SRGB);
        ok = fill(fbo);
        g_gl_api.p_glFlush();
    }
    // Reached for an incomplete target too, with ok still 0, so the caller's state returns on both
    // paths.
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fbo));
    g_gl_api.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fbo));
    set_cap(GL_SCISSOR_TEST, scissor);
    set_cap(GL_FRAMEBUFFER_SRGB, srgb);
    // Frees just the temporary framebuffer; dst_tex remains the caller's.
    g_gl_api.p_glDeleteFramebuffers(1, &fbo);
    return ok;
}

// The session's statistics are read once, before the fill, to learn the swapchain format. An empty
// size or a missing context fails before GL is touched.
int openxr_copy_native(int, uint32_t dst_tex, int w, int h) {
    if (g_gl_context.s_ctx == nullptr || w <= 0 || h <= 0) return 0;
    const PsxOpenXrStats st = gl_openxr_stats();
    return xr_fill_target(dst_tex, [&](GLuint target) {
        // Framebuffer 0 stands for the present thread's slot while that thread runs.
        g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        // Clears errors left by earlier GL work, so that the drain at the end judges this copy
        // alone.
        pass_drain_gl_errors();
        glr::WindowRect r;
        gl_openxr_native_rect(&r.x, &r.y, &r.w, &r.h);
        int drawn = 1;
        // An sRGB image can take the window's encoded values directly, and the blit scales them.
        // Other formats go through the scratch texture, since a shader can't sample the window
        // itself. Its decode turns a stored 0.5 into ((0.5 + 0.055) / 1.055)^2.4, about 0.214, and
        // 0.04, below the 0.04045 threshold, into 0.04 / 12.92, about 0.0031.
        if (st.swapchain_format == GL_SRGB8_ALPHA8) {
            gl_blit(0, {r.x, r.y, r.w, r.h}, target, {0, 0, w, h}, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        } else {
            copy_to_scratch(r);
            // Flip 0 keeps the orientation, and gamma 1 skips the gamma step, leaving the sRGB
            // decode as the one colour change.
            drawn = openxr_color_draw(g_gl_openxr_mirror.s_xr_native_tex, w, h, 0, 1.0f, 1);
        }
        g_gl_api.p_glFlush();
        return pass_drain_gl_errors() == GL_NO_ERROR && drawn ? 1 : 0;
    });
}

// Off is decided by the first character, so "0" and "00" both match. The other names need an
// exact, case-sensitive match: "Both" or "2x" falls through to left.
int xr_mirror_mode_parse(const char* value) {
    if (value == nullptr || value[0] == '\0') return kXrMirrorLeft;
    if (value[0] == '0') return kXrMirrorOff;
    for (const char* both : {"sbs", "both", "2"})
        if (std::strcmp(value, both) == 0) return kXrMirrorBoth;
    for (const char* right : {"right", "3", "r"})
        if (std::strcmp(value, right) == 0) return kXrMirrorRight;
    return kXrMirrorLeft;
}

// Threads that meet the unread value together may each parse the switch; after a store, calls just
// load the mode.
int xr_mirror_mode() {
    int mode = s_xr_mirror.load();
    if (mode == kMirrorUnread) {
        const std::optional<std::string> text = fenwarp_switch::PSX_VR_DESKTOP_MIRROR();
        // An unset switch is passed on as null, which the parser maps to left.
        mode = xr_mirror_mode_parse(text ? text->c_str() : nullptr);
        s_xr_mirror.store(mode);
    }
    return mode;
}

// The mode is tested first, so a mirror that is off never asks the session for statistics.
int xr_mirror_active() {
    return xr_mirror_mode() != kXrMirrorOff && gl_openxr_stats().running != 0 ? 1 : 0;
}

// Needs the context still current for the deletes. Names return to 0, so later draws and copies
// create the objects again.
void gl_openxr_mirror_forget() {
    if (g_gl_openxr_mirror.s_xr_color_prog.prog != 0 && g_gl_api.p_glDeleteProgram != nullptr)
        g_gl_api.p_glDeleteProgram(g_gl_openxr_mirror.s_xr_color_prog.prog);
    // The locations go with the program, since they have no meaning for a newly linked one.
    g_gl_openxr_mirror.s_xr_color_prog = XrColorProgram{};
    if (g_gl_openxr_mirror.s_xr_native_tex != 0)
        g_gl_api.p_glDeleteTextures(1, &g_gl_openxr_mirror.s_xr_native_tex);
    g_gl_openxr_mirror.s_xr_native_tex = 0;
}
