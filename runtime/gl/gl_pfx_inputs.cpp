// The post effects' picture-sized inputs taken from the surface the picture came from: the bloom
// mask (where the surface's stencil marks 3D and additive primitives) and the scene depth, both
// mapped from the noted surface rectangle (and the native-wide picture's 4:3 middle) onto the
// picture.
#include <cmath>

#include "gl/gl_internal.h"
#include "gl/gl_pfx.h"

namespace {

// The stencil bit the drawing sets for 3D and additive primitives.
constexpr GLint kMaskStencilBit = 2;
constexpr int kSlots = 2, kSlotSource = 0, kSlotCenter = 1;

const char* const kMaskFillFragment = R"(#version 330 core
uniform float u_v;
out vec4 o;
void main() { o = vec4(u_v); }
)";

// A fragment at window position f takes the surface texel of its place in the noted rectangle;
// surface rows run top-down.
const char* const kMapFragment = R"(#version 330 core
uniform sampler2D u_s;
uniform vec4 u_src;
uniform vec4 u_dst;
out vec4 o;
void main() {
    vec2 f = gl_FragCoord.xy;
    float sx = u_src.x + floor((f.x - u_dst.x) * (u_src.z - u_src.x) / u_dst.y);
    float sy = u_src.y + floor((u_dst.z - f.y) * (u_src.w - u_src.y) / u_dst.z);
    o = vec4(texelFetch(u_s, ivec2(sx, sy), 0).r);
}
)";

struct MapProgram {
    GLuint prog = 0;
    GLint u_s = -1, u_src = -1, u_dst = -1;
};

// A picture rectangle noted by a present: the surface's framebuffer, its depth-stencil
// renderbuffer, its texture size and the rectangle in texels (x0, y0, x1, y1).
struct Noted {
    bool valid = false;
    GLuint fbo = 0, rb = 0;
    int tw = 0, th = 0;
    int rect[4] = {};
};

// A surface slot: the mask or depth copy of one noted surface.
struct Slot {
    GLuint rb = 0, tex = 0, fbo = 0;
    int w = 0, h = 0;
};

// A picture-sized target.
struct Target {
    GLuint tex = 0, fbo = 0;
    int w = 0, h = 0;
    bool ok = false;
};

// The noted picture rectangles (the source and the native-wide picture's 4:3 middle with its
// span), the mask and depth copies of each noted surface, the picture-sized targets and the
// programs.
struct GlPfxInputsRecord {
    Noted s_src, s_ctr;
    double s_ctr_x0 = 0.0, s_ctr_x1 = 0.0;
    Slot s_smask[kSlots], s_sdepth[kSlots];
    Target s_mask, s_depth;
    GLuint s_mask_prog = 0;
    GLint s_mask_u_v = -1;
    MapProgram s_mask_map_prog, s_depth_map_prog;
};
GlPfxInputsRecord g_gl_pfx_inputs;

GLint get_int(GLenum name) {
    GLint v = 0;
    g_gl_api.p_glGetIntegerv(name, &v);
    return v;
}

// The depth-stencil renderbuffer attached to fbo; 0 when none is.
GLuint depth_stencil_rb(GLuint fbo) {
    const GLint bound = get_int(GL_READ_FRAMEBUFFER_BINDING);
    g_gl_api.p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, fbo);
    GLint type = GL_NONE, name = 0;
    g_gl_api.p_glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER,
                                                     GL_DEPTH_STENCIL_ATTACHMENT,
                                                     GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type == GL_RENDERBUFFER)
        g_gl_api.p_glGetFramebufferAttachmentParameteriv(
            GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
            &name);
    g_gl_api.p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, static_cast<GLuint>(bound));
    return static_cast<GLuint>(name);
}

