// Dynamic resolution of the OpenGL renderer: the internal-resolution surface changes scale while
// the game runs, and the picture survives the change. VRAM is carried over at native size, the
// displayed and drawing areas at full detail.
#include "gl/gl_dynres.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "gl/gl_depth.h"
#include "gl/gl_internal.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_renderer.h"
#include "gl/gl_wide.h"
#include "platform/platform_switch_read.h"
#include "psx/gpu/gpu.h"

// Moves the high-resolution VRAM surface from one whole-number scale to another, with dyn_apply
// doing the work: it flushes queued drawing, saves the old picture as a native copy plus up to two
// full-detail rectangles in the scratch surface, allocates a new surface and draws both back. A
// step arrives by direct call, as a command recorded for the render thread, or from s_dyn_pending
// after an active pass put it off. s_alloc_scale in the shared record is the ceiling for steps,
// and 0 there makes dyn_apply refuse. The statistics cross threads behind a spin lock.
GlDynresRecord g_gl_dynres;

// Allocates the colour texture, depth-stencil buffer and framebuffer for scale n. On success the
// caller owns all three; on failure they are deleted and *out is left untouched, so a surface
// already in use is not disturbed. Framebuffer 0 is bound after a successful clear.
bool hr_alloc_surface(int n, HrSurface* out) {
    // GL keeps errors until they are read, so old ones are drained first. Otherwise an earlier,
    // unrelated error would make this allocation look failed.
    while (g_gl_api.p_glGetError() != GL_NO_ERROR) {
    }
    const int w = glr::kVramW * n, h = glr::kVramH * n;
    HrSurface s;
    s.tex = gl_make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    gl_make_depth_stencil_fbo(s.tex, w, h, &s.rb, &s.fbo);
    bool ok = g_gl_api.p_glGetError() == GL_NO_ERROR && fbo_complete(s.fbo);
    if (ok) {
        // The colour is the caller's to fill; depth and stencil start clear.
        g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
        // Scissor and stencil write mask both limit glClear, so they are opened up to let the
        // clear reach the whole surface and all eight stencil bits.
        g_gl_api.p_glDisable(GL_SCISSOR_TEST);
        g_gl_api.p_glStencilMask(0xFF);
        g_gl_api.p_glClearStencil(0);
        g_gl_api.p_glClearDepth(1.0);
        g_gl_api.p_glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        ok = g_gl_api.p_glGetError() == GL_NO_ERROR;
    }
    if (!ok) {
        g_gl_api.p_glDeleteFramebuffers(1, &s.fbo);
        g_gl_api.p_glDeleteRenderbuffers(1, &s.rb);
        g_gl_api.p_glDeleteTextures(1, &s.tex);
        return false;
    }
    *out = s;
    return true;
}

namespace {

// One slot for the display rectangle and one for the drawing area.
constexpr int kMaxRects = 2;
// From this scale upwards the scratch rests at no more than kScratchMax per side after a step;
// below it the scratch may stay as large as the VRAM surface.
constexpr int kScratchWideScale = 3;
constexpr int kScratchMax = 2048;
// The largest piece a stencil rebuild copies into the scratch at once.
constexpr int kStencilTile = 2048;
// The scale followed by five display words. dyn_record_step writes this layout and
// dyn_apply_recorded reads it, so the two must change together.
constexpr int kStepWords = 6;
constexpr double kMsPerSecond = 1000.0;

// The top-left sample of every native pixel.
const char* const kTopLeftFragment = R"(#version 330 core
uniform sampler2D u_hr;
uniform int u_s;
out vec4 frag;
void main() {
    frag = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_s, 0);
}
)";

// Every new pixel repeats its native pixel.
const char* const kSeedFragment = R"(#version 330 core
uniform sampler2D u_src;
uniform int u_s;
out vec4 frag;
void main() {
    frag = texelFetch(u_src, ivec2(gl_FragCoord.xy) / u_s, 0);
}
)";

// A rectangle from the old scale to the new: each native pixel onto itself, its sub-pixels
// resampled nearest. Built a second time with MASK_ONLY, which keeps only the pixels whose mask bit
// is set, for the stencil.
const char* const kVersion = "#version 330 core\n";
// Inserted between the version line and the body, because GLSL wants #version ahead of everything
// else.
const char* const kMaskOnly = "#define MASK_ONLY\n";
// b is the native pixel and r the sub-pixel within it. From scale 2 to 3, r = 0, 1, 2 reads old
// sub-pixels 0, 0, 1; from 4 to 2, r = 0, 1 reads 0 and 2. Integer division keeps the sample
// inside its own native pixel, so neighbours do not bleed in.
const char* const kRescaleFragment = R"(
uniform sampler2D u_src;
uniform int u_old;
uniform int u_new;
uniform ivec2 u_off;
uniform ivec2 u_src_off;
out vec4 frag;
void main() {
    ivec2 d = ivec2(gl_FragCoord.xy) - u_off;
    ivec2 b = d / u_new;
    ivec2 r = d - b * u_new;
    frag = texelFetch(u_src, u_src_off + b * u_old + (r * u_old) / u_new, 0);
#ifdef MASK_ONLY
    if (frag.a < 0.5) discard;
#endif
}
)";

// The mask-bit stencil from the native copy: pixels whose mask bit is clear are discarded.
const char* const kMaskFragment = R"(#version 330 core
uniform sampler2D u_src;
uniform int u_s;
out vec4 frag;
void main() {
    vec4 t = texelFetch(u_src, ivec2(gl_FragCoord.xy) / u_s, 0);
    if (t.a < 0.5) discard;
    frag = t;
}
)";

