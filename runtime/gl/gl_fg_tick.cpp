// Frame generation's tick and presentation on the render thread: the interval a real frame
// starts is played out one display step at a time, each tick drawing a generated frame into the
// generation surface and swapping it, until the kept image of the real frame is shown.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "content/gpu_hd_textures.h"
#include "gl/gl_depth.h"
#include "gl/gl_fg.h"
#include "gl/gl_frame_gen.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gl/gl_wide.h"

GlFgTickRecord g_gl_fg_tick;

namespace {

constexpr double kNsPerSecond = 1e9;
constexpr int kQuerySlots = GlFgTickRecord::kQuerySlots;
constexpr int kVramRows = 512;
// A generated frame shown this recently means generation is running (for the behind trip).
constexpr uint64_t kRecentNs = 500000000;
constexpr int kFramesAheadBehind = 2;
// A new surface makes this many cost samples cold.
constexpr int32_t kColdSamples = 2;

// The oldest generated frame's GPU and CPU times once its query has a result.
int read_query(uint64_t* gpu_ns, uint64_t* cpu_ns) {
    if (g_gl_fg_tick.s_fg_qt == g_gl_fg_tick.s_fg_qh) return 0;
    const GLuint q = g_gl_fg_tick.process.s_fg_q[g_gl_fg_tick.s_fg_qt % kQuerySlots];
    GLint ready = 0;
    g_gl_api.p_glGetQueryObjectiv(q, GL_QUERY_RESULT_AVAILABLE, &ready);
    if (!ready) return 0;
    GLuint64 t = 0;
    g_gl_api.p_glGetQueryObjectui64v(q, GL_QUERY_RESULT, &t);
    *gpu_ns = t;
    *cpu_ns = g_gl_fg_tick.s_fg_q_cpu[g_gl_fg_tick.s_fg_qt % kQuerySlots];
    ++g_gl_fg_tick.s_fg_qt;
    return 1;
}

bool queries_usable() {
    if (g_gl_fg_tick.process.s_fg_qok < 0) {
        g_gl_fg_tick.process.s_fg_qok = g_gl_api.p_glGenQueries && g_gl_api.p_glBeginQuery &&
                                                g_gl_api.p_glEndQuery &&
                                                g_gl_api.p_glGetQueryObjectui64v
                                            ? 1
                                            : 0;
        if (g_gl_fg_tick.process.s_fg_qok) {
            g_gl_api.p_glGenQueries(kQuerySlots, g_gl_fg_tick.process.s_fg_q);
            fg_cost_query_reader = read_query;
        }
    }
    return g_gl_fg_tick.process.s_fg_qok > 0;
}

void fg_surface_warm(GLuint fbo) {
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    g_gl_api.p_glDisable(GL_SCISSOR_TEST);
    g_gl_api.p_glClearColor(0, 0, 0, 0);
    g_gl_api.p_glClearStencil(0);
    g_gl_api.p_glClearDepth(1.0);
    g_gl_api.p_glStencilMask(0xFF);
    g_gl_api.p_glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g_gl_api.p_glFlush();
    FgCostAverage* cost = fg_cost_ready(g_gl_fg_settings.s_fg_reproject);
    if (cost->cold < kColdSamples) cost->cold = kColdSamples;
}

void delete_surface(GLuint* fbo, GLuint* tex, GLuint* rb, int* scale) {
    if (*fbo != 0) g_gl_api.p_glDeleteFramebuffers(1, fbo);
    if (*rb != 0) g_gl_api.p_glDeleteRenderbuffers(1, rb);
    if (*tex != 0) g_gl_api.p_glDeleteTextures(1, tex);
    *fbo = *rb = *tex = 0;
    *scale = 0;
}

// Draws the generated image of list s into the window the way a real frame is presented: a
// native-wide one (wfbo, wtex: its generation surface) over the display aspect without a bezel.
void fg_compose(const FgFrameList& s, GLuint wfbo, GLuint wtex) {
    int W = 0, H = 0;
    gl_window_size(&W, &H);
    const bool wide = s.wide != 0;
    const glr::WindowRect box = present_fit(W, H, wide ? 0 : s.aspect_4_3);
    if (wide) wide_blit_center(wfbo, s.x);
    present_clear_window(W, H, box);
    if (wide) {
        present_target_quad(wtex, static_cast<float>(s.wide_w), static_cast<float>(glr::kVramH), 0,
                            s.y, s.wide_w, s.h, s.filter, box.x, box.y, box.w, box.h, 1, 1,
                            g_gl_context.s_out_scale);
    } else {
        present_bezel(W, H, box.x, box.y, box.w, box.h);
        present_target_quad(g_gl_context.process.s_hr_tex, static_cast<float>(glr::kVramW),
                            static_cast<float>(glr::kVramH), s.x, s.y, s.w, s.h, s.filter, box.x,
                            box.y, box.w, box.h, 1, 1, g_gl_context.s_out_scale);
    }
    if (postfx_wanted()) postfx_present(1, 0, box.x, box.y, box.w, box.h);
}

// The side bands the game may have set for its next triangle: precise positions, perspective
// weights and depths. Replayed triangles set and consume them, so they are kept whole.
struct TriangleNotes {
    int precise_on;
    float precise_xy[std::size(g_gl_backend.s_precise_xy)];
    int persp_on;
    float persp_q[std::size(g_gl_backend.s_persp_q)];
    int pz_on;
    float pz[std::size(g_gl_depth.s_pz)];
};

TriangleNotes notes_now() {
    TriangleNotes n{};
    n.precise_on = g_gl_backend.s_precise_on;
    std::copy(std::begin(g_gl_backend.s_precise_xy), std::end(g_gl_backend.s_precise_xy),
              n.precise_xy);
    n.persp_on = g_gl_backend.s_persp_on;
    std::copy(std::begin(g_gl_backend.s_persp_q), std::end(g_gl_backend.s_persp_q), n.persp_q);
    n.pz_on = g_gl_depth.s_pz_on;
    std::copy(std::begin(g_gl_depth.s_pz), std::end(g_gl_depth.s_pz), n.pz);
    return n;
}

void notes_restore(const TriangleNotes& n) {
    g_gl_backend.s_precise_on = n.precise_on;
    std::copy(std::begin(n.precise_xy), std::end(n.precise_xy), g_gl_backend.s_precise_xy);
    g_gl_backend.s_persp_on = n.persp_on;
    std::copy(std::begin(n.persp_q), std::end(n.persp_q), g_gl_backend.s_persp_q);
    g_gl_depth.s_pz_on = n.pz_on;
    std::copy(std::begin(n.pz), std::end(n.pz), g_gl_depth.s_pz);
}

// What drawing a generated frame changes in the renderer: its target, its drawing state with the
// native-wide target slot, the triangle notes, the depth buffer's flags and counters, and the
// bookkeeping of what changed in VRAM.
struct Saved {
    GLuint hr_tex, hr_fbo, hr_rb;
    FgRenderState state;
    int32_t wide_slot;
    TriangleNotes notes;
    GlDepthState depth;
    GlBookkeeping books;
};

// Also readies the depth bookkeeping for the generated frame: no depth note is pending, and the
// generation surface's depth holds another frame's depths, so its first depth triangle clears it.
Saved save_renderer() {
    Saved v{};
    v.hr_tex = g_gl_context.process.s_hr_tex;
    v.hr_fbo = g_gl_context.process.s_hr_fbo;
    v.hr_rb = g_gl_context.process.s_hr_rb;
    v.state = fg_state_take();
    v.wide_slot = gl_wide_state_now().slot;
    v.notes = notes_now();
    v.depth = gl_depth_now();
    v.books = gl_books_now();
    g_gl_depth.s_pz_on = 0;
    GlDepthState generated = v.depth;
    generated.clean = 0;
    gl_depth_restore(generated);
    return v;
}

void restore_renderer(const Saved& v) {
    g_gl_context.process.s_hr_tex = v.hr_tex;
    g_gl_context.process.s_hr_fbo = v.hr_fbo;
    g_gl_context.process.s_hr_rb = v.hr_rb;
    fg_state_apply(v.state, v.wide_slot);
    notes_restore(v.notes);
    gl_depth_restore(v.depth);
    gl_books_restore(v.books);
    fg_state_to_software(v.state);
}

// Drawing aimed at native-wide slot `slot` goes to the wide generation surface (drawn at scale
// sc), and back again when called a second time.
struct WideRedirect {
    int slot;
    GLuint tex, fbo, rb;
    int scale;
    void exchange() { gl_wide_slot_exchange(slot, &tex, &fbo, &rb, &scale); }
};

// The strips along each view's edges that the moved picture leaves uncovered are taken from the
// newer real frame (`real`, rows shifted from the source's to the newer frame's) into `target`:
// the wide generation surface for a wide frame (columns from the wide surface's left edge), else
// the generation surface at the display's columns.
void edge_fill(const FgFrameList& s, GLuint real, GLuint target, int y0, int ys0, int ys1) {
    const int sc = g_gl_context.s_hr_scale;
    const bool wide = s.wide != 0;
    const int xo = wide ? s.wide_off : 0, width = wide ? s.wide_w : s.w, at = wide ? 0 : s.x;
    for (uint32_t v = 0; v < s_fg_fit.views && v < FG_MAX_VIEWS; ++v) {
        const float* a = s_fg_fit.view[v].area;
        const int x0 = std::max(static_cast<int>(std::floor(a[0])) + xo, 0);
        const int x1 = std::min(static_cast<int>(std::ceil(a[2])) + xo + 1, width);
        const int top = std::max(s.y + static_cast<int>(a[1]), ys0);
        const int below = s.y + static_cast<int>(a[3]) + 1;
        const int bottom = below < ys1 ? below : ys1;
        if (x1 <= x0 || bottom <= top) continue;
        const auto strip = [&](float gap, int limit) {
            return gap > 0.0f ? std::min(static_cast<int>(std::ceil(gap)) + 1, limit) : 0;
        };
        const int gl = strip(s_fg_margin[v][0], x1 - x0),
                  gt = strip(s_fg_margin[v][1], bottom - top);
        const int gr = strip(s_fg_margin[v][2], x1 - x0),
                  gb = strip(s_fg_margin[v][3], bottom - top);
        const auto copy = [&](int cx, int cy, int cw, int ch) {
            if (cw <= 0 || ch <= 0) return;
            fg_blit2(real, target, (at + cx) * sc, (cy + y0 - ys0) * sc, (at + cx) * sc, cy * sc,
                     cw * sc, ch * sc, true);
        };
        copy(x0, top, gl, bottom - top);
        copy(x1 - gr, top, gr, bottom - top);
        copy(x0, top, x1 - x0, gt);
        copy(x0, bottom - gb, x1 - x0, gb);
    }
}

// The native-wide slot a wide newer list is drawn from: its display's surface, -1 when the wide
// width changed since or no surface belongs to the display.
int wide_slot_of(const FgFrameList& nw) {
    int wide_w = 0, wide_off = 0;
    gl_wide_dims(&wide_w, &wide_off);
    if (wide_w <= 0 || wide_w != nw.wide_w) return -1;
    return gl_wide_slot_of(nw.x);
}

// Reprojects a native-wide source into the wide generation surface, the 4:3 picture lying at the
// source's side offset. In the fast wide mode the composition takes the surface's middle from
// the generation surface, so the moved middle is copied there too.
bool reproject_wide(const FgFrameList& s, const FgFrameList& o, double phase, int ys0, int ys1,
                    int sc) {
    if (fg_reproject(&s, &o, phase, g_gl_fg_tick.s_fg_w_fbo, 0, ys0, s.wide_w, ys1 - ys0,
                     static_cast<float>(s.wide_off), sc) == 0)
        return false;
    if (centre_is_vram())
        fg_blit2(g_gl_fg_tick.s_fg_w_fbo, g_gl_fg_tick.s_fg_hr_fbo, s.wide_off * sc, ys0 * sc,
                 s.x * sc, ys0 * sc, s.w * sc, (ys1 - ys0) * sc);
    return true;
}

// Draws generated frame k at `phase` into the generation surfaces and composes it to the
// window; false when the frame cannot be drawn (nothing of the renderer is changed then).
bool draw_generated(double phase) {
    if (g_gl_context.s_ctx == nullptr || g_gl_fg_tick.s_fg_pa < 0 || g_gl_fg_tick.s_fg_pb < 0)
        return false;
    const FgFrameList& nw = g_gl_fg_capture.s_fg_l[g_gl_fg_tick.s_fg_pb];
    const FgFrameList& o = g_gl_fg_capture.s_fg_l[g_gl_fg_tick.s_fg_pa];
    if (!nw.valid || !o.valid || g_gl_context.s_hiw) return false;
    const bool wide = nw.wide != 0;
    const int slot = wide ? wide_slot_of(nw) : -1;
    if (rp_too_unplaced(nw) || (wide && slot < 0)) return false;
    flush_flat_batch_impl();
    flush_tex_batch_impl();
    // Mirrors still queued for the real wide surface land there before it is copied or swapped.
    gl_wide_queue_flush();
    if (!fg_surfaces_ensure(wide ? 1 : 0)) return false;
    const FgFrameList& s = g_gl_fg_capture.s_fg_src_older ? o : nw;
    if (g_gl_fg_capture.s_fg_src_older) phase = 1.0 - phase;
    const int y0 = std::max(nw.y, 0), y1 = std::min(nw.y + nw.h, kVramRows);
    const int ys0 = std::max(s.y, 0), ys1 = std::min(s.y + s.h, kVramRows);
    if (s.x != nw.x || s.w != nw.w || ys1 - ys0 != y1 - y0) return false;
    const Saved saved = save_renderer();
    const int sc = g_gl_context.s_hr_scale;
    GLuint real_wide = 0;
    if (wide) {
        GLuint tex = 0;
        int alloc = 0;
        gl_wide_surface(nw.x, &tex, &real_wide, &alloc);
    }
    // The base picture is the newer real frame, copied with its mask-bit stencil so that masked
    // drawing of the generated frame tests the copied pixels, not what the surface held before.
    const auto base_copy = [&]() {
        fg_blit2(saved.hr_fbo, g_gl_fg_tick.s_fg_hr_fbo, s.x * sc, y0 * sc, s.x * sc, ys0 * sc,
                 s.w * sc, (y1 - y0) * sc, true);
        if (wide)
            fg_blit2(real_wide, g_gl_fg_tick.s_fg_w_fbo, 0, y0 * sc, 0, ys0 * sc, nw.wide_w * sc,
                     (y1 - y0) * sc, true);
    };
    // Depth reprojection draws its own base picture; when it fails the real frame is copied and
    // replayed whole.
    const bool reproject = rp_can_run(s, nw);
    if (!reproject) base_copy();
    WideRedirect redirect{slot, g_gl_fg_tick.s_fg_w_tex, g_gl_fg_tick.s_fg_w_fbo,
                          g_gl_fg_tick.s_fg_w_rb, sc};
    if (wide) redirect.exchange();
    g_gl_context.process.s_hr_tex = g_gl_fg_tick.s_fg_hr_tex;
    g_gl_context.process.s_hr_fbo = g_gl_fg_tick.s_fg_hr_fbo;
    g_gl_context.process.s_hr_rb = g_gl_fg_tick.s_fg_hr_rb;
    g_gl_fg_tick.s_fg_drawing = 1;
    bool reprojected = false;
    if (reproject) {
        flush_flat_batch_impl();
        flush_tex_batch_impl();
        reprojected = wide ? reproject_wide(s, o, phase, ys0, ys1, sc)
                           : fg_reproject(&s, &o, phase, g_gl_fg_tick.s_fg_hr_fbo, s.x, ys0, s.w,
                                          ys1 - ys0, 0.0f, sc) != 0;
        if (!reprojected) base_copy();
    }
    g_gl_fg_reproject.s_fg_replay_objects_only = reprojected ? 1 : 0;
    gpu_hd_textures_suppress_dumps(1);
    fg_replay(&s == &nw ? &o : &nw, s, phase, wide);
    gpu_hd_textures_suppress_dumps(0);
    g_gl_fg_reproject.s_fg_replay_objects_only = 0;
    if (wide)
        edge_fill(s, real_wide, g_gl_fg_tick.s_fg_w_fbo, y0, ys0, ys1);
    else
        edge_fill(s, saved.hr_fbo, g_gl_fg_tick.s_fg_hr_fbo, y0, ys0, ys1);
    g_gl_fg_reproject.s_fg_reprojected_now = reprojected ? 1 : 0;
    fg_compose(s, g_gl_fg_tick.s_fg_w_fbo, g_gl_fg_tick.s_fg_w_tex);
    g_gl_fg_reproject.s_fg_reprojected_now = 0;
    g_gl_fg_tick.s_fg_drawing = 0;
    if (wide) redirect.exchange();
    restore_renderer(saved);
    return true;
}

bool generated_recently(uint64_t now) {
    const uint64_t last = s_fg_last_gen_ns.load(std::memory_order_relaxed);
    return last != 0 && now - last < kRecentNs;
}

} // namespace

