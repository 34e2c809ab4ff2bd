// Post-effect stages: the built-in bloom, the user's preset file and the built-in FXAA chains,
// loaded on first need and run over the presented picture pass by pass.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gl/gl_internal.h"
#include "gl/gl_pfx.h"
#include "gl/gl_renderer.h"
#include "platform/platform_env.h"
#include "platform/platform_switch_read.h"
#include "psx/geometry/gte_precision.h"
#include "util/util_json.h"

// Settings calls write this record and the present path reads it. A stage moves from unloaded to
// loaded or failed, and its programs and targets are then created lazily while it is drawn. A GL
// name of 0 means the object is not made yet, so zeroing a name is enough to have it rebuilt on
// next use.
GlPfxRecord g_gl_pfx;

namespace {

// The values index s_pfx and the table of built-in names, and also give the drawing order. Each
// stage reads the window as the one before left it, so FXAA smooths a picture that already has
// bloom and the user's effect. postfx_present also relies on both FXAA stages coming last, through
// its s >= kStageFxaa test.
enum StageIndex : int { kStageBloom = 0, kStageUser = 1, kStageFxaa = 2, kStageFxaaHq = 3 };
constexpr int kStages = GlPfxRecord::kStages;
constexpr size_t kStageErrorBytes = 256;
constexpr int kLiveUniforms = 16;
constexpr float kBloomMax = 2.0f;
constexpr int kMinPictureSide = 8;
// One uniform's four values as text.
constexpr size_t kUniformText = 96;
constexpr int kPostAaOff = GlPfxRecord::kPostAaOff, kPostAaFxaa = 1, kPostAaFxaaHq = 2;
constexpr size_t kProgramSlack = 512, kPerDeclaration = 64, kDeclarationRoom = 96;
// The projection mapping of u_proj, with the defaults used when the GTE captured nothing.
constexpr double kScreenLines = 240.0, kScreenHalfWidth = 160.0, kFixed16 = 65536.0;
constexpr float kProjScaleDefault = 0.9375f;

using PassGl = GlPfxRecord::PassGl;
using PfxStage = GlPfxRecord::PfxStage;

struct LiveUniform {
    char name[kPfxNameChars];
    float v[4];
};

// Values set by the host at run time, matched to preset uniforms by name alone, whatever the stage
// or pass. The first s_pfx_nlive entries are valid and their names are unique. Table and count may
// be touched only while a LiveLock is held.
LiveUniform s_pfx_live[kLiveUniforms];
int s_pfx_nlive = 0;
std::atomic_flag s_pfx_live_lock = ATOMIC_FLAG_INIT;

// Scoped spin lock. A waiting thread burns processor time, so hold it only for short copies and
// never around GL calls or while another LiveLock is alive on the same thread, which would spin
// forever.
struct LiveLock {
    LiveLock() {
        while (s_pfx_live_lock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~LiveLock() { s_pfx_live_lock.clear(std::memory_order_release); }
};

// Without a context the names cannot be deleted, so they are only forgotten. The final assignment
// also puts the uniform locations back to -1, which keeps locations of an old program from being
// used with a new one.
void delete_pass_objects(PassGl& g) {
    if (g_gl_context.s_ctx != nullptr) {
        if (g.prog && g_gl_api.p_glDeleteProgram) g_gl_api.p_glDeleteProgram(g.prog);
        const GLuint fbos[] = {g.out_fbo, g.down_fbo, g.hist_fbo};
        const GLuint texs[] = {g.out_tex, g.down_tex, g.hist_tex};
        for (GLuint f : fbos)
            if (f) g_gl_api.p_glDeleteFramebuffers(1, &f);
        for (GLuint t : texs)
            if (t) g_gl_api.p_glDeleteTextures(1, &t);
    }
    g = PassGl{};
}

// Clearing failed matters as much as freeing the chain: pfx_stage_load refuses a failed stage
// until this has run. Zeroing start makes u_time begin again at 0 for the next preset.
void reset_stage(PfxStage& st) {
    for (PassGl& g : st.gl)
        delete_pass_objects(g);
    pfx_chain_free(&st.chain);
    st.loaded = st.failed = 0;
    st.start = 0;
}

bool stage_active(int s) {
    switch (s) {
    case kStageBloom:
        return g_gl_pfx.s_bloom > 0.0f;
    case kStageUser:
        return g_gl_pfx.s_pfx_user_path[0] != '\0';
    case kStageFxaa:
        return g_gl_pfx.s_post_aa == kPostAaFxaa;
    default:
        return g_gl_pfx.s_post_aa == kPostAaFxaaHq;
    }
}

// A texture target of w x h with its framebuffer, reallocated when the size differs.
void target_alloc(GLuint* tex, GLuint* fbo, int* tw, int* th, int w, int h, int kind, int nearest) {
    // Only the size is compared, so a target must keep the same format and filter for its whole
    // life. That holds because both come from the pass, and reset_stage deletes the targets before
    // another chain is loaded.
    if (*tex != 0 && *tw == w && *th == h) return;
    pfx_tex_alloc(tex, w, h, kind, nearest);
    if (*fbo == 0) g_gl_api.p_glGenFramebuffers(1, fbo);
    // The new framebuffer stays bound on return, and the history clear in run_stage depends on it.
    // When the size already matches, the early return leaves the binding as it was.
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    g_gl_api.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *tex, 0);
    *tw = w;
    *th = h;
}

// The type declared here has to agree with the call set_uniform picks for the same count, since GL
// rejects a glUniform call whose size differs from the declaration. A count of 3 gives vec3 here
// and glUniform3f there.
const char* uniform_type(int count) {
    static constexpr char kTypes[][sizeof "float"] = {"float", "vec2", "vec3", "vec4"};
    return kTypes[std::clamp(count, 1, 4) - 1];
}

// Joins a prelude, the sampler and uniform declarations and the pass's own GLSL body into one
// fragment shader. The prelude carries the #version line, which must come first, so a pass body
// cannot bring its own. On failure prog stays 0 and the caller turns the stage off.
bool build_pass(PfxStage& st, int p) {
    const PfxPass& ps = st.chain.passes[p];
    PassGl& g = st.gl[p];
    const size_t cap = std::strlen(ps.source) +
                       kPerDeclaration * static_cast<size_t>(ps.ninputs + ps.nuniforms) +
                       kProgramSlack;
    std::string text = "#version 330\nin vec2 v_uv; out vec4 o;\nuniform vec2 u_rcp; uniform vec2 "
                       "u_size; uniform ivec2 u_org;\nuniform float u_time; uniform vec4 u_proj;\n";
    for (int i = 0; i < ps.ninputs; ++i)
        text += std::string("uniform sampler2D ") + ps.inputs[i].sampler + ";\n";
    for (int i = 0; i < ps.nuniforms; ++i) {
        const std::string decl =
            std::string(uniform_type(ps.uniforms[i].count)) + " " + ps.uniforms[i].name + ";";
        // A body that already holds the exact text, such as "float u_strength;", keeps its own
        // declaration, because declaring the uniform twice would not compile. The match needs the
        // same type, one space and the semicolon straight after the name.
        if (std::strstr(ps.source, decl.c_str()) != nullptr) continue;
        // The inner std::min stops the unsigned subtraction from wrapping to a huge value once the
        // text is longer than cap; the difference is then 0 and the loop ends.
        if (cap - std::min(cap, text.size()) <= kDeclarationRoom) break;
        text += "uniform " + decl + "\n";
    }
    text += ps.source;
    g.prog = build_program_ex(kPresentVertexSource, text.c_str(), 0);
    if (g.prog == 0) return false;
    ++g_gl_pfx.stats.s_pfx_builds;
    // A uniform the shader does not use has location -1. GL ignores glUniform calls on -1, so most
    // of the setters in run_stage need no test of their own.
    const auto loc = [&](const char* n) { return g_gl_api.p_glGetUniformLocation(g.prog, n); };
    g.u_rcp = loc("u_rcp");
    g.u_size = loc("u_size");
    g.u_org = loc("u_org");
    g.u_uv_rect = loc("u_uv_rect");
    g.u_time = loc("u_time");
    g.u_proj = loc("u_proj");
    for (int i = 0; i < ps.ninputs; ++i)
        g.u_inputs[i] = loc(ps.inputs[i].sampler);
    for (int i = 0; i < ps.nuniforms; ++i)
        g.u_uniforms[i] = loc(ps.uniforms[i].name);
    return true;
}

void set_uniform(GLint at, int count, const float* v) {
    switch (count) {
    case 1:
        g_gl_api.p_glUniform1f(at, v[0]);
        break;
    case 2:
        g_gl_api.p_glUniform2f(at, v[0], v[1]);
        break;
    case 3:
        g_gl_api.p_glUniform3f(at, v[0], v[1], v[2]);
        break;
    default:
        g_gl_api.p_glUniform4f(at, v[0], v[1], v[2], v[3]);
        break;
    }
}

// Fills u_proj with the projection scale, the projection centre as a fraction of the picture with
// y counted from the bottom, and the aspect. With the fallback values this gives 240 / 256 =
// 0.9375 and a centre of 0.5, 0.5.
void set_proj(GLint at, float aspect) {
    int32_t p[3] = {};
    if (!gte_postfx_projection_read(p)) {
        p[0] = 256;
        p[1] = static_cast<int32_t>(kScreenHalfWidth * kFixed16);
        p[2] = static_cast<int32_t>(kScreenLines / 2 * kFixed16);
    }
    // The offsets are 16.16 fixed point on a 240-line screen whose middle column is 160. Only the
    // distance from that column is scaled by the aspect: an x offset of 168 at 4:3 gives 8 / 320 +
    // 0.5 = 0.525, while at 16:9 the same offset gives about 0.519.
    const double ofx = p[1] / kFixed16, ofy = p[2] / kFixed16;
    g_gl_api.p_glUniform4f(
        at, p[0] > 0 ? static_cast<float>(kScreenLines / p[0]) : kProjScaleDefault,
        static_cast<float>((ofx - kScreenHalfWidth) / (kScreenLines * aspect) + 0.5),
        ofy > 0 ? static_cast<float>(1.0 - ofy / kScreenLines) : 0.5f, aspect);
}

// Marks the whole stage as failed, so later frames skip it rather than compiling and printing
// again each time. Only the last pass draws to the window, so the picture stays as it was before
// this stage.
void fail_pass(int s, PfxStage& st, int p) {
    std::printf("fenwarp: post effect '%s' pass '%s' did not compile; effect off\n", st.chain.name,
                st.chain.passes[p].name);
    std::fflush(stdout);
    if (s == kStageUser)
        std::snprintf(g_gl_pfx.s_pfx_user_status, sizeof g_gl_pfx.s_pfx_user_status,
                      "pass '%s' did not compile", st.chain.passes[p].name);
    st.failed = 1;
}

// Copies the window rectangle into the picture copy, once per stage.
void copy_source(int x0, int y0, int w, int h, bool& copied) {
    // The flag belongs to one run_stage call. Several passes can share the copy, yet the next
    // stage takes a fresh one and so sees this stage's result. Passes cannot sample the window
    // itself, which is why the copy exists.
    if (copied) return;
    if (g_gl_pfx.s_post_copy_tex == 0 || g_gl_pfx.s_post_copy_w != w ||
        g_gl_pfx.s_post_copy_h != h) {
        pfx_tex_alloc(&g_gl_pfx.s_post_copy_tex, w, h, 0, 0);
        g_gl_pfx.s_post_copy_w = w;
        g_gl_pfx.s_post_copy_h = h;
    }
    if (g_gl_pfx.s_post_copy_fbo == 0) g_gl_api.p_glGenFramebuffers(1, &g_gl_pfx.s_post_copy_fbo);
    g_gl_api.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_gl_pfx.s_post_copy_fbo);
    g_gl_api.p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                      g_gl_pfx.s_post_copy_tex, 0);
    gl_blit_rect(0, g_gl_pfx.s_post_copy_fbo, x0, y0, 0, 0, w, h);
    copied = true;
}