using ScaledProgram = GlDynresRecord::ScaledProgram;
using RescaleProgram = GlDynresRecord::RescaleProgram;

// The step statistics: the render thread writes them, the main thread reads them, under the lock.
std::atomic_flag s_dyn_stats_lock = ATOMIC_FLAG_INIT;
// Shared between threads; take s_dyn_stats_lock around each access.
GlDynresStats s_dyn_stats{};
constexpr const char* kScratchLabel = "copy/stencil scratch";

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The switch is read once and cached: a negative s_timing_on means it has not been asked for yet.
bool timing_on() {
    int& on = g_gl_dynres.process.s_timing_on;
    if (on < 0) {
        on = fenwarp_switch::PSX_DYNRES_TIMING() ? 1 : 0;
    }
    return on != 0;
}

using Clock = std::chrono::steady_clock;

// Ends a phase: with timing on the GPU work is finished first so the time is the GPU's as well.
Clock::time_point phase_end() {
    // glFinish stalls the CPU until the GPU is idle, so it is kept to timing runs. Without it the
    // phase times cover little more than issuing the commands.
    if (timing_on()) g_gl_api.p_glFinish();
    return Clock::now();
}

// A non-zero program name means already built, so repeated calls cost nothing and a failed build
// is tried again next time. The sampler name is a parameter because the top-left shader calls it
// u_hr and the others u_src.
bool build_scaled(ScaledProgram& p, const char* fragment, const char* src_name) {
    if (p.prog != 0) return true;
    p.prog = build_program_ex(kFullScreenVertex, fragment, 0);
    if (p.prog == 0) return false;
    p.u_src = g_gl_api.p_glGetUniformLocation(p.prog, src_name);
    p.u_s = g_gl_api.p_glGetUniformLocation(p.prog, "u_s");
    return true;
}

bool build_rescale(RescaleProgram& p, bool mask_only) {
    if (p.prog != 0) return true;
    const std::string fragment =
        std::string(kVersion) + (mask_only ? kMaskOnly : "") + kRescaleFragment;
    p.prog = build_program_ex(kFullScreenVertex, fragment.c_str(), 0);
    if (p.prog == 0) return false;
    p.u_src = g_gl_api.p_glGetUniformLocation(p.prog, "u_src");
    p.u_old = g_gl_api.p_glGetUniformLocation(p.prog, "u_old");
    p.u_new = g_gl_api.p_glGetUniformLocation(p.prog, "u_new");
    p.u_off = g_gl_api.p_glGetUniformLocation(p.prog, "u_off");
    p.u_src_off = g_gl_api.p_glGetUniformLocation(p.prog, "u_src_off");
    return true;
}

// Can be called repeatedly: finished programs are skipped, and a non-zero s_dyn_tl_fbo marks the
// native-size target as present. Returns 1 when everything a step needs exists.
int dyn_resources() {
    if (!build_scaled(g_gl_dynres.s_dyn_tl_prog, kTopLeftFragment, "u_hr") ||
        !build_scaled(g_gl_dynres.s_dyn_seed_prog, kSeedFragment, "u_src") ||
        !build_scaled(g_gl_dynres.s_dyn_mask_prog, kMaskFragment, "u_src") ||
        !build_rescale(g_gl_dynres.s_dyn_rs_prog, false) ||
        !build_rescale(g_gl_dynres.s_dyn_rs_mask_prog, true))
        return 0;
    if (g_gl_dynres.s_dyn_tl_fbo != 0) return 1;
    g_gl_dynres.s_dyn_tl_tex =
        gl_make_texture(GL_RGBA8, glr::kVramW, glr::kVramH, GL_RGBA, GL_UNSIGNED_BYTE);
    g_gl_api.p_glGenFramebuffers(1, &g_gl_dynres.s_dyn_tl_fbo);
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, g_gl_dynres.s_dyn_tl_fbo);
    g_gl_api.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                      g_gl_dynres.s_dyn_tl_tex, 0);
    if (!fbo_complete(g_gl_dynres.s_dyn_tl_fbo)) {
        std::fflush(stdout);
        g_gl_api.p_glDeleteFramebuffers(1, &g_gl_dynres.s_dyn_tl_fbo);
        g_gl_api.p_glDeleteTextures(1, &g_gl_dynres.s_dyn_tl_tex);
        // Both names go back to zero so that a later call builds the target again instead of
        // taking deleted objects for live ones.
        g_gl_dynres.s_dyn_tl_fbo = g_gl_dynres.s_dyn_tl_tex = 0;
        return 0;
    }
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, g_gl_dynres.s_dyn_tl_fbo);
    g_gl_api.p_glDisable(GL_SCISSOR_TEST);
    g_gl_api.p_glClearColor(0, 0, 0, 0);
    g_gl_api.p_glClear(GL_COLOR_BUFFER_BIT);
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 1;
}

// Binds fbo at a viewport with scissor, blending and stencil off and all channels written.
void target_begin(GLuint fbo, int x, int y, int w, int h) {
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    g_gl_api.p_glViewport(x, y, w, h);
    g_gl_api.p_glDisable(GL_SCISSOR_TEST);
    g_gl_api.p_glDisable(GL_BLEND);
    g_gl_api.p_glDisable(GL_STENCIL_TEST);
    g_gl_api.p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_gl_api.p_glActiveTexture(GL_TEXTURE0);
    // The core profile refuses to draw without a vertex array bound, even though these full-screen
    // draws are given no vertex buffers here.
    g_gl_api.p_glBindVertexArray(g_gl_context.process.s_empty_vao);
}