void fg_blit2(GLuint read, GLuint draw, int sx, int sy, int dx, int dy, int w, int h,
              bool stencil) {
    if (stencil) g_gl_api.p_glStencilMask(0xFF);
    gl_blit_rect(read, draw, sx, sy, dx, dy, w, h,
                 GL_COLOR_BUFFER_BIT | (stencil ? GL_STENCIL_BUFFER_BIT : 0));
}

int fg_surfaces_ensure(int wide) {
    if (g_gl_context.s_ctx == nullptr) return 0;
    const int sc = g_gl_context.s_hr_scale;
    if (g_gl_fg_tick.s_fg_hr_S != sc) {
        delete_surface(&g_gl_fg_tick.s_fg_hr_fbo, &g_gl_fg_tick.s_fg_hr_tex,
                       &g_gl_fg_tick.s_fg_hr_rb, &g_gl_fg_tick.s_fg_hr_S);
        HrSurface made;
        if (!hr_alloc_surface(sc, &made)) return 0;
        g_gl_fg_tick.s_fg_hr_tex = made.tex;
        g_gl_fg_tick.s_fg_hr_rb = made.rb;
        g_gl_fg_tick.s_fg_hr_fbo = made.fbo;
        g_gl_fg_tick.s_fg_hr_S = sc;
        fg_surface_warm(g_gl_fg_tick.s_fg_hr_fbo);
    }
    int wide_w = 0, wide_off = 0;
    gl_wide_dims(&wide_w, &wide_off);
    if (wide && (g_gl_fg_tick.s_fg_w_S != sc || g_gl_fg_tick.s_fg_w_w != wide_w)) {
        delete_surface(&g_gl_fg_tick.s_fg_w_fbo, &g_gl_fg_tick.s_fg_w_tex, &g_gl_fg_tick.s_fg_w_rb,
                       &g_gl_fg_tick.s_fg_w_S);
        g_gl_fg_tick.s_fg_w_w = 0;
        if (!gl_wide_alloc_detached(sc, &g_gl_fg_tick.s_fg_w_tex, &g_gl_fg_tick.s_fg_w_rb,
                                    &g_gl_fg_tick.s_fg_w_fbo))
            return 0;
        g_gl_fg_tick.s_fg_w_S = sc;
        g_gl_fg_tick.s_fg_w_w = wide_w;
        fg_surface_warm(g_gl_fg_tick.s_fg_w_fbo);
    }
    return 1;
}