// Runs one stage; a pass that does not compile turns the stage off.
void run_stage(int s, int real, int x0, int y0, int w, int h, GLuint mask, GLuint depth) {
    PfxStage& st = g_gl_pfx.s_pfx[s];
    // A start of 0 means the stage has not run yet, so u_time counts seconds from its first drawn
    // frame.
    if (st.start == 0) st.start = gl_renderer_perf_ticks();
    const double seconds = static_cast<double>(gl_renderer_perf_ticks() - st.start) /
                           static_cast<double>(gl_renderer_perf_frequency());
    bool copied = false;
    const int n = st.chain.count;
    for (int p = 0; p < n; ++p) {
        const PfxPass& ps = st.chain.passes[p];
        PassGl& g = st.gl[p];
        // Programs are compiled when a pass is first reached, not at load, so a preset can parse
        // well and still fail here.
        if (g.prog == 0 && !build_pass(st, p)) return fail_pass(s, st, p);
        // The last pass draws straight into the window rectangle at full size, so its scale,
        // format and filter do not shape its output. The other passes draw into their own
        // textures.
        const bool last = p == n - 1;
        int ow = w, oh = h;
        if (!last) {
            // The product is cut to a whole number and kept at 1 or more, as a target needs at
            // least one pixel. A width of 1280 at scale 0.25 gives 320; a width of 8 at scale 0.1
            // gives 0, which becomes 1.
            ow = static_cast<int>(ps.scale * static_cast<float>(w));
            oh = static_cast<int>(ps.scale * static_cast<float>(h));
            if (ow < 2) ow = 1;
            if (oh < 2) oh = 1;
            target_alloc(&g.out_tex, &g.out_fbo, &g.out_w, &g.out_h, ow, oh, ps.format, ps.filter);
        }
        for (int i = 0; i < ps.ninputs; ++i) {
            const int src = ps.inputs[i].source;
            GLuint tex = 0;
            if (src == kPfxSourcePicture) {
                copy_source(x0, y0, w, h, copied);
                tex = g_gl_pfx.s_post_copy_tex;
            } else if (src == kPfxSourceDown) {
                // This input is the window picture resized with linear filtering to the size of
                // the pass's own output, so a small pass can read it without the full-size copy.
                target_alloc(&g.down_tex, &g.down_fbo, &g.down_w, &g.down_h, ow, oh, 0, 0);
                gl_blit(0, {x0, y0, w, h}, g.down_fbo, {0, 0, ow, oh}, GL_COLOR_BUFFER_BIT,
                        GL_LINEAR);
                tex = g.down_tex;
            } else if (src == kPfxSourceMask) {
                tex = mask;
            } else if (src == kPfxSourceDepth) {
                tex = depth;
            } else if (src == kPfxSourceHistory) {
                // This is the same test target_alloc makes, so whenever the branch is entered the
                // history is reallocated and its framebuffer is left bound for the clear. Without
                // the clear, the first frame after a resize would read undefined pixels.
                if (g.hist_tex == 0 || g.hist_w != ow || g.hist_h != oh) {
                    target_alloc(&g.hist_tex, &g.hist_fbo, &g.hist_w, &g.hist_h, ow, oh, ps.format,
                                 ps.filter);
                    // Every clear of the renderer sets its own colour first.
                    g_gl_api.p_glClearColor(0, 0, 0, 0);
                    g_gl_api.p_glClear(GL_COLOR_BUFFER_BIT);
                }
                tex = g.hist_tex;
            } else if (src >= 0) {
                // Passes run in index order, so the output of an earlier pass has already been
                // drawn in this frame.
                tex = st.gl[src].out_tex;
            }
            g_gl_api.p_glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
            g_gl_api.p_glBindTexture(GL_TEXTURE_2D, tex);
        }
        // Framebuffer and viewport are set only after the inputs, because preparing an input can
        // bind another framebuffer.
        g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, last ? 0 : g.out_fbo);
        if (last)
            g_gl_api.p_glViewport(x0, y0, w, h);
        else
            g_gl_api.p_glViewport(0, 0, ow, oh);
        g_gl_api.p_glUseProgram(g.prog);
        for (int i = 0; i < ps.ninputs; ++i)
            g_gl_api.p_glUniform1i(g.u_inputs[i], i);
        g_gl_api.p_glUniform2f(g.u_rcp, 1.0f / static_cast<float>(ow),
                               1.0f / static_cast<float>(oh));
        g_gl_api.p_glUniform2f(g.u_size, static_cast<float>(ow), static_cast<float>(oh));
        // gl_FragCoord counts from the corner of the framebuffer, not of the picture. The last
        // pass therefore gets the picture's window position to subtract, and passes with their own
        // target get 0, 0.
        g_gl_api.p_glUniform2i(g.u_org, last ? x0 : 0, last ? y0 : 0);
        g_gl_api.p_glUniform1f(g.u_time, static_cast<float>(seconds));
        if (g.u_proj >= 0) set_proj(g.u_proj, static_cast<float>(w) / static_cast<float>(h));
        g_gl_api.p_glUniform4f(g.u_uv_rect, 0.0f, 1.0f, 1.0f, 0.0f);
        for (int u = 0; u < ps.nuniforms; ++u) {
            if (g.u_uniforms[u] < 0) continue;
            float v[4];
            // The preset's value is the default and a live value of the same name replaces it. All
            // four floats are copied, but set_uniform sends only as many as the preset declared.
            std::memcpy(v, ps.uniforms[u].v, sizeof v);
            {
                LiveLock lock;
                for (int l = 0; l < s_pfx_nlive; ++l)
                    if (std::strcmp(s_pfx_live[l].name, ps.uniforms[u].name) == 0)
                        std::memcpy(v, s_pfx_live[l].v, sizeof v);
            }
            set_uniform(g.u_uniforms[u], ps.uniforms[u].count, v);
        }
        if (ps.blend) {
            g_gl_api.p_glEnable(GL_BLEND);
            g_gl_api.p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            // Colour becomes src + dst * (1 - src), so 0.5 over 0.5 gives 0.75 and the result
            // cannot pass 1 for inputs from 0 to 1. The alpha factors keep the destination's
            // alpha.
            g_gl_api.p_glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE);
        }
        g_gl_api.p_glBindVertexArray(g_gl_present_program.process.s_present_vao);
        g_gl_api.p_glDrawArrays(GL_TRIANGLES, 0, 3);
        if (ps.blend) g_gl_api.p_glDisable(GL_BLEND);
        // The history advances on real frames only. A generated frame reads it but leaves it
        // alone, so the next real frame still sees the output of the last real one.
        if (real && g.hist_tex != 0) {
            const int sx = last ? x0 : 0, sy = last ? y0 : 0;
            gl_blit_rect(last ? 0 : g.out_fbo, g.hist_fbo, sx, sy, 0, 0, ow, oh);
        }
    }
    for (int unit = kPfxMaxInputs - 1; unit >= 0; --unit) {
        g_gl_api.p_glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        g_gl_api.p_glBindTexture(GL_TEXTURE_2D, 0);
    }
    g_gl_api.p_glBindVertexArray(0);
    g_gl_api.p_glUseProgram(0);
    // Counted once per stage run, not once per pass in the chain.
    if (s == kStageBloom) ++g_gl_pfx.stats.s_bloom_passes;
    if (s == kStageFxaa || s == kStageFxaaHq) ++g_gl_pfx.stats.s_paa_passes;
}