// Expects target_begin to have set the target and viewport. s is the scale of the high-resolution
// side: the top-left shader multiplies by it to read that side, the seed and mask shaders divide
// by it to read the native copy.
void draw_scaled(const ScaledProgram& p, GLuint src, int s) {
    g_gl_api.p_glUseProgram(p.prog);
    g_gl_api.p_glUniform1i(p.u_src, 0);
    g_gl_api.p_glUniform1i(p.u_s, s);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, src);
    g_gl_api.p_glDrawArrays(GL_TRIANGLES, 0, 3);
}

void draw_rescaled(const RescaleProgram& p, GLuint src_tex, int src_x, int src_y, int old_scale,
                   int x, int y, int new_scale) {
    g_gl_api.p_glUseProgram(p.prog);
    g_gl_api.p_glUniform1i(p.u_src, 0);
    g_gl_api.p_glUniform1i(p.u_old, old_scale);
    g_gl_api.p_glUniform1i(p.u_new, new_scale);
    // gl_FragCoord counts from the corner of the surface, not of the viewport, so the rectangle's
    // corner is subtracted in target pixels. With x = 10 and new_scale = 3 the offset is 30;
    // target column 35 gives d = 5, b = 1, r = 2, and from old_scale 2 it reads texel src_x + 2 +
    // 1.
    g_gl_api.p_glUniform2i(p.u_off, x * new_scale, y * new_scale);
    g_gl_api.p_glUniform2i(p.u_src_off, src_x, src_y);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, src_tex);
    g_gl_api.p_glDrawArrays(GL_TRIANGLES, 0, 3);
}

// The display rectangle (from the render thread's record while it steps) and the drawing area,
// clipped to VRAM and to the largest surface side, at most two.
int keep_rects(int old, Rect out[kMaxRects]) {
    // Stays disabled when no display data can be had: on the render thread the live GPU state is
    // not consulted, so without a recorded rectangle only the drawing area can be kept.
    int disabled = 1;
    Rect disp;
    if (g_gl_dynres.s_dyn_rth_disp_valid) {
        disabled = g_gl_dynres.s_dyn_rth_disp[0];
        disp = {g_gl_dynres.s_dyn_rth_disp[1], g_gl_dynres.s_dyn_rth_disp[2],
                g_gl_dynres.s_dyn_rth_disp[3], g_gl_dynres.s_dyn_rth_disp[4]};
    } else if (!rt_on_render_thread()) {
        GpuDisplayInfo info{};
        if (gpu_get_display_info(&info)) {
            disabled = info.disabled != 0 ? 1 : 0;
            disp = {info.x, info.y, info.width, info.visible_height};
        }
    }
    const bool disp_ok = !disabled && disp.w != 0 && disp.h != 0;
    int n = 0;
    if (disp_ok) out[n++] = disp;
    const int ax0 = g_gl_draw.s_area_x1, ay0 = g_gl_draw.s_area_y1;
    // The area's right and bottom edges are inclusive, hence the limit of size minus one here and
    // the + 1 when the width and height are formed below.
    const int ax1 = std::min(g_gl_draw.s_area_x2, glr::kVramW - 1),
              ay1 = std::min(g_gl_draw.s_area_y2, glr::kVramH - 1);
    if (ax1 >= ax0 && ay1 >= ay0) {
        // A drawing area wholly within the display is already saved with it and is dropped. For a
        // display 320 wide at x = 0, an area spanning 0 to 319 is inside, while one ending at 320
        // is not.
        const bool inside = disp_ok && ax0 >= disp.x && ay0 >= disp.y && ax1 < disp.x + disp.w &&
                            ay1 < disp.y + disp.h;
        if (!inside) out[n++] = {ax0, ay0, ax1 - ax0 + 1, ay1 - ay0 + 1};
    }
    int kept = 0;
    // Clips and compacts in place. kept does not run ahead of i, so no rectangle is overwritten
    // before it has been read.
    for (int i = 0; i < n; ++i) {
        Rect r = out[i];
        const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
        const int x1 = std::min(r.x + r.w, glr::kVramW), y1 = std::min(r.y + r.h, glr::kVramH);
        if (x1 <= x0 || y1 <= y0) continue;
        r = {x0, y0, x1 - x0, y1 - y0};
        // The rectangles lie side by side in the scratch, so the second is judged by the summed
        // widths and the larger height. With a limit of 4096, widths 320 and 640 fit at scale 4
        // (3840) but not at 5 (4800); the second is then dropped and survives at native detail.
        // The 64-bit products cannot overflow.
        const int64_t d = g_gl_context.s_gl_max_dim;
        if (d > 0) {
            if (kept == 0 && (int64_t{r.w} * old > d || int64_t{r.h} * old > d)) continue;
            if (kept == 1 &&
                (int64_t{out[0].w + r.w} * old > d || int64_t{std::max(out[0].h, r.h)} * old > d))
                continue;
        }
        out[kept++] = r;
    }
    return kept;
}

// Reallocates the scratch surface at exactly w x h; false when it cannot be.
bool scratch_resize(int w, int h) {
    if (g_gl_dynres.s_dyn_failing & kDynFailScratch) return false;
    while (g_gl_api.p_glGetError() != GL_NO_ERROR) {
    }
    // The new texture is made before the old one is deleted, so a failure leaves the scratch
    // usable at its former size.
    const GLuint tex = gl_make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    if (g_gl_api.p_glGetError() != GL_NO_ERROR) {
        g_gl_api.p_glDeleteTextures(1, &tex);
        return false;
    }
    // The framebuffer object stays the same and just gets a new attachment. The old contents are
    // not carried over, so nothing still needed may be in the scratch when this is called.
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, g_gl_context.process.s_scratch_fbo);
    g_gl_api.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g_gl_api.p_glDeleteTextures(1, &g_gl_context.process.s_scratch_tex);
    g_gl_context.process.s_scratch_tex = tex;
    g_gl_context.s_scratch_w = w;
    g_gl_context.s_scratch_h = h;
    return true;
}