void fg_release_surfaces() {
    if (g_gl_context.s_ctx == nullptr) return;
    delete_surface(&g_gl_fg_tick.s_fg_hr_fbo, &g_gl_fg_tick.s_fg_hr_tex, &g_gl_fg_tick.s_fg_hr_rb,
                   &g_gl_fg_tick.s_fg_hr_S);
    delete_surface(&g_gl_fg_tick.s_fg_w_fbo, &g_gl_fg_tick.s_fg_w_tex, &g_gl_fg_tick.s_fg_w_rb,
                   &g_gl_fg_tick.s_fg_w_S);
    g_gl_fg_tick.s_fg_w_w = 0;
    if (g_gl_fg_tick.s_fg_real_fbo != 0)
        g_gl_api.p_glDeleteFramebuffers(1, &g_gl_fg_tick.s_fg_real_fbo);
    if (g_gl_fg_tick.s_fg_real_tex != 0)
        g_gl_api.p_glDeleteTextures(1, &g_gl_fg_tick.s_fg_real_tex);
    g_gl_fg_tick.s_fg_real_fbo = g_gl_fg_tick.s_fg_real_tex = 0;
    g_gl_fg_tick.s_fg_real_w = g_gl_fg_tick.s_fg_real_h = 0;
    g_gl_fg_tick.s_fg_real_kept = 0;
    std::free(g_gl_fg_tick.s_fg_real_p);
    g_gl_fg_tick.s_fg_real_p = nullptr;
    g_gl_fg_tick.s_fg_real_cap = 0;
}

