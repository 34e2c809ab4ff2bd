// The renderer's OpenGL context, its core surfaces and the choice of the internal scale.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl/gl_frame_fence.h"
#include "gl/gl_hd_draw.h"
#include "gl/gl_hiw.h"
#include "gl/gl_internal.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_renderer.h"
#include "gl/gl_window.h"
#include "platform/platform_env.h"
#include "platform/platform_sdl3.h"
#include "platform/platform_switch_read.h"
#include "psx/content/fmv_hd.h"

constinit GlContextRecord g_gl_context{};
int s_swap_interval = 1;

namespace {

constexpr uint64_t kMiB = 1048576;
constexpr uint64_t kBudgetDefault = 2048 * kMiB;
constexpr uint64_t kBudgetMaxMiB = 16777216;
constexpr uint64_t kHiwBytesPerScale2 = 1310720; // the displayed area at 1.25 MiB per k^2
constexpr int kScratchWideScale = 3;
constexpr int kScratchMax = 2048;
constexpr int kReasonTexture = 1, kReasonBudget = 2, kReasonCeiling = 4;

// An absent setting or one above 16,777,216 MiB gives the default of 2048 MiB; that bound keeps
// the product with kMiB at 2^44 bytes or less. A setting of 0 gives a budget of 0, which fits
// treats as no limit.
uint64_t read_budget() {
    const std::optional<int64_t> mib = fenwarp_switch::PSX_GL_VRAM_BUDGET_MB();
    if (!mib || *mib > static_cast<int64_t>(kBudgetMaxMiB)) return kBudgetDefault;
    return static_cast<uint64_t>(*mib) * kMiB;
}

// Takes the smallest positive limit among texture, renderbuffer and viewport, then lets the
// setting lower it: 16384, 16384 and 32768 give 16384, and a setting of 8192 brings that to 8192.
// A larger setting is ignored unless the driver reported nothing. A result of 0 means unknown and
// turns off the size test in fits.
int read_max_dim() {
    GLint tex = 0, rb = 0, vp[2] = {0, 0};
    g_gl_api.p_glGetIntegerv(GL_MAX_TEXTURE_SIZE, &tex);
    g_gl_api.p_glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &rb);
    g_gl_api.p_glGetIntegerv(GL_MAX_VIEWPORT_DIMS, vp);
    // A refused query leaves its zero in place and an error in the queue; emptying the queue keeps
    // that error from being blamed on later calls.
    while (g_gl_api.p_glGetError() != GL_NO_ERROR) {
    }
    int dim = tex > 0 ? tex : 0;
    if (rb > 0 && (rb < dim || dim <= 0)) dim = rb;
    if (vp[0] > 0 && vp[0] < dim) dim = vp[0];
    if (vp[1] > 0 && vp[1] < dim) dim = vp[1];
    if (const std::optional<int64_t> env = fenwarp_switch::PSX_GL_MAX_DIM()) {
        const int64_t n = *env;
        if (n > 0 && (dim <= 0 || n < dim)) dim = static_cast<int>(n);
    }
    return dim;
}

// Runs both tests even after the first fails, so that reason collects each limit that was hit;
// bits are added, not cleared. A limit of 0 is skipped.
bool fits(int k, int per_dim, uint64_t bytes_per_k2, int* reason) {
    bool ok = true;
    if (g_gl_context.s_gl_max_dim > 0 &&
        static_cast<int64_t>(k) * per_dim > g_gl_context.s_gl_max_dim) {
        if (reason) *reason |= kReasonTexture;
        ok = false;
    }
    // The cost grows with the square of the scale: at 1.25 MiB per k^2 a 2048 MiB budget admits k
    // = 40 (2000 MiB) but not 41 (about 2101 MiB). The product is taken in 64 bits, as it could
    // overflow an int.
    if (g_gl_context.s_vram_budget > 0 &&
        static_cast<uint64_t>(k) * k * bytes_per_k2 > g_gl_context.s_vram_budget) {
        if (reason) *reason |= kReasonBudget;
        ok = false;
    }
    return ok;
}