// Copies the kept rectangles side by side into the scratch surface at the old scale.
int stash_rects(const Rect* rects, int n, int old) {
    // Rectangles of 320x240 and 256x256 at scale 2 need 1152x512, the second starting at x = 640.
    // Returns 0 when the scratch cannot hold them, and the picture then comes back from the native
    // copy alone.
    int w = 0, h = 0;
    for (int i = 0; i < n; ++i) {
        w += rects[i].w * old;
        h = std::max(h, rects[i].h * old);
    }
    if (n == 0 || !dyn_scratch_grow(w, h)) return 0;
    int x = 0;
    for (int i = 0; i < n; ++i) {
        const Rect& r = rects[i];
        gl_blit_rect(g_gl_context.process.s_hr_fbo, g_gl_context.process.s_scratch_fbo, r.x * old,
                     r.y * old, x, 0, r.w * old, r.h * old);
        x += r.w * old;
    }
    return n;
}

// An armed kDynFailVram bit makes the allocation fail without asking GL.
bool alloc_surface(int n, HrSurface* out) {
    return (g_gl_dynres.s_dyn_failing & kDynFailVram) == 0 && hr_alloc_surface(n, out);
}

// The colour from the native copy and the mask-bit stencil rebuilt from it, over the surface.
void reseed(int n) {
    // Scissor is off after this call, so the stencil clear below covers the whole allocated
    // surface, even where that is larger than scale n needs.
    target_begin(g_gl_context.process.s_hr_fbo, 0, 0, glr::kVramW * n, glr::kVramH * n);
    g_gl_api.p_glStencilMask(0xFF);
    g_gl_api.p_glClearStencil(0);
    g_gl_api.p_glClear(GL_STENCIL_BUFFER_BIT);
    draw_scaled(g_gl_dynres.s_dyn_seed_prog, g_gl_dynres.s_dyn_tl_tex, n);
    g_gl_api.p_glEnable(GL_STENCIL_TEST);
    // Only bit 0 holds the mask bit. The shader discards pixels whose bit is clear, and the
    // survivors write 1 through GL_REPLACE; colour writes are off because the first draw has
    // already placed the colour.
    g_gl_api.p_glStencilMask(1);
    g_gl_api.p_glStencilFunc(GL_ALWAYS, 1, 1);
    g_gl_api.p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    g_gl_api.p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    draw_scaled(g_gl_dynres.s_dyn_mask_prog, g_gl_dynres.s_dyn_tl_tex, n);
    g_gl_api.p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_gl_api.p_glDisable(GL_STENCIL_TEST);
}

// Makes n the current scale and hands its sub-pixel shift to the geometry, textured and blit
// programs, which must agree. The shift is half a high-resolution pixel less 1/64: 0.234375 at
// scale 2, 0.109375 at scale 4.
void set_grid(int n) {
    g_gl_context.s_shift_hr = 0.5f / static_cast<float>(n) - 1.0f / 64.0f;
    g_gl_context.s_out_scale = g_gl_context.s_hr_scale = n;
    g_gl_api.p_glUseProgram(g_gl_context.process.s_geo.prog);
    g_gl_api.p_glUniform1f(g_gl_context.process.s_geo.u_shift, g_gl_context.s_shift_hr);
    gl_tex_programs_each([](const glr::TexProgram& t) {
        g_gl_api.p_glUniform1f(t.u_shift, g_gl_context.s_shift_hr);
    });
    g_gl_api.p_glUseProgram(g_gl_context.process.s_blit.prog);
    g_gl_api.p_glUniform1f(g_gl_context.process.s_blit.u_shift, g_gl_context.s_shift_hr);
    g_gl_api.p_glUseProgram(0);
}

// Adds one to the counter chosen by the member pointer, under the lock. Must not be called with
// the lock held, since the flag is not recursive and the thread would spin for ever.
void count(uint64_t GlDynresStats::*field) {
    while (s_dyn_stats_lock.test_and_set(std::memory_order_acquire)) {
    }
    ++(s_dyn_stats.*field);
    s_dyn_stats_lock.clear(std::memory_order_release);
}

// Lowers n until the surface width fits the GL limit and the memory fits the budget; a zero budget
// or a limit of zero or less does not restrict. Memory grows with the square: a budget of ten
// times kHrBytesPerScale2 turns 4 (16 units) into 3 (9 units). Scale 1 is accepted without a
// check.
int fit_limits(int n) {
    const int64_t d = g_gl_context.s_gl_max_dim;
    const uint64_t b = g_gl_context.s_vram_budget;
    const auto too_big = [&](int k) {
        return (d > 0 && int64_t{glr::kVramW} * k > d) ||
               (b != 0 && static_cast<uint64_t>(k) * k * glr::kHrBytesPerScale2 > b);
    };
    while (n > 1 && too_big(n))
        --n;
    return n;
}

bool in_window_mode() {
    return g_gl_context.s_hiw != 0 || g_gl_vram.s_cpu_auth_dual != 0;
}