bool fg_keep_window_image() {
    int W = 0, H = 0;
    gl_window_size(&W, &H);
    if (W <= 0 || H <= 0) return false;
    if (g_gl_fg_tick.s_fg_real_tex == 0 || W != g_gl_fg_tick.s_fg_real_w ||
        H != g_gl_fg_tick.s_fg_real_h) {
        if (g_gl_fg_tick.s_fg_real_fbo != 0)
            g_gl_api.p_glDeleteFramebuffers(1, &g_gl_fg_tick.s_fg_real_fbo);
        if (g_gl_fg_tick.s_fg_real_tex != 0)
            g_gl_api.p_glDeleteTextures(1, &g_gl_fg_tick.s_fg_real_tex);
        g_gl_fg_tick.s_fg_real_fbo = 0;
        g_gl_fg_tick.s_fg_real_tex = gl_make_texture(GL_RGBA8, W, H, GL_RGBA, GL_UNSIGNED_BYTE);
        g_gl_fg_tick.s_fg_real_w = g_gl_fg_tick.s_fg_real_h = 0;
        g_gl_api.p_glGenFramebuffers(1, &g_gl_fg_tick.s_fg_real_fbo);
        g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, g_gl_fg_tick.s_fg_real_fbo);
        g_gl_api.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                          g_gl_fg_tick.s_fg_real_tex, 0);
        const bool complete = fbo_complete(g_gl_fg_tick.s_fg_real_fbo);
        g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!complete) return false;
        g_gl_fg_tick.s_fg_real_w = W;
        g_gl_fg_tick.s_fg_real_h = H;
    }
    fg_blit2(0, g_gl_fg_tick.s_fg_real_fbo, 0, 0, 0, 0, W, H);
    g_gl_fg_tick.s_fg_real_kept = 1;
    return true;
}