// Works out which extra inputs the active stages need. Bloom asks for the mask from its strength
// alone, even before its chain is loaded; the other stages count only once loaded, since the flags
// come from the parsed chain. Call it after a setting has changed and after any load that goes
// with it.
int mask_wanted_update() {
    gte_postfx_projection_enable(g_gl_pfx.s_pfx_user_path[0] != '\0' ||
                                 g_gl_pfx.s_post_aa != kPostAaOff || g_gl_pfx.s_bloom > 0.0f);
    int mask = g_gl_pfx.s_bloom > 0.0f ? 1 : 0;
    int depth = 0;
    for (int s = kStageUser; s < kStages; ++s) {
        const PfxStage& st = g_gl_pfx.s_pfx[s];
        if (!stage_active(s) || !st.loaded || st.failed) continue;
        mask |= st.chain.uses_mask;
        depth |= st.chain.uses_depth;
    }
    if (g_gl_pfx.s_bloom > 0.0f && g_gl_pfx.s_pfx[kStageBloom].loaded)
        depth |= g_gl_pfx.s_pfx[kStageBloom].chain.uses_depth;
    g_gl_pfx.s_pfx_depth_on = depth;
    // gl_pgxp_wanted_update runs only when the mask flag flips, and after the new value is stored.
    if (mask != g_gl_pfx.s_bcls_on) {
        g_gl_pfx.s_bcls_on = mask;
        gl_pgxp_wanted_update();
    }
    return mask;
}

} // namespace