// Returns 1 when the step was recorded or the last recorded scale already matches, and 0 when the
// caller has to deal with the step itself.
int dyn_record_step(int scale) {
    if (!rth_recording_side()) return 0;
    if (gpu_display_is_depth24()) {
        gl_rth_acquire("depth24");
        return 0;
    }
    if (scale == g_gl_rth.s_rthm_scale) return 1;
    // The display rectangle is taken at recording time and travels with the command, so the replay
    // does not depend on what the GPU state has become by then.
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    void* p = rth_cmd_begin(kRtDynStep, kStepWords * sizeof(int32_t));
    if (p == nullptr) {
        gl_rth_acquire("dyn_step");
        return 0;
    }
    const int32_t words[kStepWords] = {scale,      info.disabled != 0 ? 1 : 0, info.x, info.y,
                                       info.width, info.visible_height};
    std::memcpy(p, words, sizeof words);
    rt_cmd_commit();
    // Set only after the commit; a step that could not be recorded must not make the next request
    // for that scale look done.
    g_gl_rth.s_rthm_scale = scale;
    return 1;
}

// Stencil bit 0 of the rectangle of the bound target that draw_rescaled fills from src_tex:
// cleared, then set where the drawn pixel carries the mask bit. The other stencil bits stay.
void stencil_from_alpha(GLuint src_tex, int src_x, int src_y, int old_scale, int x, int y, int w,
                        int h, int new_scale) {
    // The viewport does not limit glClear, so the scissor confines it to the rectangle. The draw
    // that follows is confined by the viewport instead, which the caller must have set to the same
    // rectangle through target_begin.
    g_gl_api.p_glEnable(GL_SCISSOR_TEST);
    g_gl_api.p_glScissor(x * new_scale, y * new_scale, w * new_scale, h * new_scale);
    // This write mask governs the clear as well as the draw, which is what preserves the other
    // seven bits.
    g_gl_api.p_glStencilMask(1);
    g_gl_api.p_glClearStencil(0);
    g_gl_api.p_glClear(GL_STENCIL_BUFFER_BIT);
    g_gl_api.p_glDisable(GL_SCISSOR_TEST);
    g_gl_api.p_glEnable(GL_STENCIL_TEST);
    g_gl_api.p_glStencilFunc(GL_ALWAYS, 1, 1);
    g_gl_api.p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    g_gl_api.p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    draw_rescaled(g_gl_dynres.s_dyn_rs_mask_prog, src_tex, src_x, src_y, old_scale, x, y,
                  new_scale);
    g_gl_api.p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_gl_api.p_glDisable(GL_STENCIL_TEST);
}

} // namespace

// The source corner is in texels of src_tex, the destination rectangle in native pixels. Colour is
// drawn first, then stencil bit 0 from the same source. src_tex must not be the texture behind
// dst_fbo, as GL leaves reading and writing one texture in a draw undefined. Nothing is drawn if a
// program cannot be built.
void dyn_rescale_rect(GLuint src_tex, int src_x, int src_y, int old_scale, GLuint dst_fbo, int x,
                      int y, int w, int h, int new_scale) {
    // The high-resolution window's tiles use it without the rest of dynamic resolution.
    if (!build_rescale(g_gl_dynres.s_dyn_rs_prog, false) ||
        !build_rescale(g_gl_dynres.s_dyn_rs_mask_prog, true))
        return;
    target_begin(dst_fbo, x * new_scale, y * new_scale, w * new_scale, h * new_scale);
    draw_rescaled(g_gl_dynres.s_dyn_rs_prog, src_tex, src_x, src_y, old_scale, x, y, new_scale);
    stencil_from_alpha(src_tex, src_x, src_y, old_scale, x, y, w, h, new_scale);
}

// Works in surface pixels and overwrites the scratch. Each tile is copied out before its stencil
// is drawn, because the surface cannot be sampled while it is the render target. A clipped width
// of 5000 starting at 0 gives tiles at 0, 2048 and 4096, the last 904 wide.
void rebuild_target_stencil_tiled(GLuint fbo, int surface_w, int surface_h, int x, int y, int w,
                                  int h) {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, surface_w), y1 = std::min(y + h, surface_h);
    if (x1 <= x0 || y1 <= y0 || !build_rescale(g_gl_dynres.s_dyn_rs_mask_prog, true)) return;
    // Sized for the largest tile up front, so the scratch does not have to change inside the loop.
    const int tw = std::min(x1 - x0, kStencilTile), th = std::min(y1 - y0, kStencilTile);
    if (!dyn_scratch_grow(tw, th)) return;
    for (int ty = y0; ty < y1; ty += kStencilTile)
        for (int tx = x0; tx < x1; tx += kStencilTile) {
            const int cw = std::min(kStencilTile, x1 - tx), ch = std::min(kStencilTile, y1 - ty);
            gl_blit_rect(fbo, g_gl_context.process.s_scratch_fbo, tx, ty, 0, 0, cw, ch);
            target_begin(fbo, tx, ty, cw, ch);
            // Pixel for pixel: the scratch's texel (0, 0) is the tile's corner.
            stencil_from_alpha(g_gl_context.process.s_scratch_tex, 0, 0, 1, tx, ty, cw, ch, 1);
        }
}