// Weighs two candidates: the largest scale at which the whole VRAM surface fits and the largest at
// which the displayed area alone does. Needs s_gl_max_dim and s_vram_budget set beforehand. In
// window mode VRAM stays at 1x and s_out_scale alone carries the enlargement; otherwise
// s_out_scale and s_hr_scale are equal.
void choose_scale() {
    const int r = g_gl_context.s_req_scale;
    const int k = std::clamp(r, 1, glr::kMaxScale);
    int reason = r > glr::kMaxScale ? kReasonCeiling : 0;
    int scale = 1;
    // Scale 1 is taken without a test, as there is nothing smaller to fall back to.
    if (r < 2) {
        scale = k;
    } else {
        for (int c = k; c >= 2; --c)
            if (fits(c, glr::kVramW, glr::kHrBytesPerScale2, &reason)) {
                scale = c;
                break;
            }
    }
    g_gl_context.s_out_scale = g_gl_context.s_hr_scale = scale;
    g_gl_context.s_hiw = 0;
    const unsigned long long budget_mib = g_gl_context.s_vram_budget / kMiB;

    const std::optional<std::string> hw = fenwarp_switch::PSX_GL_HIRES_WINDOW();
    // A setting starting with 1 takes the window even when it gains no scale over the full
    // surface, and one starting with 0 forbids it. No setting, or other text, permits it when it
    // does gain.
    const bool forced = hw && hw->c_str()[0] == '1';
    const bool allowed = !hw || hw->c_str()[0] != '0';
    int w = 0;
    // The window is measured against kVramH and its own byte cost, so it may reach a higher scale
    // than the full surface. The null reason keeps its rejected scales out of the full surface's
    // report.
    for (int c = k; c >= 2; --c)
        if (fits(c, glr::kVramH, kHiwBytesPerScale2, nullptr)) {
            w = c;
            break;
        }
    if (w >= 2 && allowed && (forced || w > scale)) {
        std::printf("fenwarp: GL internal scale %dx: the full-VRAM surface stops at %dx here (GPU "
                    "max texture %d, budget %llu MiB); keeping VRAM at 1x and the displayed area "
                    "at %dx (high-resolution window)\n",
                    r, scale, g_gl_context.s_gl_max_dim, budget_mib, w);
        g_gl_context.s_hiw = 1;
        g_gl_context.s_out_scale = w;
        g_gl_context.s_hr_scale = 1;
        reason = w < r ? kReasonTexture : 0;
    } else if (scale != r) {
        std::printf("fenwarp: GL internal scale %dx clamped to %dx (%s%s%s; GPU max texture %d, "
                    "budget %llu MiB)\n",
                    r, scale, (reason & kReasonTexture) ? "texture limit " : "",
                    (reason & kReasonBudget) ? "memory budget " : "",
                    (reason & kReasonCeiling) ? "ceiling " : "", g_gl_context.s_gl_max_dim,
                    budget_mib);
    }
    g_gl_context.s_scale_clamp_reason = reason;
    std::fflush(stdout);
}

} // namespace

// Nearest filtering is required: the texture has a single level, so GL's default mipmapped
// minification would leave it incomplete, and integer formats such as GL_R16UI cannot be filtered.
// The contents are undefined until something is drawn or uploaded, and a failed allocation shows
// only as a GL error.
GLuint gl_make_texture(GLint internal, int w, int h, GLenum format, GLenum type) {
    GLuint t = 0;
    g_gl_api.p_glGenTextures(1, &t);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, t);
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    g_gl_api.p_glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, nullptr);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// The new framebuffer is left bound and its completeness untested; try_alloc_hr follows with
// fbo_complete, which tests it and unbinds it.
void gl_make_depth_stencil_fbo(GLuint tex, int w, int h, GLuint* rb, GLuint* fbo) {
    g_gl_api.p_glGenRenderbuffers(1, rb);
    g_gl_api.p_glBindRenderbuffer(GL_RENDERBUFFER, *rb);
    g_gl_api.p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    g_gl_api.p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    g_gl_api.p_glGenFramebuffers(1, fbo);
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    g_gl_api.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    g_gl_api.p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT,
                                         GL_RENDERBUFFER, *rb);
}