// Makes the texture if needed and gives it new storage, so old contents are lost and the new ones
// are undefined until drawn. It stays bound to the active texture unit on return.
void pfx_tex_alloc(GLuint* tex, int w, int h, int kind, int nearest) {
    if (*tex == 0) g_gl_api.p_glGenTextures(1, tex);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, *tex);
    switch (kind) {
    case kPfxTexRgba16f:
        g_gl_api.p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
        break;
    case kPfxTexR8:
        g_gl_api.p_glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE,
                                nullptr);
        break;
    case kPfxTexR32F:
        g_gl_api.p_glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, w, h, 0, GL_RED, GL_FLOAT, nullptr);
        break;
    case kPfxTexDepthStencil:
        g_gl_api.p_glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, w, h, 0, GL_DEPTH_STENCIL,
                                GL_UNSIGNED_INT_24_8, nullptr);
        break;
    default:
        g_gl_api.p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                nullptr);
        break;
    }
    // The filter must be set: GL's default minifying filter expects mipmaps, and a texture with
    // only level 0 would then be incomplete. Clamping keeps samples past one edge from picking up
    // the opposite edge.
    const GLint f = nearest ? GL_NEAREST : GL_LINEAR;
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

int pfx_stage_load(int stage) {
    if (stage < 0 || stage >= kStages) return 0;
    PfxStage& st = g_gl_pfx.s_pfx[stage];
    // Tested before loaded, because a stage that parsed but did not compile has both flags set and
    // must count as failed.
    if (st.failed) return 0;
    if (st.loaded) return 1;
    char err[kStageErrorBytes] = {};
    // Indexed by StageIndex; the user's slot is null because that stage is read from its path.
    static const char* const kBuiltin[kStages] = {"bloom", nullptr, "fxaa", "fxaa_hq"};
    const int ok = stage == kStageUser
                       ? pfx_chain_load_file(g_gl_pfx.s_pfx_user_path, &st.chain, err, sizeof err)
                       : pfx_chain_builtin(kBuiltin[stage], &st.chain, err, sizeof err);
    if (!ok) {
        std::printf("fenwarp: post effect '%s' not loaded: %s\n",
                    stage == kStageUser ? g_gl_pfx.s_pfx_user_path : "built-in", err);
        std::fflush(stdout);
        if (stage == kStageUser)
            std::snprintf(g_gl_pfx.s_pfx_user_status, sizeof g_gl_pfx.s_pfx_user_status,
                          "not loaded: %s", err);
        st.failed = 1;
        return 0;
    }
    st.loaded = 1;
    for (int p = 0; p < st.chain.count; ++p)
        for (int i = 0; i < st.chain.passes[p].ninputs; ++i)
            if (st.chain.passes[p].inputs[i].source == kPfxSourceHistory) st.gl[p].uses_history = 1;
    if (stage == kStageUser) {
        std::printf("fenwarp: post shader '%s' (%d passes%s)\n", g_gl_pfx.s_pfx_user_path,
                    st.chain.count, st.chain.uses_mask ? ", mask" : "");
        std::fflush(stdout);
        std::snprintf(g_gl_pfx.s_pfx_user_status, sizeof g_gl_pfx.s_pfx_user_status,
                      "parsed: %d passes", st.chain.count);
    }
    return 1;
}