// Makes the scratch at least w x h; its contents are lost if it has to grow. On false the old
// scratch and its size remain.
bool dyn_scratch_grow(int w, int h) {
    if (w <= g_gl_context.s_scratch_w && h <= g_gl_context.s_scratch_h) return true;
    // Each side grows on its own and neither shrinks: a 1024x512 scratch asked for 600x800 becomes
    // 1024x800. The GPU limit is therefore checked against the combined size, not the request.
    const int nw = std::max(w, g_gl_context.s_scratch_w),
              nh = std::max(h, g_gl_context.s_scratch_h);
    const bool allowed =
        w > 0 && h > 0 &&
        (g_gl_context.s_gl_max_dim <= 0 || std::max(nw, nh) <= g_gl_context.s_gl_max_dim);
    if (allowed && scratch_resize(nw, nh)) return true;
    // Reported once until dyn_shutdown resets the flag, so repeated refusals do not flood the
    // output.
    if (!g_gl_dynres.s_scratch_refusal_logged) {
        g_gl_dynres.s_scratch_refusal_logged = true;
        std::printf("fenwarp: GL %s %dx%d refused (GPU limit %d); kept at %dx%d\n", kScratchLabel,
                    w, h, g_gl_context.s_gl_max_dim, g_gl_context.s_scratch_w,
                    g_gl_context.s_scratch_h);
        std::fflush(stdout);
    }
    return false;
}

bool dyn_failing_wide_alloc() {
    return (g_gl_dynres.s_dyn_failing & kDynFailWide) != 0;
}

// what is a set of kDynFail bits. It waits until a dyn_apply gets past its early checks, then
// applies to that one step.
void gl_dynres_fail_next_alloc(int what) {
    g_gl_dynres.s_dyn_fail_alloc = what;
}

// Returns 1 when the surface is at the clamped scale on return, including when it was there
// already, and 0 when the step was refused or put off. The order matters: everything readable from
// the old surface is saved before that surface is deleted.
int dyn_apply(int n) {
    const int old = g_gl_context.s_hr_scale;
    if (g_gl_dynres.s_alloc_scale == 0 || !g_gl_context.s_raster_ok ||
        g_gl_context.s_ctx == nullptr || g_gl_context.s_hiw != 0) {
        count(&GlDynresStats::refused);
        return 0;
    }
    n = std::clamp(n, 1, g_gl_dynres.s_alloc_scale);
    if (n == old) return 1;
    // The surface cannot be swapped under an active pass, so the wish is kept for
    // dyn_take_pending.
    if (gl_pass_active()) {
        count(&GlDynresStats::deferred);
        g_gl_dynres.s_dyn_pending = n;
        return 0;
    }
    g_gl_dynres.s_dyn_failing = std::exchange(g_gl_dynres.s_dyn_fail_alloc, 0);
    const Clock::time_point t0 = Clock::now();
    // Batches still queued were meant for the old scale and must land on the old surface before it
    // is copied.
    flush_batches(kSiteDynStep);
    // Colour and stencil move to the new scale; the depth buffer's scene does not.
    depth_invalidate(kDepthReasonStart);
    flush_cpu_upload();
    pack_flush();
    const Clock::time_point t_drain = phase_end();

    target_begin(g_gl_dynres.s_dyn_tl_fbo, 0, 0, glr::kVramW, glr::kVramH);
    draw_scaled(g_gl_dynres.s_dyn_tl_prog, g_gl_context.process.s_hr_tex, old);
    Rect rects[kMaxRects];
    // keep_rects runs first, as an argument, and fills rects; stash_rects then reads them. A
    // result of 0 is no error: the step goes on with native detail.
    const int nrects = stash_rects(rects, keep_rects(old, rects), old);
    const Clock::time_point t_copy = phase_end();

    HrSurface fresh;
    // Old and new surface exist together for a moment, which costs memory but means a failed
    // allocation has destroyed nothing.
    if (alloc_surface(n, &fresh)) {
        g_gl_api.p_glDeleteFramebuffers(1, &g_gl_context.process.s_hr_fbo);
        g_gl_api.p_glDeleteRenderbuffers(1, &g_gl_context.process.s_hr_rb);
        g_gl_api.p_glDeleteTextures(1, &g_gl_context.process.s_hr_tex);
        g_gl_context.process.s_hr_fbo = fresh.fbo;
        g_gl_context.process.s_hr_rb = fresh.rb;
        g_gl_context.process.s_hr_tex = fresh.tex;
        g_gl_context.s_hr_alloc = n;
        count(&GlDynresStats::hr_reallocs);
    } else if (n > g_gl_context.s_hr_alloc) {
        g_gl_dynres.s_dyn_failing = 0;
        gl_draw_end();
        count(&GlDynresStats::refused);
        std::printf("fenwarp: dynamic resolution %dx -> %dx refused (the surface could not be "
                    "allocated)\n",
                    old, n);
        std::fflush(stdout);
        return 0;
    }
    // Covers everything at native detail first; the saved rectangles then go on top in full
    // detail. Reversed, the seed would wipe them out.
    reseed(n);
    const Clock::time_point t_seed = phase_end();

    // Walks the scratch with the same offsets that stash_rects used, so both must keep the same
    // order and spacing.
    int x = 0;
    for (int i = 0; i < nrects; ++i) {
        const Rect& r = rects[i];
        dyn_rescale_rect(g_gl_context.process.s_scratch_tex, x, 0, old,
                         g_gl_context.process.s_hr_fbo, r.x, r.y, r.w, r.h, n);
        x += r.w * old;
    }
    const Clock::time_point t_back = phase_end();

    const uint64_t wide_made = static_cast<uint64_t>(gl_wide_rescale_surfaces(n));
    // Cleared only after the wide surfaces, whose allocation asks for the failure bit through
    // dyn_failing_wide_alloc.
    g_gl_dynres.s_dyn_failing = 0;
    const int rest_w =
        n < kScratchWideScale ? glr::kVramW * n : std::min(glr::kVramW * n, kScratchMax);
    const int rest_h =
        n < kScratchWideScale ? glr::kVramH * n : std::min(glr::kVramH * n, kScratchMax);
    // The saved rectangles are back by now, so the scratch may lose its contents. The result is
    // ignored because a failed shrink just leaves the larger scratch in place.
    if (g_gl_context.s_scratch_w > rest_w || g_gl_context.s_scratch_h > rest_h)
        scratch_resize(rest_w, rest_h);
    const Clock::time_point t_wide = phase_end();

    set_grid(n);
    g_gl_vram.s_stencil_valid = 0;
    // The rectangle has inclusive corners and covers all of VRAM. The rebuild happens at once only
    // while mask checking is on.
    glr::rect_add(g_gl_vram.s_stencil_stale, 0, 0, glr::kVramW - 1, glr::kVramH - 1);
    if (g_gl_draw.s_mask_check) rebuild_mask_stencils();
    gl_draw_end();
    gl_pass_forget_backup();
    gl_interp_reset();
    present_dirty_all();

    const auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double>(b - a).count() * kMsPerSecond;
    };
    while (s_dyn_stats_lock.test_and_set(std::memory_order_acquire)) {
    }
    // One step's figures are written under a single lock, so a reader does not see half of them.
    // The five phases add up to last_interval_ms; set_grid and the work after it are not included.
    // Printing uses a copy to keep the lock short.
    GlDynresStats& s = s_dyn_stats;
    ++s.steps;
    s.prev_scale = old;
    s.new_scale = n;
    s.last_interval_ms = ms(t0, t_wide);
    s.last_drain_ms = ms(t0, t_drain);
    s.last_prep_ms = ms(t_drain, t_copy);
    s.last_seed_ms = ms(t_copy, t_seed);
    s.last_rects_ms = ms(t_seed, t_back);
    s.last_wide_ms = ms(t_back, t_wide);
    s.rects = nrects;
    s.wide_reallocs += wide_made;
    const GlDynresStats copy = s;
    s_dyn_stats_lock.clear(std::memory_order_release);
    if (timing_on()) {
        std::printf("fenwarp: dynamic resolution %dx -> %dx in %.2f ms (drain %.2f, 1x+rects "
                    "%.2f, reseed %.2f, rects back %.2f, wide %.2f)\n",
                    old, n, copy.last_interval_ms, copy.last_drain_ms, copy.last_prep_ms,
                    copy.last_seed_ms, copy.last_rects_ms, copy.last_wide_ms);
        std::fflush(stdout);
    }
    return 1;
}