void gl_blit(GLuint read, const GlRect& from, GLuint draw, const GlRect& to, GLbitfield mask,
             GLenum filter) {
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    g_gl_api.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
    // Scissoring would clip the blit's destination, so it is turned off, and it stays off: a
    // caller that needs it must enable it again.
    g_gl_api.p_glDisable(GL_SCISSOR_TEST);
    g_gl_api.p_glBlitFramebuffer(from.x, from.y, from.x + from.w, from.y + from.h, to.x, to.y,
                                 to.x + to.w, to.y + to.h, mask, filter);
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void gl_blit_rect(GLuint read, GLuint draw, int sx, int sy, int dx, int dy, int w, int h,
                  GLbitfield mask) {
    gl_blit(read, {sx, sy, w, h}, draw, {dx, dy, w, h}, mask);
}

bool fbo_complete(GLuint fbo) {
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    const GLenum status = g_gl_api.p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status == GL_FRAMEBUFFER_COMPLETE) return true;
    std::printf("fenwarp: GL FBO incomplete (0x%X)\n", status);
    return false;
}

namespace {

// Can run after a partial allocation, because GL ignores the name 0 in a delete. Zeroing the names
// keeps a second call from deleting names that GL may have handed out again.
void delete_hr_surfaces() {
    g_gl_api.p_glDeleteTextures(1, &g_gl_context.process.s_hr_tex);
    g_gl_api.p_glDeleteTextures(1, &g_gl_context.process.s_scratch_tex);
    g_gl_api.p_glDeleteRenderbuffers(1, &g_gl_context.process.s_hr_rb);
    g_gl_api.p_glDeleteFramebuffers(1, &g_gl_context.process.s_hr_fbo);
    g_gl_api.p_glDeleteFramebuffers(1, &g_gl_context.process.s_scratch_fbo);
    g_gl_context.process.s_hr_tex = g_gl_context.process.s_scratch_tex =
        g_gl_context.process.s_hr_rb = g_gl_context.process.s_hr_fbo =
            g_gl_context.process.s_scratch_fbo = 0;
}

// On failure the objects made so far stay in the record, and the caller must run
// delete_hr_surfaces before trying again. Failed storage is reported as a GL error, not a return
// value, hence the error tests around the framebuffer checks.
bool try_alloc_hr(int s) {
    // Errors left by earlier calls would otherwise be taken for a failed allocation.
    while (g_gl_api.p_glGetError() != GL_NO_ERROR) {
    }
    const int w = glr::kVramW * s, h = glr::kVramH * s;
    // Up to scale 2 the scratch matches the whole surface; from 3 on it is 2048 wide and at most
    // 2048 high. With VRAM 512 lines high, scale 3 gives 2048 x 1536 and scale 5 stops at 2048 x
    // 2048.
    g_gl_context.s_scratch_w = s < kScratchWideScale ? w : kScratchMax;
    g_gl_context.s_scratch_h = s < kScratchWideScale ? h : std::min(h, kScratchMax);
    g_gl_context.process.s_hr_tex = gl_make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    g_gl_context.process.s_scratch_tex = gl_make_texture(
        GL_RGBA8, g_gl_context.s_scratch_w, g_gl_context.s_scratch_h, GL_RGBA, GL_UNSIGNED_BYTE);
    gl_make_depth_stencil_fbo(g_gl_context.process.s_hr_tex, w, h, &g_gl_context.process.s_hr_rb,
                              &g_gl_context.process.s_hr_fbo);
    g_gl_api.p_glGenFramebuffers(1, &g_gl_context.process.s_scratch_fbo);
    if (g_gl_api.p_glGetError() != GL_NO_ERROR) return false;
    if (!fbo_complete(g_gl_context.process.s_hr_fbo)) return false;
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, g_gl_context.process.s_scratch_fbo);
    g_gl_api.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                      g_gl_context.process.s_scratch_tex, 0);
    if (!fbo_complete(g_gl_context.process.s_scratch_fbo)) return false;
    return g_gl_api.p_glGetError() == GL_NO_ERROR;
}