int postfx_wanted() {
    return g_gl_pfx.s_bloom > 0.0f || g_gl_pfx.s_pfx_user_path[0] != '\0' ||
           g_gl_pfx.s_post_aa == kPostAaFxaa || g_gl_pfx.s_post_aa == kPostAaFxaaHq;
}

void postfx_present(int main_source, int real_frame, int x, int y, int w, int h) {
    if (g_gl_context.s_ctx == nullptr) return;
    int W = 0, H = 0;
    gl_window_size(&W, &H);
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    // A negative origin cuts the hidden part off the size, then the window edge limits the rest.
    // With x = -20, w = 300 and W = 640, x0 is 0 and cw is min(280, 640) = 280.
    const int cw = std::min(w + std::min(x, 0), W - x0), ch = std::min(h + std::min(y, 0), H - y0);
    if (cw < kMinPictureSide || ch < kMinPictureSide) {
        postfx_notes_clear();
        return;
    }
    // The presents draw with blending, depth, scissor and stencil tests off; so do the passes.
    GLint viewport[4];
    g_gl_api.p_glGetIntegerv(GL_VIEWPORT, viewport);
    for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_STENCIL_TEST})
        g_gl_api.p_glDisable(cap);
    // The mask and the depth map are made at most once per call, when a stage first needs them.
    bool mask_tried = false, depth_tried = false;
    GLuint mask = 0, depth = 0;
    for (int s = 0; s < kStages; ++s) {
        // FXAA is left out on generated frames, while bloom and the user's stage still run on
        // them.
        if (!stage_active(s) || (!real_frame && s >= kStageFxaa)) continue;
        if (!pfx_stage_load(s) || g_gl_pfx.s_pfx[s].failed) continue;
        PfxChain& chain = g_gl_pfx.s_pfx[s].chain;
        if (chain.uses_mask && !mask_tried) {
            mask_tried = true;
            mask = postfx_mask_prepare(main_source, cw, ch);
        }
        if (chain.uses_depth && !depth_tried) {
            depth_tried = true;
            depth = postfx_depth_prepare(main_source, cw, ch);
        }
        // A missing mask or depth map skips the stage for this call only. It is not marked failed,
        // so the next call tries again.
        if ((chain.uses_mask && mask == 0) || (chain.uses_depth && depth == 0)) continue;
        if (s == kStageBloom) {
            // Strength and threshold travel as uniforms set on every call, so changing them needs
            // no reload or new program.
            pfx_chain_set_uniform(&chain, "u_strength", 1, &g_gl_pfx.s_bloom);
            pfx_chain_set_uniform(&chain, "u_thr", 1, &g_gl_pfx.s_bloom_thr);
        }
        run_stage(s, real_frame, x0, y0, cw, ch, mask, depth);
    }
    postfx_notes_clear();
    g_gl_api.p_glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g_gl_api.p_glActiveTexture(GL_TEXTURE0);
}