// words holds the kStepWords values from dyn_record_step. The display rectangle is marked valid
// just for this call, so a later step cannot pick up an outdated one.
void dyn_apply_recorded(const int32_t* words) {
    std::memcpy(g_gl_dynres.s_dyn_rth_disp, words + 1, sizeof g_gl_dynres.s_dyn_rth_disp);
    g_gl_dynres.s_dyn_rth_disp_valid = 1;
    dyn_apply(words[0]);
    g_gl_dynres.s_dyn_rth_disp_valid = 0;
}

void dyn_take_pending() {
    if (g_gl_dynres.s_dyn_pending == 0 || rth_recording_side()) return;
    const int n = g_gl_dynres.s_dyn_pending;
    // Cleared before the call, because dyn_apply stores the scale here again if a pass is still
    // active.
    g_gl_dynres.s_dyn_pending = 0;
    dyn_apply(n);
}

// Takes the context's current scale as the ceiling, so at scale 1 there would be no lower level to
// step to.
int dyn_context_start() {
    if (!g_gl_dynres.s_dyn_on || in_window_mode() || g_gl_context.s_hr_scale < 2) return 0;
    if (!dyn_resources()) {
        std::printf("fenwarp: GL dynamic resolution unavailable (step resources failed); the "
                    "scale stays %dx\n",
                    g_gl_context.s_hr_scale);
        std::fflush(stdout);
        return 0;
    }
    g_gl_dynres.s_alloc_scale = g_gl_context.s_hr_scale;
    std::printf("fenwarp: GL dynamic resolution: levels 1x..%dx (surfaces allocated at the level, "
                "ceiling %dx)\n",
                g_gl_dynres.s_alloc_scale, g_gl_dynres.s_alloc_scale);
    std::fflush(stdout);
    return 1;
}

// GL objects are deleted only while a context exists, but the names are zeroed in either case;
// leftovers would make dyn_resources believe everything is still built. s_dyn_on is kept, so the
// next dyn_context_start still follows the setting.
void dyn_shutdown() {
    const GLuint progs[] = {g_gl_dynres.s_dyn_tl_prog.prog, g_gl_dynres.s_dyn_seed_prog.prog,
                            g_gl_dynres.s_dyn_mask_prog.prog, g_gl_dynres.s_dyn_rs_prog.prog,
                            g_gl_dynres.s_dyn_rs_mask_prog.prog};
    if (g_gl_context.s_ctx != nullptr) {
        for (GLuint p : progs)
            if (p != 0) g_gl_api.p_glDeleteProgram(p);
        g_gl_api.p_glDeleteFramebuffers(1, &g_gl_dynres.s_dyn_tl_fbo);
        g_gl_api.p_glDeleteTextures(1, &g_gl_dynres.s_dyn_tl_tex);
    }
    g_gl_dynres.s_dyn_tl_prog = g_gl_dynres.s_dyn_seed_prog = g_gl_dynres.s_dyn_mask_prog = {};
    g_gl_dynres.s_dyn_rs_prog = g_gl_dynres.s_dyn_rs_mask_prog = {};
    g_gl_dynres.s_scratch_refusal_logged = false;
    g_gl_dynres.s_dyn_tl_fbo = g_gl_dynres.s_dyn_tl_tex = 0;
    g_gl_dynres.s_alloc_scale = g_gl_dynres.s_dyn_pending = 0;
}