void note(Noted& n, GLuint fbo, GLuint tex, float tex_w, float tex_h, int sx, int sy, int sw,
          int sh) {
    if (tex_w <= 0.0f || tex_h <= 0.0f || tex == 0 || fbo == 0 ||
        !(g_gl_pfx.s_bcls_on || g_gl_pfx.s_pfx_depth_on))
        return;
    n.rb =
        fbo == g_gl_context.process.s_hr_fbo ? g_gl_context.process.s_hr_rb : depth_stencil_rb(fbo);
    if (n.rb == 0) return;
    const GLint bound = get_int(GL_TEXTURE_BINDING_2D);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, tex);
    g_gl_api.p_glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &n.tw);
    g_gl_api.p_glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &n.th);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    const float kx = static_cast<float>(n.tw) / tex_w, ky = static_cast<float>(n.th) / tex_h;
    n.rect[0] = static_cast<int>(std::lrintf(static_cast<float>(sx) * kx));
    n.rect[1] = static_cast<int>(std::lrintf(static_cast<float>(sy) * ky));
    n.rect[2] = static_cast<int>(std::lrintf(static_cast<float>(sx + sw) * kx));
    n.rect[3] = static_cast<int>(std::lrintf(static_cast<float>(sy + sh) * ky));
    n.fbo = fbo;
    n.valid = true;
}

bool build_map(MapProgram& m) {
    if (m.prog != 0) return true;
    m.prog = build_program_ex(kPresentVertexSource, kMapFragment, 0);
    if (m.prog == 0) return false;
    m.u_s = g_gl_api.p_glGetUniformLocation(m.prog, "u_s");
    m.u_src = g_gl_api.p_glGetUniformLocation(m.prog, "u_src");
    m.u_dst = g_gl_api.p_glGetUniformLocation(m.prog, "u_dst");
    return true;
}

// (Re)allocates a picture-sized target of w x h (kind as pfx_tex_alloc), which is then not ok.
void target_size(Target& t, int w, int h, int kind) {
    if (t.tex != 0 && t.w == w && t.h == h) return;
    pfx_tex_alloc(&t.tex, w, h, kind, 1);
    if (t.fbo == 0) g_gl_api.p_glGenFramebuffers(1, &t.fbo);
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    g_gl_api.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.tex,
                                      0);
    t.w = w;
    t.h = h;
    t.ok = false;
}

// Draws the slot texture's noted rectangle into columns x0 .. x1 of the bound target of height h.
void map_into(const MapProgram& m, GLuint slot_tex, const int rect[4], int x0, int x1, int h) {
    g_gl_api.p_glViewport(x0, 0, x1 - x0, h);
    g_gl_api.p_glActiveTexture(GL_TEXTURE0);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, slot_tex);
    g_gl_api.p_glUseProgram(m.prog);
    g_gl_api.p_glUniform1i(m.u_s, 0);
    g_gl_api.p_glUniform4f(m.u_src, static_cast<float>(rect[0]), static_cast<float>(rect[1]),
                           static_cast<float>(rect[2]), static_cast<float>(rect[3]));
    g_gl_api.p_glUniform4f(m.u_dst, static_cast<float>(x0), static_cast<float>(x1 - x0),
                           static_cast<float>(h), 0.0f);
    g_gl_api.p_glBindVertexArray(g_gl_present_program.process.s_present_vao);
    g_gl_api.p_glDrawArrays(GL_TRIANGLES, 0, 3);
}

// The centre's columns of a picture w wide; empty when the centre is not noted.
bool centre_columns(int w, int* x0, int* x1) {
    if (!g_gl_pfx_inputs.s_ctr.valid) return false;
    *x0 = static_cast<int>(std::lrint(g_gl_pfx_inputs.s_ctr_x0 * w));
    *x1 = static_cast<int>(std::lrint(g_gl_pfx_inputs.s_ctr_x1 * w));
    return *x1 > *x0;
}