// ---- Settings ----

int gl_renderer_set_post_shader(const char* path) {
    // A path from the environment wins for good: once s_pfx_user_env is set, later calls leave
    // path and stage alone and only refresh the mask state. Otherwise the old stage is reset
    // before the new path is stored, and a null or empty path turns the effect off.
    gl_rth_acquire("post_shader");
    if (!g_gl_pfx.s_pfx_user_env) {
        if (const std::optional<std::string> env = fenwarp_switch::PSX_POST_SHADER()) {
            std::snprintf(g_gl_pfx.s_pfx_user_path, sizeof g_gl_pfx.s_pfx_user_path, "%s",
                          env->c_str());
            g_gl_pfx.s_pfx_user_env = 1;
        } else {
            reset_stage(g_gl_pfx.s_pfx[kStageUser]);
            std::snprintf(g_gl_pfx.s_pfx_user_path, sizeof g_gl_pfx.s_pfx_user_path, "%s",
                          path ? path : "");
        }
        // Loading now, not at the next present, puts the status text in place and lets
        // mask_wanted_update see what the chain uses.
        if (g_gl_pfx.s_pfx_user_path[0] != '\0') pfx_stage_load(kStageUser);
    }
    return mask_wanted_update();
}

int gl_renderer_post_shader_loaded() {
    gl_rth_acquire("post_shader");
    return g_gl_pfx.s_pfx[kStageUser].loaded && !g_gl_pfx.s_pfx[kStageUser].failed ? 1 : 0;
}