// choose_scale works from estimates; here the driver's answer decides. Each failure frees the
// surfaces and tries one scale lower, so a start at 4 may end at 3, 2 or 1, and false comes back
// once 1 has failed too.
bool alloc_hr_with_retry() {
    for (;;) {
        const int s = g_gl_context.s_hr_scale;
        if (try_alloc_hr(s)) {
            g_gl_context.s_hr_alloc = s;
            return true;
        }
        delete_hr_surfaces();
        if (s < 2) return false;
        std::printf("fenwarp: GL hr surface %dx%d (%dx) failed to allocate; retrying at %dx\n",
                    glr::kVramW * s, glr::kVramH * s, s, s - 1);
        // Reached with s of 2 or more, which rules out window mode, as that holds s_hr_scale at 1;
        // so both scales can move together.
        g_gl_context.s_hr_scale = g_gl_context.s_out_scale = s - 1;
        ++g_gl_context.s_scale_alloc_retries;
    }
}

// Returns 0 so that gl_renderer_init_context can return the result directly. The GL objects made
// so far are not deleted one by one but left to go with the context, and the null s_ctx makes
// gl_renderer_shutdown skip its GL teardown.
int init_failed() {
    std::puts("fenwarp: GL pipeline init failed — falling back to software renderer");
    std::fflush(stdout);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(g_gl_context.s_ctx));
    g_gl_context.s_ctx = nullptr;
    g_gl_context.s_raster_ok = 0;
    return 0;
}

const char* gl_text(GLenum name) {
    const GLubyte* s = g_gl_api.p_glGetString(name);
    return s ? reinterpret_cast<const char*>(s) : "?";
}

} // namespace

void gl_apply_swap_interval() {
    if (g_gl_context.s_ctx == nullptr) return;
    // A refused adaptive interval falls back to vertical sync; other refusals stay requested.
    if (SDL_GL_SetSwapInterval(s_swap_interval) != 0 && s_swap_interval < 0) {
        SDL_GL_SetSwapInterval(1);
        s_swap_interval = 1;
    }
}