void fg_present_real() {
    g_gl_fg_tick.s_fg_pending = 0;
    if (!g_gl_fg_tick.s_fg_real_kept) return;
    g_gl_fg_tick.s_fg_real_kept = 0;
    int W = 0, H = 0;
    gl_window_size(&W, &H);
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl_fg_tick.s_fg_real_fbo);
    g_gl_api.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    g_gl_api.p_glDisable(GL_SCISSOR_TEST);
    if (W != g_gl_fg_tick.s_fg_real_w || H != g_gl_fg_tick.s_fg_real_h) {
        // A window resized since the capture gets the image at its own size over black.
        g_gl_api.p_glViewport(0, 0, W, H);
        g_gl_api.p_glClearColor(0, 0, 0, 1);
        g_gl_api.p_glClear(GL_COLOR_BUFFER_BIT);
    }
    gl_blit_rect(g_gl_fg_tick.s_fg_real_fbo, 0, 0, 0, 0, 0, g_gl_fg_tick.s_fg_real_w,
                 g_gl_fg_tick.s_fg_real_h);
    gl_swap_now();
    s_fg_real_presents.fetch_add(1, std::memory_order_relaxed);
    g_gl_fg_tick.s_fg_due =
        fg_next_due(g_gl_fg_tick.s_fg_due, rt_now_ns(), g_gl_fg_tick.s_fg_step_ns);
}