// Returns the ceiling once a usable context exists, and before that just the stored on/off value,
// which dyn_context_start acts on later.
int gl_renderer_set_dynamic_resolution(int on) {
    if (g_gl_context.s_ctx != nullptr) gl_rth_acquire("set_dynamic_resolution");
    g_gl_dynres.s_dyn_on = on != 0 ? 1 : 0;
    if (g_gl_context.s_ctx == nullptr || !g_gl_context.s_raster_ok) return g_gl_dynres.s_dyn_on;
    if (!g_gl_dynres.s_dyn_on) {
        // Switching off schedules a return to the ceiling. s_alloc_scale stays set, since
        // dyn_apply would refuse that last step without it.
        if (g_gl_dynres.s_alloc_scale != 0) g_gl_dynres.s_dyn_pending = g_gl_dynres.s_alloc_scale;
        return g_gl_dynres.s_alloc_scale;
    }
    if (g_gl_dynres.s_alloc_scale != 0) return g_gl_dynres.s_alloc_scale;
    if (in_window_mode() || g_gl_context.s_hr_scale < 2 || !dyn_resources()) return 0;
    g_gl_dynres.s_alloc_scale = g_gl_context.s_hr_scale;
    return g_gl_dynres.s_alloc_scale;
}

// Reports 0 while the feature is off, even though s_alloc_scale may still hold a value.
int gl_renderer_dynamic_resolution_ceiling() {
    return g_gl_context.s_raster_ok && g_gl_dynres.s_dyn_on ? g_gl_dynres.s_alloc_scale : 0;
}

int gl_renderer_internal_scale_live_capable() {
    return g_gl_context.s_raster_ok && g_gl_context.s_ctx != nullptr && !in_window_mode() ? 1 : 0;
}

// Moves the ceiling itself, up or down, and steps to it at once. Returns the scale reached, which
// may be below the request after fit_limits, or 0 on failure.
int gl_renderer_set_internal_scale_live(int scale) {
    if (g_gl_context.s_ctx != nullptr) gl_rth_acquire("set_internal_scale_live");
    if (g_gl_context.s_ctx == nullptr || !g_gl_context.s_raster_ok || in_window_mode() ||
        gl_pass_active())
        return 0;
    int n = std::clamp(scale, 1, glr::kMaxScale);
    if (scale > 1) n = fit_limits(n);
    int prev = g_gl_dynres.s_alloc_scale;
    if (prev == 0) {
        if (!dyn_resources()) return 0;
        prev = g_gl_context.s_hr_scale;
    }
    // Set before the step because dyn_apply clamps to it: with a ceiling of 2, a request for 4
    // would end at 2. If the step fails, the previous value is put back.
    g_gl_dynres.s_alloc_scale = n;
    if (!dyn_apply(n) || g_gl_context.s_hr_scale != n) {
        g_gl_dynres.s_alloc_scale = prev;
        return 0;
    }
    g_gl_dynres.s_dyn_pending = 0;
    // The recorder's idea of the scale is brought into line, or dyn_record_step would compare the
    // next request with an outdated value.
    g_gl_rth.s_rthm_scale = g_gl_context.s_req_scale = n;
    return n;
}

// A return of 1 means the request was accepted, not that the scale has changed. A request for the
// current scale clears an older pending one.
int gl_renderer_request_internal_scale(int scale) {
    if (g_gl_dynres.s_alloc_scale == 0 || !g_gl_context.s_raster_ok) return 0;
    const int n = std::clamp(scale, 1, g_gl_dynres.s_alloc_scale);
    if (!dyn_record_step(n)) g_gl_dynres.s_dyn_pending = n == g_gl_context.s_hr_scale ? 0 : n;
    return 1;
}

// Off the recording side the step runs before returning. When recorded, 1 means it is queued for
// the render thread.
int gl_renderer_step_internal_scale_now(int level) {
    if (g_gl_dynres.s_alloc_scale == 0 || !g_gl_context.s_raster_ok) return 0;
    const int n = std::clamp(level, 1, g_gl_dynres.s_alloc_scale);
    if (dyn_record_step(n)) return 1;
    // An older pending request would otherwise undo this step later. If a pass is active,
    // dyn_apply stores the new scale here and the result is 0.
    g_gl_dynres.s_dyn_pending = 0;
    return dyn_apply(n) && g_gl_context.s_hr_scale == n ? 1 : 0;
}

void gl_renderer_dynres_stats(GlDynresStats* out) {
    if (out == nullptr) return;
    while (s_dyn_stats_lock.test_and_set(std::memory_order_acquire)) {
    }
    *out = s_dyn_stats;
    s_dyn_stats_lock.clear(std::memory_order_release);
    // On the recording side the level is the last one recorded, which may be ahead of the surface
    // the render thread is still using, and pending is reported as 0.
    const bool rec = rth_recording_side();
    out->level = !g_gl_context.s_raster_ok ? 0
                 : rec                     ? g_gl_rth.s_rthm_scale
                                           : g_gl_context.s_hr_scale;
    out->alloc_scale = gl_renderer_dynamic_resolution_ceiling();
    out->pending = rec ? 0 : g_gl_dynres.s_dyn_pending;
}