// The surface mask of a slot: 1 where the surface's stencil has the mask bit.
void surf_mask(int slot, const Noted& n) {
    Slot& sl = g_gl_pfx_inputs.s_smask[slot];
    if (sl.rb != n.rb || sl.w != n.tw || sl.h != n.th) {
        pfx_tex_alloc(&sl.tex, n.tw, n.th, kPfxTexR8, 1);
        if (sl.fbo == 0) g_gl_api.p_glGenFramebuffers(1, &sl.fbo);
        g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, sl.fbo);
        g_gl_api.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                          sl.tex, 0);
        sl.rb = n.rb;
        sl.w = n.tw;
        sl.h = n.th;
    }
    // Attached anew each time: a surface reallocated under the same name is another object.
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, sl.fbo);
    g_gl_api.p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT,
                                         GL_RENDERBUFFER, n.rb);
    g_gl_api.p_glViewport(n.rect[0], n.rect[1], n.rect[2] - n.rect[0], n.rect[3] - n.rect[1]);
    g_gl_api.p_glUseProgram(g_gl_pfx_inputs.s_mask_prog);
    g_gl_api.p_glBindVertexArray(g_gl_present_program.process.s_present_vao);
    g_gl_api.p_glUniform1f(g_gl_pfx_inputs.s_mask_u_v, 0.0f);
    g_gl_api.p_glDrawArrays(GL_TRIANGLES, 0, 3);
    g_gl_api.p_glEnable(GL_STENCIL_TEST);
    g_gl_api.p_glStencilFunc(GL_EQUAL, kMaskStencilBit, kMaskStencilBit);
    g_gl_api.p_glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    g_gl_api.p_glUniform1f(g_gl_pfx_inputs.s_mask_u_v, 1.0f);
    g_gl_api.p_glDrawArrays(GL_TRIANGLES, 0, 3);
    g_gl_api.p_glDisable(GL_STENCIL_TEST);
}

// The surface depth of a slot: a copy of the surface's depth buffer.
void surf_depth(int slot, const Noted& n) {
    Slot& sl = g_gl_pfx_inputs.s_sdepth[slot];
    if (sl.rb != n.rb || sl.w != n.tw || sl.h != n.th) {
        pfx_tex_alloc(&sl.tex, n.tw, n.th, kPfxTexDepthStencil, 1);
        if (sl.fbo == 0) g_gl_api.p_glGenFramebuffers(1, &sl.fbo);
        g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, sl.fbo);
        g_gl_api.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT,
                                          GL_TEXTURE_2D, sl.tex, 0);
        sl.rb = n.rb;
        sl.w = n.tw;
        sl.h = n.th;
    }
    gl_blit_rect(n.fbo, sl.fbo, 0, 0, 0, 0, n.tw, n.th, GL_DEPTH_BUFFER_BIT);
}

// The w x h picture target of a kind: with main_source and a noted source, each noted surface's
// slot is made (`surf`) and mapped into it; otherwise the last one made at this size stands.
GLuint fill_input(Target& t, int kind, const MapProgram& m, const Slot* slots,
                  void (*surf)(int, const Noted&), int main_source, int w, int h) {
    target_size(t, w, h, kind);
    if (main_source && g_gl_pfx_inputs.s_src.valid) {
        surf(kSlotSource, g_gl_pfx_inputs.s_src);
        if (g_gl_pfx_inputs.s_ctr.valid) surf(kSlotCenter, g_gl_pfx_inputs.s_ctr);
        g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        map_into(m, slots[kSlotSource].tex, g_gl_pfx_inputs.s_src.rect, 0, t.w, t.h);
        int x0 = 0, x1 = 0;
        if (centre_columns(t.w, &x0, &x1))
            map_into(m, slots[kSlotCenter].tex, g_gl_pfx_inputs.s_ctr.rect, x0, x1, t.h);
        t.ok = true;
    }
    return t.ok ? t.tex : 0;
}

void delete_slot(Slot& sl) {
    if (sl.fbo != 0) g_gl_api.p_glDeleteFramebuffers(1, &sl.fbo);
    if (sl.tex != 0) g_gl_api.p_glDeleteTextures(1, &sl.tex);
    sl = Slot{};
}

void delete_target(Target& t) {
    if (t.fbo != 0) g_gl_api.p_glDeleteFramebuffers(1, &t.fbo);
    if (t.tex != 0) g_gl_api.p_glDeleteTextures(1, &t.tex);
    t = Target{};
}

} // namespace