void fg_interval_cut() {
    if (!g_gl_fg_tick.s_fg_pending) return;
    if (g_gl_fg_tick.s_fg_k <= g_gl_fg_tick.s_fg_n)
        s_fg_flushed.fetch_add(1, std::memory_order_relaxed);
    fg_present_real();
}

bool fg_start_interval(uint16_t op, const uint8_t* payload, uint32_t bytes, int32_t n,
                       uint64_t now0) {
    if (bytes > g_gl_fg_tick.s_fg_real_cap) {
        auto* grown = static_cast<uint8_t*>(std::realloc(g_gl_fg_tick.s_fg_real_p, bytes));
        if (grown == nullptr) return false;
        g_gl_fg_tick.s_fg_real_p = grown;
        g_gl_fg_tick.s_fg_real_cap = bytes;
    }
    std::memcpy(g_gl_fg_tick.s_fg_real_p, payload, bytes);
    g_gl_fg_tick.s_fg_real_kept = 0;
    g_gl_fg_tick.s_fg_capture_real = 1;
    rth_present_payload(op, g_gl_fg_tick.s_fg_real_p);
    g_gl_fg_tick.s_fg_capture_real = 0;
    rp_last_scene_copy(g_gl_fg_capture.s_fg_newer);
    const double interval = fg_real_interval();
    g_gl_fg_tick.s_fg_pa = g_gl_fg_capture.s_fg_older;
    g_gl_fg_tick.s_fg_pb = g_gl_fg_capture.s_fg_newer;
    g_gl_fg_tick.s_fg_n = n;
    g_gl_fg_tick.s_fg_k = 1;
    g_gl_fg_tick.s_fg_t0 = now0;
    g_gl_fg_tick.s_fg_flip_ns = static_cast<uint64_t>(interval * kNsPerSecond);
    g_gl_fg_tick.s_fg_step_ns = static_cast<uint64_t>(
        fg_step_s(interval, s_fg_refresh_hz.load(std::memory_order_relaxed), n) * kNsPerSecond);
    if (g_gl_fg_tick.s_fg_due < g_gl_fg_tick.s_fg_t0 ||
        g_gl_fg_tick.s_fg_due > g_gl_fg_tick.s_fg_t0 + g_gl_fg_tick.s_fg_step_ns)
        g_gl_fg_tick.s_fg_due = g_gl_fg_tick.s_fg_t0;
    g_gl_fg_tick.s_fg_pending = 1;
    const uint64_t d = fg_tick(0, rt_now_ns());
    if (d != 0) rt_tick_at(d);
    return true;
}