int gl_renderer_set_post_aa(unsigned mode) {
    gl_rth_acquire("post_aa");
    // Any mode other than 1 or 2 means off, so 3 is stored as 0.
    g_gl_pfx.s_post_aa =
        mode == kPostAaFxaa || mode == kPostAaFxaaHq ? static_cast<int>(mode) : kPostAaOff;
    mask_wanted_update();
    return 1;
}

int gl_renderer_post_aa() {
    gl_rth_acquire("post_aa");
    return g_gl_pfx.s_post_aa;
}

uint64_t gl_renderer_post_aa_passes() {
    gl_rth_acquire("post_aa_stats");
    return g_gl_pfx.stats.s_paa_passes;
}

int gl_renderer_set_bloom(float strength) {
    gl_rth_acquire("set_bloom");
    const std::optional<std::string> env = fenwarp_switch::PSX_BLOOM();
    // A non-empty environment value replaces the argument on every call. Text that is not a number
    // reads as 0 and so turns bloom off.
    if (env && !env->empty()) strength = std::strtof(env->c_str(), nullptr);
    // NaN needs its own test, since it fails every comparison and std::min would pass it through.
    // After both lines a strength of 3.5 is stored as 2 and -1 as 0.
    if (std::isnan(strength) || strength < 0.0f) strength = 0.0f;
    g_gl_pfx.s_bloom = std::min(strength, kBloomMax);
    return mask_wanted_update();
}