// Returns 1 with s_raster_ok set, or 0 with s_ctx null. The order matters: attributes before the
// context is created, the context current before any GL call, the limits before choose_scale, and
// the final scale before the drawing programs.
int gl_renderer_init_context(SDL_Window* window) {
    g_gl_context.s_win = window;
    gl_banks_reset();
    gl_hd_cache_forget();
    configure_core_gl_context_attributes();
    g_gl_context.s_ctx = SDL_GL_CreateContext(window);
    if (g_gl_context.s_ctx == nullptr) {
        std::printf("fenwarp: GL context creation failed (%s)\n", SDL_GetError());
        std::fflush(stdout);
        return 0;
    }
    if (SDL_GL_MakeCurrent(window, static_cast<SDL_GLContext>(g_gl_context.s_ctx)) != 0) {
        std::printf("fenwarp: MakeCurrent failed (%s)\n", SDL_GetError());
        std::fflush(stdout);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(g_gl_context.s_ctx));
        g_gl_context.s_ctx = nullptr;
        return 0;
    }
    gl_apply_swap_interval();
    // Nothing can be asked of the context without the basic entry points; the later ones are
    // the test of the context, after the log line that names it.
    const char* missing = gl_load_entry_points();
    if (g_gl_api.p_glGetString == nullptr || g_gl_api.p_glDisable == nullptr) return init_failed();
    g_gl_api.p_glDisable(GL_DEPTH_TEST);
    g_gl_api.p_glDisable(GL_CULL_FACE);
    std::printf("fenwarp: OpenGL context created (%s; %s)\n", gl_text(GL_VERSION),
                gl_text(GL_RENDERER));
    std::fflush(stdout);
    g_gl_context.s_vendor_nvidia = std::strstr(gl_text(GL_VENDOR), "NVIDIA") != nullptr ? 1 : 0;
    if (missing != nullptr) return init_failed();
    gl_present_reset();
    if (!gl_build_present_program()) return init_failed();

    g_gl_context.s_gl_max_dim = read_max_dim();
    g_gl_context.s_vram_budget = read_budget();
    choose_scale();
    g_gl_context.process.s_up_tex =
        gl_make_texture(GL_RGBA8, glr::kVramW, glr::kVramH, GL_RGBA, GL_UNSIGNED_BYTE);
    g_gl_context.process.s_raw_tex =
        gl_make_texture(GL_R16UI, glr::kVramW, glr::kVramH, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    if (!alloc_hr_with_retry()) return init_failed();
    // Half an internal pixel in native units, less 1/64: 0.484375 at scale 1 and 0.109375 at scale
    // 4. It must follow the allocation, whose retries may have lowered s_hr_scale.
    g_gl_context.s_shift_hr = 0.5f / static_cast<float>(g_gl_context.s_hr_scale) - 1.0f / 64.0f;
    g_gl_api.p_glGenFramebuffers(1, &g_gl_context.process.s_raw_fbo);
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, g_gl_context.process.s_raw_fbo);
    g_gl_api.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                      g_gl_context.process.s_raw_tex, 0);
    if (!fbo_complete(g_gl_context.process.s_raw_fbo)) return init_failed();
    // Built once the scale is final: the sample shift depends on it.
    if (!gl_build_drawing_programs()) return init_failed();
    gl_create_vertex_arrays();
    gl_perf_init();

    g_gl_context.s_raster_ok = 1;
    gl_vram_reset();
    if (g_gl_vram.s_cpu_auth_dual)
        std::printf("fenwarp: GL GPU pipeline ready (dual-raster, internal scale %dx%s, SW@1x "
                    "authority, no FBO readback)\n",
                    g_gl_context.s_out_scale, g_gl_context.s_hiw ? " windowed" : "");
    else
        std::printf("fenwarp: GL GPU pipeline ready (internal scale %dx%s, mask-bit stencil, "
                    "texture window, GPU copy/upload)\n",
                    g_gl_context.s_out_scale, g_gl_context.s_hiw ? " windowed" : "");
    std::printf("fenwarp: GL textured batching = %s\n", gl_batch_policy_name());
    std::fflush(stdout);
    gl_pass_context_ready();
    dyn_context_start();
    return 1;
}

// The thread stop and the video shutdown come first and run even without a context. The calls from
// ensure_cpu to gl_perf_shutdown come before the context is deleted, as GL objects can be reached
// only while it exists.
void gl_renderer_shutdown() {
    gl_renderer_render_thread_stop();
    gpu_fmv_hd_shutdown();
    if (g_gl_context.s_ctx == nullptr) {
        g_gl_context.s_raster_ok = 0;
        return;
    }
    ensure_cpu();
    gl_frame_fence_clear();
    gl_hd_cache_clear();
    gl_batches_reset();
    hiw_reset();
    gl_banks_reset();
    gl_pass_forget_gl();
    dyn_shutdown();
    gl_perf_shutdown();
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(g_gl_context.s_ctx));
    g_gl_context.s_ctx = nullptr;
    g_gl_context.s_raster_ok = 0;
    gl_pfx_shutdown();
}