uint64_t fg_tick(uint64_t, uint64_t now) {
    if (!g_gl_fg_tick.s_fg_pending) return 0;
    const int64_t bp = static_cast<int64_t>(rt_backpressure_events());
    const uint64_t ahead = rt_frames_ahead();
    if (!g_gl_fg_settings.s_fg_force && (ahead > 0 || bp != s_fg_bp_seen)) {
        // The real frames need the render thread back.
        if (ahead >= kFramesAheadBehind && bp == s_fg_bp_seen && generated_recently(now))
            fg_trip_behind(g_gl_fg_tick.s_fg_n, now);
        if (g_gl_fg_tick.s_fg_k <= g_gl_fg_tick.s_fg_n) {
            (bp == s_fg_bp_seen ? s_fg_end_ahead : s_fg_end_bp)
                .fetch_add(1, std::memory_order_relaxed);
            s_fg_flushed.fetch_add(1, std::memory_order_relaxed);
        }
        s_fg_bp_seen = bp;
        fg_present_real();
        return 0;
    }
    if (now < g_gl_fg_tick.s_fg_due) return g_gl_fg_tick.s_fg_due;
    if (g_gl_fg_tick.s_fg_k > g_gl_fg_tick.s_fg_n) {
        fg_present_real();
        return 0;
    }
    const double phase = fg_clock_phase(now - g_gl_fg_tick.s_fg_t0, g_gl_fg_tick.s_fg_step_ns,
                                        g_gl_fg_tick.s_fg_flip_ns);
    if (phase <= 0.0) {
        s_fg_flushed.fetch_add(1, std::memory_order_relaxed);
        s_fg_end_phase.fetch_add(1, std::memory_order_relaxed);
        fg_present_real();
        return 0;
    }
    // Generation is not part of the real frame's cost.
    gl_rth_cost_pause();
    if (g_gl_fg_settings.s_fg_reproject == FG_METHOD_REPROJECT) rp_resources();
    const bool timed =
        queries_usable() && g_gl_fg_tick.s_fg_qh - g_gl_fg_tick.s_fg_qt < kQuerySlots;
    const uint64_t cpu0 = rt_now_ns();
    const uint64_t swap0 = s_rthf_swap_ns.load();
    if (timed)
        g_gl_api.p_glBeginQuery(GL_TIME_ELAPSED,
                                g_gl_fg_tick.process.s_fg_q[g_gl_fg_tick.s_fg_qh % kQuerySlots]);
    // The generated frame carries the real frame's on-screen overlay.
    if (g_gl_fg_tick.s_fg_real_p != nullptr) rth_present_overlay_load(g_gl_fg_tick.s_fg_real_p);
    const bool drawn = draw_generated(phase);
    if (timed) {
        const uint64_t spent = rt_now_ns() - cpu0;
        const uint64_t swapped = s_rthf_swap_ns.load() - swap0;
        g_gl_api.p_glEndQuery(GL_TIME_ELAPSED);
        g_gl_fg_tick.s_fg_q_cpu[g_gl_fg_tick.s_fg_qh % kQuerySlots] =
            spent > swapped ? spent - swapped : 0;
        ++g_gl_fg_tick.s_fg_qh;
    }
    if (drawn) {
        g_gl_present.s_fg_presenting = 1;
        gl_swap_with_osd();
        g_gl_present.s_fg_presenting = 0;
        s_fg_generated.fetch_add(1, std::memory_order_relaxed);
        s_fg_last_gen_ns.exchange(now);
    }
    gl_osd_set_snapshot(nullptr);
    gl_rth_cost_resume();
    ++g_gl_fg_tick.s_fg_k;
    g_gl_fg_tick.s_fg_due = fg_next_due(g_gl_fg_tick.s_fg_due, now, g_gl_fg_tick.s_fg_step_ns);
    return g_gl_fg_tick.s_fg_due;
}

int gl_renderer_fg_peek(int x, int y, uint8_t rgb[3]) {
    gl_rth_acquire("fg_peek");
    if (g_gl_context.s_ctx == nullptr || g_gl_fg_tick.s_fg_hr_fbo == 0) return 0;
    uint8_t px[4] = {};
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl_fg_tick.s_fg_hr_fbo);
    g_gl_api.p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    g_gl_api.p_glReadPixels(x * g_gl_fg_tick.s_fg_hr_S, y * g_gl_fg_tick.s_fg_hr_S, 1, 1, GL_RGBA,
                            GL_UNSIGNED_BYTE, px);
    g_gl_api.p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    std::memcpy(rgb, px, 3);
    return 1;
}