float gl_renderer_get_bloom() {
    return g_gl_pfx.s_bloom;
}

// Values out of range leave the setting alone, so a strength of -1 with a threshold of 0 only
// reads the state. NaN fails both comparisons and changes nothing either.
void gl_renderer_bloom_debug(float strength, float threshold, int, GlBloomDebug* out) {
    gl_rth_acquire("bloom_debug");
    // The debug client's strength goes in as given, past the PSX_BLOOM override.
    if (strength >= 0.0f && strength <= kBloomMax) {
        g_gl_pfx.s_bloom = strength;
        mask_wanted_update();
    }
    if (threshold > 0.0f) g_gl_pfx.s_bloom_thr = threshold;
    if (out == nullptr) return;
    // Bloom runs are not timed and no pass is reused on generated frames yet.
    *out = GlBloomDebug{};
    out->strength = g_gl_pfx.s_bloom;
    out->threshold = g_gl_pfx.s_bloom_thr;
    out->passes = g_gl_pfx.stats.s_bloom_passes;
}

int gl_renderer_post_shader_debug(char* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return 0;
    gl_rth_acquire("post_shader_debug");
    // The text is a run of JSON members without outer braces, so the caller has to put it inside
    // an object.
    std::string text = "\"path\":" + json_quote(g_gl_pfx.s_pfx_user_path) +
                       ",\"status\":" + json_quote(g_gl_pfx.s_pfx_user_status) + ",\"uniforms\":{";
    {
        LiveLock lock;
        for (int i = 0; i < s_pfx_nlive; ++i) {
            char values[kUniformText];
            // Nine significant digits are enough to get the same float back. A value takes at most
            // 15 characters, so the text needs at most 67 bytes with its terminator and fits
            // kUniformText.
            std::snprintf(
                values, sizeof values, ":[%.9g,%.9g,%.9g,%.9g]",
                static_cast<double>(s_pfx_live[i].v[0]), static_cast<double>(s_pfx_live[i].v[1]),
                static_cast<double>(s_pfx_live[i].v[2]), static_cast<double>(s_pfx_live[i].v[3]));
            text += (i > 0 ? "," : "") + json_quote(s_pfx_live[i].name) + values;
        }
    }
    text += '}';
    // Written whole or not at all.
    if (text.size() + 1 > static_cast<size_t>(capacity)) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

void psx_host_set_post_uniform(const char* name, float x, float y, float z, float w) {
    if (name == nullptr || name[0] == '\0' || std::strlen(name) >= kPfxNameChars) return;
    // Infinities and NaN have no JSON form, and gl_renderer_post_shader_debug prints these values
    // as numbers.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(w)) return;
    LiveLock lock;
    int i = 0;
    while (i < s_pfx_nlive && std::strcmp(s_pfx_live[i].name, name) != 0)
        ++i;
    if (i == s_pfx_nlive) {
        // A full table drops new names silently, while names already in it can still be updated.
        // Entries are not removed, so a name takes up its slot from its first use on.
        if (s_pfx_nlive >= kLiveUniforms) return;
        std::snprintf(s_pfx_live[i].name, kPfxNameChars, "%s", name);
        ++s_pfx_nlive;
    }
    const float v[4] = {x, y, z, w};
    std::memcpy(s_pfx_live[i].v, v, sizeof v);
}

// The names are forgotten here, not deleted. Chains and their loaded or failed flags stay, so a
// later present finds prog and the sizes at 0 and rebuilds programs and targets without parsing
// the presets again.
void gl_pfx_shutdown() {
    postfx_inputs_forget();
    for (PfxStage& st : g_gl_pfx.s_pfx)
        for (PassGl& g : st.gl)
            g = PassGl{};
    g_gl_pfx.s_post_copy_tex = g_gl_pfx.s_post_copy_fbo = 0;
    g_gl_pfx.s_post_copy_w = g_gl_pfx.s_post_copy_h = 0;
}