void postfx_note_source(GLuint fbo, GLuint tex, float tex_w, float tex_h, int src_x, int src_y,
                        int src_w, int src_h) {
    g_gl_pfx_inputs.s_src = Noted{};
    g_gl_pfx_inputs.s_ctr = Noted{};
    note(g_gl_pfx_inputs.s_src, fbo, tex, tex_w, tex_h, src_x, src_y, src_w, src_h);
}

void postfx_note_center(GLuint fbo, GLuint tex, float tex_w, float tex_h, int src_x, int src_y,
                        int centre_w, int src_h, int off, int wide_w) {
    g_gl_pfx_inputs.s_ctr = Noted{};
    if (wide_w == 0) return;
    note(g_gl_pfx_inputs.s_ctr, fbo, tex, tex_w, tex_h, src_x, src_y, centre_w, src_h);
    g_gl_pfx_inputs.s_ctr_x0 = static_cast<double>(off) / wide_w;
    g_gl_pfx_inputs.s_ctr_x1 = static_cast<double>(off + centre_w) / wide_w;
}

void postfx_notes_clear() {
    g_gl_pfx_inputs.s_src.valid = g_gl_pfx_inputs.s_ctr.valid = false;
}

GLuint postfx_mask_prepare(int main_source, int w, int h) {
    if (g_gl_pfx_inputs.s_mask_prog == 0) {
        g_gl_pfx_inputs.s_mask_prog = build_program_ex(kPresentVertexSource, kMaskFillFragment, 0);
        if (g_gl_pfx_inputs.s_mask_prog == 0 || !build_map(g_gl_pfx_inputs.s_mask_map_prog)) {
            if (g_gl_pfx_inputs.s_mask_prog != 0 && g_gl_api.p_glDeleteProgram != nullptr)
                g_gl_api.p_glDeleteProgram(g_gl_pfx_inputs.s_mask_prog);
            g_gl_pfx_inputs.s_mask_prog = 0;
            return 0;
        }
        g_gl_pfx_inputs.s_mask_u_v =
            g_gl_api.p_glGetUniformLocation(g_gl_pfx_inputs.s_mask_prog, "u_v");
    }
    return fill_input(g_gl_pfx_inputs.s_mask, kPfxTexR8, g_gl_pfx_inputs.s_mask_map_prog,
                      g_gl_pfx_inputs.s_smask, surf_mask, main_source, w, h);
}

GLuint postfx_depth_prepare(int main_source, int w, int h) {
    if (!build_map(g_gl_pfx_inputs.s_depth_map_prog)) return 0;
    return fill_input(g_gl_pfx_inputs.s_depth, kPfxTexR32F, g_gl_pfx_inputs.s_depth_map_prog,
                      g_gl_pfx_inputs.s_sdepth, surf_depth, main_source, w, h);
}

void postfx_inputs_forget() {
    // Without a context the objects went with it.
    if (g_gl_context.s_ctx != nullptr) {
        for (int i = 0; i < kSlots; ++i) {
            delete_slot(g_gl_pfx_inputs.s_smask[i]);
            delete_slot(g_gl_pfx_inputs.s_sdepth[i]);
        }
        delete_target(g_gl_pfx_inputs.s_mask);
        delete_target(g_gl_pfx_inputs.s_depth);
        for (GLuint prog : {g_gl_pfx_inputs.s_mask_prog, g_gl_pfx_inputs.s_mask_map_prog.prog,
                            g_gl_pfx_inputs.s_depth_map_prog.prog})
            if (prog != 0 && g_gl_api.p_glDeleteProgram != nullptr)
                g_gl_api.p_glDeleteProgram(prog);
    }
    for (int i = 0; i < kSlots; ++i)
        g_gl_pfx_inputs.s_smask[i] = g_gl_pfx_inputs.s_sdepth[i] = Slot{};
    g_gl_pfx_inputs.s_mask = g_gl_pfx_inputs.s_depth = Target{};
    g_gl_pfx_inputs.s_mask_prog = 0;
    g_gl_pfx_inputs.s_mask_map_prog = g_gl_pfx_inputs.s_depth_map_prog = MapProgram{};
    g_gl_pfx_inputs.s_src = g_gl_pfx_inputs.s_ctr = Noted{};
}
