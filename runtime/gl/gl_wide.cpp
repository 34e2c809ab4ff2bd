#include "gl/gl_wide.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "gl/gl_fg.h"
#include "gl/gl_hiw.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "platform/platform_switch_read.h"
#include "psx/geometry/ws_backdrop.h"
#include "psx/geometry/ws_config.h"
#include "psx/gpu/sw_state.h"
#include "psx/gpu/sw_wide.h"

namespace {

constexpr int kWideSlots = 4;
constexpr int kMarginLeft = 1, kMarginRight = 2;
// Rows per band of an in-place rescale.
constexpr int kBandRows = 64;

struct WideSurface {
    int key = -1;
    GLuint tex = 0, rb = 0, fbo = 0;
    // The scale of its picture, and the scale it was allocated at (larger after an in-place step).
    int scale = 0, alloc = 0;
    // The rows presents showed while dynamic resolution was set up; empty when y1 <= y0.
    int y0 = 0, y1 = 0;
    // Where the mask stencil may no longer follow the alpha, in native wide pixels (ends
    // excluded); empty unless s_wst_x0 < s_wst_x1 and s_wst_y0 < s_wst_y1.
    int s_wst_x0 = 0, s_wst_y0 = 0, s_wst_x1 = 0, s_wst_y1 = 0;
};

// The view transform as last set: all zero while it is off.
struct View {
    int on = 0, shift = 0, pad_left = 0, pad_right = 0;
    bool operator==(const View&) const = default;
};

// How a mirror spreads x about `centre`: by `scale`, or (negative) only beyond the band.
struct Stretch {
    float scale = 1.0f, centre = 0.0f;
};

// A mirror's place: the surface slot, the x offset that places native x in it, the stretch,
// and its scissor in native wide pixels (columns x0..x1, rows y0..y1, ends excluded).
struct Mirror {
    int slot = -1;
    float xoff = 0.0f;
    Stretch stretch;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The deferred mirrors: each batch's key and a copy of its vertices, drawn into the surfaces
// together, one surface after another, instead of switching surfaces for every batch.
struct Queued {
    GlBatch batch;
    Mirror mirror;
    size_t first = 0;
};

// The native-wide surfaces with the width, margin and current one, the view, the fast path, the
// nesting of timed native-wide work (a target change may create and clear a surface), the queue
// of deferred mirrors with the pool of their vertices, and whether the GPU limit was said; the
// queue switch as first read (-1: not read yet).
struct GlWideRecord {
    WideSurface s_wide[kWideSlots];
    int s_wide_timing_depth = 0;
    int s_wide_width = 0, s_wide_margin = 0;
    int s_wide_cur = -1;
    View s_view;
    int s_wide_fast = 1;
    std::vector<Queued> s_wq;
    std::vector<float> s_wq_floats;
    bool s_limit_said = false;
    GlWideStencilStats stats;

    struct Process {
        int s_wide_queue_on = -1;
        int s_stencil_full = -1;
    } process;
};
GlWideRecord g_gl_wide;

WideSurface* find(int key) {
    for (WideSurface& w : g_gl_wide.s_wide)
        if (w.fbo != 0 && w.key == key) return &w;
    return nullptr;
}

// A (wide width x s) by (512 x s) surface, cleared to transparent black and stencil 0.
bool wide_alloc_surface(WideSurface& w, int key, int s) {
    ++g_gl_diag.s_cw.fbo_creates;
    const int pw = g_gl_wide.s_wide_width * s, ph = glr::kVramH * s;
    w.tex = gl_make_texture(GL_RGBA8, pw, ph, GL_RGBA, GL_UNSIGNED_BYTE);
    gl_make_depth_stencil_fbo(w.tex, pw, ph, &w.rb, &w.fbo);
    const GLenum status = g_gl_api.p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE) {
        g_gl_api.p_glDisable(GL_SCISSOR_TEST);
        g_gl_api.p_glStencilMask(0xFF);
        g_gl_api.p_glClearColor(0, 0, 0, 0);
        g_gl_api.p_glClearStencil(0);
        g_gl_api.p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status == GL_FRAMEBUFFER_COMPLETE) {
        w.key = key;
        w.scale = w.alloc = s;
        return true;
    }
    g_gl_api.p_glDeleteFramebuffers(1, &w.fbo);
    g_gl_api.p_glDeleteRenderbuffers(1, &w.rb);
    g_gl_api.p_glDeleteTextures(1, &w.tex);
    w = WideSurface{};
    return false;
}

// A new surface must fit the GPU's largest texture at the larger of the output scale and the
// dynamic-resolution ceiling, which steps may grow it to; else the picture stays 4:3 (said once).
bool within_limit() {
    const int64_t m = std::max(g_gl_context.s_out_scale, g_gl_dynres.s_alloc_scale);
    if (g_gl_context.s_gl_max_dim <= 0 ||
        (g_gl_wide.s_wide_width * m <= g_gl_context.s_gl_max_dim &&
         glr::kVramH * m <= g_gl_context.s_gl_max_dim))
        return true;
    if (!g_gl_wide.s_limit_said) {
        g_gl_wide.s_limit_said = true;
        std::printf("fenwarp: GL native-wide surface %dx%d at %dx exceeds the GPU limit %d; "
                    "presenting 4:3\n",
                    g_gl_wide.s_wide_width, glr::kVramH, static_cast<int>(m),
                    g_gl_context.s_gl_max_dim);
        std::fflush(stdout);
    }
    return false;
}

// The surface of display x, made (cleared) in the first free slot when it has none; null without
// a wide width, beyond the GPU's limit, or when all four slots are taken (surfaces are never
// evicted: that display is presented 4:3).
WideSurface* wide_fbo_for(int key) {
    if (g_gl_wide.s_wide_width <= 0) return nullptr;
    if (WideSurface* w = find(key)) return w;
    if (!within_limit()) return nullptr;
    for (WideSurface& w : g_gl_wide.s_wide)
        if (w.fbo == 0) return wide_alloc_surface(w, key, g_gl_context.s_out_scale) ? &w : nullptr;
    return nullptr;
}

// Clears rows y..y+h-1 and columns x0..x1-1 (native wide pixels) of a surface.
void clear_wide(const WideSurface& w, int x0, int x1, int y, int h, uint16_t colour) {
    const CpuMsScope timed(g_gl_diag.s_cw.wide_ms, g_gl_wide.s_wide_timing_depth);
    ++g_gl_diag.s_cw.wide_clears;
    const int s = w.scale;
    y = std::max(y, 0);
    h = std::min(h, glr::kVramH - y);
    x0 = std::max(x0, 0);
    x1 = std::min(x1, g_gl_wide.s_wide_width);
    if (h <= 0 || x1 <= x0) return;
    flush_batches(kSiteWideClear);
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, w.fbo);
    g_gl_api.p_glEnable(GL_SCISSOR_TEST);
    g_gl_api.p_glScissor(x0 * s, y * s, (x1 - x0) * s, h * s);
    g_gl_api.p_glStencilMask(0xFF);
    // The surfaces' colour basis: k x 8 / 255 with accurate blending, else k / 31.
    const float unit = g_gl_backend.s_accurate_blend ? 8.0f / 255.0f : 1.0f / 31.0f;
    g_gl_api.p_glClearColor(
        static_cast<float>(colour & 31) * unit, static_cast<float>((colour >> 5) & 31) * unit,
        static_cast<float>((colour >> 10) & 31) * unit, (colour & 0x8000) ? 1.0f : 0.0f);
    g_gl_api.p_glClearStencil((colour & 0x8000) ? 1 : 0);
    g_gl_api.p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    g_gl_api.p_glClearStencil(0);
    gl_draw_end();
}

// Reads rows y..y+h-1 of a surface as 0xAARRGGBB words, the row of the smallest y first.
int read_wide(const WideSurface& w, uint32_t* out, int row_pixels, int y, int h) {
    const int s = w.scale;
    flush_batches(kSiteWideRead);
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, w.fbo);
    g_gl_api.p_glPixelStorei(GL_PACK_ROW_LENGTH, row_pixels);
    g_gl_api.p_glReadPixels(0, y * s, g_gl_wide.s_wide_width * s, h * s, GL_BGRA, GL_UNSIGNED_BYTE,
                            out);
    g_gl_api.p_glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return g_gl_wide.s_wide_width * s * h * s;
}

bool stale_empty(const WideSurface& w) {
    return w.s_wst_x0 >= w.s_wst_x1 || w.s_wst_y0 >= w.s_wst_y1;
}

void stale_clear(WideSurface& w) {
    w.s_wst_x0 = w.s_wst_y0 = w.s_wst_x1 = w.s_wst_y1 = 0;
}

// "1": mask checking turning on rebuilds the whole stencil of every surface, and draws with the
// mask test rebuild nothing; read once.
bool stencil_full() {
    int& on = g_gl_wide.process.s_stencil_full;
    if (on < 0) {
        on = fenwarp_switch::PSX_GL_WIDE_STENCIL_FULL() ? 1 : 0;
    }
    return on != 0;
}

// Rebuilds columns x0..x1-1 and rows y0..y1-1 (native wide pixels) of a surface's stencil from
// its alpha, and counts it.
void rebuild_part(const WideSurface& w, int x0, int y0, int x1, int y1) {
    if (x1 <= x0 || y1 <= y0) return;
    const int s = w.scale, a = w.alloc;
    rebuild_target_stencil_tiled(w.fbo, g_gl_wide.s_wide_width * a, glr::kVramH * a, x0 * s, y0 * s,
                                 (x1 - x0) * s, (y1 - y0) * s);
    ++g_gl_wide.stats.rebuilds;
    g_gl_wide.stats.pixels += static_cast<uint64_t>(x1 - x0) * s * (y1 - y0) * s;
}

// Rebuilds a slot's stale stencil. With `split` only the parts in the margins are rebuilt: what
// lies in the 4:3 band stays stale, since the band comes from VRAM.
void wst_rebuild(int slot, bool split) {
    WideSurface& w = g_gl_wide.s_wide[slot];
    if (stale_empty(w)) return;
    const int m = g_gl_wide.s_wide_margin, width = g_gl_wide.s_wide_width;
    if (split && m > 0 && m < width - m) {
        rebuild_part(w, w.s_wst_x0, w.s_wst_y0, std::min(w.s_wst_x1, m), w.s_wst_y1);
        rebuild_part(w, std::max(w.s_wst_x0, width - m), w.s_wst_y0, w.s_wst_x1, w.s_wst_y1);
        if (w.s_wst_x0 < width - m && w.s_wst_x1 > m) {
            w.s_wst_x0 = std::max(w.s_wst_x0, m);
            w.s_wst_x1 = std::min(w.s_wst_x1, width - m);
            ++g_gl_wide.stats.margin_rebuilds;
            return;
        }
    } else {
        rebuild_part(w, w.s_wst_x0, w.s_wst_y0, w.s_wst_x1, w.s_wst_y1);
    }
    stale_clear(w);
}

// Pending drawing lands before a stencil is read back from the pixels.
void flush_queues() {
    hiw_flush_queue();
    gl_wide_queue_flush();
}

} // namespace

void wst_add(int slot, int x0, int y0, int x1, int y1) {
    if (slot < 0 || slot >= kWideSlots || g_gl_wide.s_wide[slot].fbo == 0) return;
    WideSurface& w = g_gl_wide.s_wide[slot];
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, g_gl_wide.s_wide_width);
    y1 = std::min(y1, glr::kVramH);
    if (x1 <= x0 || y1 <= y0) return;
    if (stale_empty(w)) {
        w.s_wst_x0 = x0;
        w.s_wst_y0 = y0;
        w.s_wst_x1 = x1;
        w.s_wst_y1 = y1;
        return;
    }
    w.s_wst_x0 = std::min(w.s_wst_x0, x0);
    w.s_wst_y0 = std::min(w.s_wst_y0, y0);
    w.s_wst_x1 = std::max(w.s_wst_x1, x1);
    w.s_wst_y1 = std::max(w.s_wst_y1, y1);
}

void wst_note_draw(GLuint fbo, const float* vertices, int n, size_t stride, float offset,
                   float xscale, float xcentre, int check) {
    if (n < 1 || check != 0) return;
    int slot = -1;
    for (int i = 0; i < kWideSlots; ++i)
        if (g_gl_wide.s_wide[i].fbo != 0 && g_gl_wide.s_wide[i].fbo == fbo) slot = i;
    if (slot < 0) return;
    float lo_x = vertices[0], hi_x = vertices[0], lo_y = vertices[1], hi_y = vertices[1];
    for (size_t i = 1; i < static_cast<size_t>(n); ++i) {
        lo_x = std::min(lo_x, vertices[i * stride]);
        hi_x = std::max(hi_x, vertices[i * stride]);
        lo_y = std::min(lo_y, vertices[i * stride + 1]);
        hi_y = std::max(hi_y, vertices[i * stride + 1]);
    }
    // The backdrop stretch as the vertex program places x.
    const auto stretched = [&](float x) {
        const float d = x - xcentre;
        if (xscale < 0.0f) {
            const float k = -xscale, h = static_cast<float>(g_gl_wide.s_wide_width) * 0.5f / k;
            if (std::fabs(d) <= h) return x;
            return xcentre + std::copysign(h + (std::fabs(d) - h) * k, d);
        }
        return xscale != 1.0f ? d * xscale + xcentre : x;
    };
    lo_x = stretched(lo_x);
    hi_x = stretched(hi_x);
    // Two pixels of slack before and three after, for edges and the sub-pixel shift.
    constexpr int kBefore = 2, kAfter = 3;
    const int off = static_cast<int>(std::floor(offset));
    wst_add(slot, off + static_cast<int>(std::floor(lo_x)) - kBefore,
            static_cast<int>(std::floor(lo_y)) - kBefore,
            off + static_cast<int>(std::ceil(hi_x)) + kAfter,
            static_cast<int>(std::ceil(hi_y)) + kAfter);
}

void wide_stencil_ready() {
    if (g_gl_wide.s_wide_cur < 0 || !g_gl_draw.s_mask_check || g_gl_context.s_out_scale <= 1 ||
        stencil_full())
        return;
    const WideSurface& w = g_gl_wide.s_wide[g_gl_wide.s_wide_cur];
    // On the fast path the margins are all that is drawn wide, and the band comes from VRAM.
    if (stale_empty(w) || centre_is_vram()) return;
    flush_queues();
    wst_rebuild(g_gl_wide.s_wide_cur, false);
    gl_draw_end();
}

void rebuild_mask_stencils() {
    if (g_gl_vram.s_stencil_valid || !g_gl_context.s_raster_ok) return;
    flush_queues();
    const bool full = stencil_full();
    if (g_gl_context.s_out_scale < 2) {
        rebuild_target_stencil_tiled(
            g_gl_context.process.s_hr_fbo, glr::kVramW * g_gl_context.s_hr_scale,
            glr::kVramH * g_gl_context.s_hr_scale, 0, 0, glr::kVramW * g_gl_context.s_hr_scale,
            glr::kVramH * g_gl_context.s_hr_scale);
        for (WideSurface& w : g_gl_wide.s_wide) {
            if (w.fbo == 0) continue;
            rebuild_part(w, 0, 0, g_gl_wide.s_wide_width, glr::kVramH);
            stale_clear(w);
        }
    } else {
        const glr::DirtyRect& r = g_gl_vram.s_stencil_stale;
        if (r.valid) {
            const int hs = g_gl_context.s_hr_scale, os = g_gl_context.s_out_scale;
            rebuild_target_stencil_tiled(g_gl_context.process.s_hr_fbo, glr::kVramW * hs,
                                         glr::kVramH * hs, r.x0 * hs, r.y0 * hs,
                                         (r.x1 - r.x0 + 1) * hs, (r.y1 - r.y0 + 1) * hs);
            for (int i = 0; g_gl_context.s_hiw && i < g_gl_hiw.s_hiw_n; ++i) {
                const HiwTile& t = g_gl_hiw.s_hiw_t[i];
                const int l = std::max(r.x0, t.x0), rr = std::min(r.x1 + 1, t.x1);
                if (l < rr)
                    rebuild_target_stencil_tiled(t.fbo, (t.x1 - t.x0) * os, glr::kVramH * os,
                                                 (l - t.x0) * os, r.y0 * os, (rr - l) * os,
                                                 (r.y1 - r.y0 + 1) * os);
            }
        }
        for (int i = 0; i < kWideSlots; ++i) {
            if (g_gl_wide.s_wide[i].fbo == 0) continue;
            if (full) wst_add(i, 0, 0, g_gl_wide.s_wide_width, glr::kVramH);
            wst_rebuild(i, !full && centre_is_vram());
        }
    }
    g_gl_vram.s_stencil_stale.valid = 0;
    g_gl_vram.s_stencil_valid = 1;
    gl_draw_end();
}

void gl_wide_stencil_stats(GlWideStencilStats* out) {
    if (out != nullptr) *out = g_gl_wide.stats;
}

// The fast wide path: the 4:3 centre of a surface is VRAM's own picture, unless a local viewport,
// a full background composite or a view transform needs it drawn wide.
// On the render thread the inputs are the copies the ring carried, never the emulation
// thread's live state.
bool centre_is_vram() {
    const bool rt = rt_on_render_thread() != 0;
    const int vp = rt ? g_gl_rth.s_rths_vp_w : gpu_ws_netplay_local_viewport_width();
    const int full = rt ? g_gl_rth.s_rths_bg_full : gpu_ws_background_requires_full_composite();
    return g_gl_wide.s_wide_fast && vp <= 0 && full == 0 && !g_gl_wide.s_view.on;
}

namespace {

constexpr uint16_t kTagStretch = 1, kTagClassShift = 2, kClassMask = 3;

} // namespace

uint16_t gl_wide_prim_tag() {
    if (g_gl_rth.s_rthm_wide_w <= 0 || g_gl_rth.s_rthm_cur == 0 ||
        g_ws_backdrop.process.g_ws_bd_stretch_on == 0)
        return 0;
    return static_cast<uint16_t>(kTagStretch | (psx_ws_prim_in_backdrop() & kClassMask)
                                                   << kTagClassShift);
}

int bd_prim_gate(bool textured) {
    if (g_gl_wide.s_wide_width <= 0 || g_gl_wide.s_wide_cur < 0 ||
        g_ws_backdrop.process.g_ws_bd_stretch_on == 0)
        return 0;
    const bool rt = rt_on_render_thread() != 0;
    if (!textured && (rt ? g_gl_rth.s_rths_flat_bd : gpu_ws_nw_flat_backdrop_enabled()) != 0)
        return 1;
    // Only what the widescreen engine calls backdrop is stretched, as the software rasteriser's
    // wide surfaces do; the render thread takes the answer recorded with the command.
    if (rt)
        return (g_gl_rth.s_rths_prim_tag & kTagStretch)
                   ? (g_gl_rth.s_rths_prim_tag >> kTagClassShift) & kClassMask
                   : 0;
    return psx_ws_prim_in_backdrop() & kClassMask;
}

namespace {

// The backdrop stretch of a batch with gate `gate` into the current surface: the 4:3 band fills
// the wide width, or the configured percentage; a textured edge (gate 2) spreads only beyond the
// band. Every stretch is counted.
Stretch stretch_for(int gate) {
    const int inner = g_gl_wide.s_wide_width - 2 * g_gl_wide.s_wide_margin;
    if (gate <= 0 || g_ws_backdrop.process.g_ws_bd_stretch_on == 0 || inner <= 0 ||
        g_gl_wide.s_wide_cur < 0)
        return {};
    constexpr float kPercent = 100.0f;
    float k = g_ws_backdrop.process.g_ws_bd_stretch_pct > 0
                  ? static_cast<float>(g_ws_backdrop.process.g_ws_bd_stretch_pct) / kPercent
                  : static_cast<float>(g_gl_wide.s_wide_width) / static_cast<float>(inner);
    if (gate == 2)
        k = -(g_ws_backdrop.process.g_ws_tex_edge_pct > 0
                  ? static_cast<float>(g_ws_backdrop.process.g_ws_tex_edge_pct) / kPercent
                  : k);
    if (k != 1.0f) ++g_gl_perf.g_bdg_applied;
    return {k, static_cast<float>(g_gl_wide.s_wide[g_gl_wide.s_wide_cur].key) +
                   static_cast<float>(inner) * 0.5f};
}

// The current surface's mirror for a batch: between the view's paddings over the drawing area's
// rows. The renderer's own view, margin and target key count: the software rasteriser's copies
// already hold the next ones while a target change draws the pending batches.
Mirror mirror_now(int gate) {
    const WideSurface& w = g_gl_wide.s_wide[g_gl_wide.s_wide_cur];
    Mirror m;
    m.slot = g_gl_wide.s_wide_cur;
    m.xoff = static_cast<float>(g_gl_wide.s_view.shift + g_gl_wide.s_wide_margin - w.key);
    m.stretch = stretch_for(gate);
    m.x0 = std::max(g_gl_wide.s_view.pad_left, 0);
    m.x1 = g_gl_wide.s_wide_width - std::max(g_gl_wide.s_view.pad_right, 0);
    m.y0 = std::max(g_gl_draw.s_area_y1, 0);
    m.y1 = std::min(g_gl_draw.s_area_y2, glr::kVramH - 1) + 1;
    return m;
}

// The measurement switch's modes (gl_renderer_set_ws_ablate): nothing drawn into the wide
// surfaces, mirrors prepared but not drawn, mirrors drawn without binding their surface.
constexpr int kAblateNoWide = 1, kAblateNoMirrorDraw = 2, kAblateNoWideBind = 3;

bool ablate_is(int mode) {
    return gl_renderer_get_ws_ablate() == mode;
}

// Binds the mirror's surface (unless it is bound already) and sets its scissor.
void bind_mirror(const Mirror& m, bool bound = false) {
    const WideSurface& w = g_gl_wide.s_wide[m.slot];
    const int s = w.scale;
    if (!bound) {
        if (!ablate_is(kAblateNoWideBind)) g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, w.fbo);
        g_gl_api.p_glViewport(0, 0, g_gl_wide.s_wide_width * s, glr::kVramH * s);
        g_gl_api.p_glEnable(GL_SCISSOR_TEST);
    }
    g_gl_api.p_glScissor(m.x0 * s, m.y0 * s, std::max(m.x1 - m.x0, 0) * s,
                         std::max(m.y1 - m.y0, 0) * s);
}

void set_mirror_uniforms(bool textured, float shift, float xoff, float xhalf, const Stretch& st) {
    const glr::GeoProgram& g = g_gl_context.process.s_geo;
    const glr::TexProgram& t = g_gl_context.process.s_tex;
    g_gl_api.p_glUniform1f(textured ? t.u_shift : g.u_shift, shift);
    g_gl_api.p_glUniform1f(textured ? t.u_xoff : g.u_xoff, xoff);
    g_gl_api.p_glUniform1f(textured ? t.u_xhalf : g.u_xhalf, xhalf);
    g_gl_api.p_glUniform1f(textured ? t.u_xscale : g.u_xscale, st.scale);
    g_gl_api.p_glUniform1f(textured ? t.u_xcenter : g.u_xcenter, st.centre);
}

// Draws a batch whose program and vertices are bound into its mirror (`bound`: its surface is
// bound already, by the queued mirror before it); the program's uniforms return to the
// internal-resolution surface's.
void draw_mirror(const GlBatch& b, const Mirror& m, bool bound = false) {
    bind_mirror(m, bound);
    // In window mode the surfaces are at the output scale while VRAM stays at 1x: the mirror is
    // placed as the tiles' drawing is.
    set_mirror_uniforms(b.textured, g_gl_context.s_hiw ? hiw_shift() : g_gl_context.s_shift_hr,
                        m.xoff, static_cast<float>(g_gl_wide.s_wide_width) / 2.0f, m.stretch);
    const int mark = gl_perf_mirror_begin();
    if (!ablate_is(kAblateNoMirrorDraw)) gl_batch_passes(b);
    gl_perf_mirror_end(mark);
    set_mirror_uniforms(b.textured, g_gl_context.s_shift_hr, 0.0f, glr::kVramW / 2.0f, Stretch{});
}

// True when the fast path leaves a batch out of the wide surface: it lies inside the 4:3 centre
// and nothing needs the centre drawn wide. Untextured batches take the fast path only while the
// backdrop stretch is off, textured ones only without a gate.
bool mirror_skipped(const GlBatch& b) {
    if (b.n <= 0 || (!b.textured && g_ws_backdrop.process.g_ws_bd_stretch_on != 0) ||
        (b.textured && b.gate != 0))
        return false;
    if (!centre_is_vram()) return false;
    const int centre = g_gl_wide.s_wide_width - 2 * g_gl_wide.s_wide_margin;
    if (centre <= 0) return false;
    const size_t stride = b.textured ? kGlTexStride : kGlFlatStride;
    float lo = b.vertices[0], hi = b.vertices[0];
    for (size_t i = 1; i < static_cast<size_t>(b.n); ++i) {
        lo = std::min(lo, b.vertices[i * stride]);
        hi = std::max(hi, b.vertices[i * stride]);
    }
    const int base = g_gl_wide.s_wide[g_gl_wide.s_wide_cur].key;
    return std::floor(lo) >= static_cast<float>(base) &&
           std::ceil(hi) < static_cast<float>(base + centre);
}

// On unless PSX_GL_WIDE_QUEUE starts with "0"; read once.
bool wide_queue_enabled() {
    int& on = g_gl_wide.process.s_wide_queue_on;
    if (on < 0) {
        on = fenwarp_switch::PSX_GL_WIDE_QUEUE() ? 1 : 0;
    }
    return on != 0;
}

// Queues a batch's mirror with a copy of its vertices; false (nothing queued) when memory runs
// out.
bool enqueue(const GlBatch& b, const Mirror& m) {
    const size_t first = g_gl_wide.s_wq_floats.size();
    const size_t stride = b.textured ? kGlTexStride : kGlFlatStride;
    try {
        g_gl_wide.s_wq_floats.insert(g_gl_wide.s_wq_floats.end(), b.vertices,
                                     b.vertices + static_cast<size_t>(b.n) * stride);
        Queued q{b, m, first};
        q.batch.vertices = nullptr;
        g_gl_wide.s_wq.push_back(q);
        return true;
    } catch (const std::bad_alloc&) {
        g_gl_wide.s_wq_floats.resize(first);
        return false;
    }
}

} // namespace

void gl_wide_mirror(const GlBatch& b) {
    if (g_gl_wide.s_wide_cur < 0 || g_gl_wide.s_wide_width <= 0 || ablate_is(kAblateNoWide) ||
        mirror_skipped(b))
        return;
    const Mirror m = mirror_now(b.gate);
    wst_note_draw(g_gl_wide.s_wide[m.slot].fbo, b.vertices, b.n,
                  b.textured ? kGlTexStride : kGlFlatStride, m.xoff, m.stretch.scale,
                  m.stretch.centre, b.mask_check);
    if (g_gl_context.s_hiw == 0 && gl_renderer_get_ws_ablate() == 0 && !g_gl_fg_tick.s_fg_drawing &&
        wide_queue_enabled()) {
        if (enqueue(b, m)) return;
        // What is queued goes first; the batch is then drawn at once.
        gl_wide_queue_flush();
        gl_batch_bind(b);
    }
    draw_mirror(b, m);
}

void gl_wide_queue_flush() {
    if (g_gl_wide.s_wq.empty()) return;
    int slot = -1;
    for (Queued& q : g_gl_wide.s_wq) {
        q.batch.vertices = g_gl_wide.s_wq_floats.data() + q.first;
        gl_batch_bind(q.batch);
        draw_mirror(q.batch, q.mirror, q.mirror.slot == slot);
        slot = q.mirror.slot;
    }
    g_gl_wide.s_wq.clear();
    g_gl_wide.s_wq_floats.clear();
    gl_draw_end();
}

int gl_wide_queue_pending() {
    return static_cast<int>(g_gl_wide.s_wq.size());
}

void gl_wide_queue_drop() {
    g_gl_wide.s_wq.clear();
    g_gl_wide.s_wq_floats.clear();
}

int gl_renderer_set_wide_fast(int on) {
    gl_rth_acquire("set_wide_fast");
    g_gl_wide.s_wide_fast = on != 0 ? 1 : 0;
    return g_gl_wide.s_wide_fast;
}

int gl_renderer_get_wide_fast() {
    return g_gl_wide.s_wide_fast;
}

int gl_wide_surface(int key, GLuint* tex, GLuint* fbo, int* scale) {
    const WideSurface* w = find(key);
    if (w != nullptr) gl_wide_queue_flush();
    if (w == nullptr) return 0;
    *tex = w->tex;
    *fbo = w->fbo;
    *scale = w->alloc;
    return 1;
}

void wide_blit_center(GLuint wide_fbo, int base_x) {
    gl_wide_queue_flush();
    if (!centre_is_vram() || g_gl_wide.s_wide_width <= 0 ||
        2 * g_gl_wide.s_wide_margin >= g_gl_wide.s_wide_width)
        return;
    const int s = g_gl_context.s_out_scale;
    const int m = base_x + g_gl_wide.s_wide_width - 2 * g_gl_wide.s_wide_margin;
    // The middle takes VRAM's colour but keeps its own stencil, which may then differ from it.
    for (int i = 0; i < kWideSlots; ++i)
        if (g_gl_wide.s_wide[i].fbo != 0 && g_gl_wide.s_wide[i].fbo == wide_fbo)
            wst_add(i, g_gl_wide.s_wide_margin, 0, g_gl_wide.s_wide_width - g_gl_wide.s_wide_margin,
                    glr::kVramH);
    // VRAM columns [a, b) of a framebuffer whose column `origin` is at its x 0, drawn at scale
    // `from`, into the middle at the output scale.
    const auto centre_from = [&](GLuint fbo, int origin, int from, int a, int b, GLbitfield mask) {
        if (a >= b) return;
        gl_blit(fbo, {(a - origin) * from, 0, (b - a) * from, glr::kVramH * from}, wide_fbo,
                {(g_gl_wide.s_wide_margin + a - base_x) * s, 0, (b - a) * s, glr::kVramH * s},
                mask);
    };
    if (!g_gl_context.s_hiw) {
        centre_from(g_gl_context.process.s_hr_fbo, 0, s, base_x, m, GL_COLOR_BUFFER_BIT);
        return;
    }
    // In the window the detail lives in the tiles; the mask classification reads the stencil of
    // what is shown, so it travels along.
    const GLbitfield mask = GL_COLOR_BUFFER_BIT | (g_gl_pfx.s_bcls_on ? GL_STENCIL_BUFFER_BIT : 0);
    const HiwTile* held = hiw_ensure(base_x, m);
    const auto from_tile = [&](const HiwTile& t) {
        centre_from(t.fbo, t.x0, s, std::max(base_x, t.x0), std::min(m, t.x1), mask);
    };
    if (held != nullptr) {
        from_tile(*held);
        return;
    }
    centre_from(g_gl_context.process.s_hr_fbo, 0, g_gl_context.s_hr_scale, base_x, m, mask);
    for (int i = 0; i < g_gl_hiw.s_hiw_n; ++i)
        from_tile(g_gl_hiw.s_hiw_t[i]);
}

void gl_wide_dims(int* width, int* margin) {
    *width = g_gl_wide.s_wide_width;
    *margin = g_gl_wide.s_wide_margin;
}

void gl_wide_keys(int keys[4]) {
    for (int i = 0; i < kWideSlots; ++i)
        keys[i] = g_gl_wide.s_wide[i].fbo != 0 ? g_gl_wide.s_wide[i].key : -1;
}

void gl_wide_projection_span(int* offset, int* width) {
    *offset = g_gl_wide.s_wide_cur >= 0 ? g_gl_wide.s_view.shift + g_gl_wide.s_wide_margin -
                                              g_gl_wide.s_wide[g_gl_wide.s_wide_cur].key
                                        : 0;
    *width = g_gl_wide.s_wide_width;
}

int gl_wide_target_current() {
    return g_gl_wide.s_wide_cur >= 0 ? 1 : 0;
}

namespace {

void delete_surface(WideSurface& w) {
    g_gl_api.p_glDeleteFramebuffers(1, &w.fbo);
    g_gl_api.p_glDeleteRenderbuffers(1, &w.rb);
    g_gl_api.p_glDeleteTextures(1, &w.tex);
    w = WideSurface{};
}

struct Segment {
    int x0 = 0, x1 = 0;
};

// The columns a step carries over: only the two margins when the 4:3 middle is recomposed from
// VRAM anyway, else the whole width.
int step_segments(Segment out[2]) {
    const int w = g_gl_wide.s_wide_width, o = g_gl_wide.s_wide_margin;
    if (o > 0 && w - 2 * o > 0 && centre_is_vram()) {
        out[0] = {0, o};
        out[1] = {w - o, w};
        return 2;
    }
    out[0] = {0, w};
    return 1;
}

void rescale_segments(GLuint src_tex, int src_y, int old, GLuint dst_fbo, int y, int h, int n,
                      const Segment* segs, int nsegs) {
    for (int i = 0; i < nsegs; ++i)
        dyn_rescale_rect(src_tex, segs[i].x0 * old, src_y, old, dst_fbo, segs[i].x0, y,
                         segs[i].x1 - segs[i].x0, h, n);
}

// Rescales rows y0..y1 of a surface within its own allocation, a band of rows at a time through
// the scratch. Shrinking works from the first row and growing from the last, so every band is read
// before a rescaled band covers it. When the scratch cannot hold a band the picture stays as it
// was.
void rescale_in_place(const WideSurface& w, int old, int n, int y0, int y1, const Segment* segs,
                      int nsegs) {
    if (!dyn_scratch_grow(g_gl_wide.s_wide_width * old, kBandRows * old)) return;
    const int bands = (y1 - y0 + kBandRows - 1) / kBandRows;
    for (int k = 0; k < bands; ++k) {
        const int b = n < old ? k : bands - 1 - k;
        const int by = y0 + b * kBandRows, bh = std::min(kBandRows, y1 - by);
        gl_blit_rect(w.fbo, g_gl_context.process.s_scratch_fbo, 0, by * old, 0, 0,
                     g_gl_wide.s_wide_width * old, bh * old);
        rescale_segments(g_gl_context.process.s_scratch_tex, 0, old, w.fbo, by, bh, n, segs, nsegs);
    }
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

} // namespace

int gl_wide_rescale_surfaces(int n) {
    gl_wide_queue_flush();
    Segment segs[2];
    const int nsegs = step_segments(segs);
    int made = 0;
    for (int i = 0; i < kWideSlots; ++i) {
        WideSurface& w = g_gl_wide.s_wide[i];
        if (w.fbo == 0 || w.scale == n) continue;
        const int old = w.scale;
        const bool rows = w.y1 > w.y0;
        const int y0 = rows ? w.y0 : 0, y1 = rows ? w.y1 : glr::kVramH;
        WideSurface fresh;
        if (!dyn_failing_wide_alloc() && wide_alloc_surface(fresh, w.key, n)) {
            rescale_segments(w.tex, y0 * old, old, fresh.fbo, y0, y1 - y0, n, segs, nsegs);
            fresh.y0 = w.y0;
            fresh.y1 = w.y1;
            delete_surface(w);
            w = fresh;
            ++made;
        } else if (w.alloc < n) {
            delete_surface(w);
            if (g_gl_wide.s_wide_cur == i) g_gl_wide.s_wide_cur = -1;
        } else {
            rescale_in_place(w, old, n, y0, y1, segs, nsegs);
            w.scale = n;
        }
    }
    // What the step left of each stencil is rebuilt before the mask test next reads it.
    for (int i = 0; i < kWideSlots; ++i)
        wst_add(i, 0, 0, g_gl_wide.s_wide_width, glr::kVramH);
    return made;
}

void gl_wide_note_presented_rows(int key, int y, int h) {
    WideSurface* w = find(key);
    if (w == nullptr) return;
    const int y0 = std::max(y, 0), y1 = std::min(y + h, glr::kVramH);
    if (w->y1 <= w->y0) {
        w->y0 = y0;
        w->y1 = y1;
    } else {
        w->y0 = std::min(w->y0, y0);
        w->y1 = std::max(w->y1, y1);
    }
}

void gl_wide_drop_surfaces() {
    if (g_gl_context.s_ctx != nullptr) gl_wide_queue_flush();
    gl_wide_queue_drop();
    for (WideSurface& w : g_gl_wide.s_wide) {
        if (w.fbo != 0 && g_gl_context.s_ctx != nullptr) delete_surface(w);
        w = WideSurface{};
    }
    g_gl_wide.s_wide_cur = -1;
}

void glb_wide_configure(int width, int margin) {
    sw_wide_configure(width, margin);
    const CpuMsScope timed(g_gl_diag.s_cw.wide_ms, g_gl_wide.s_wide_timing_depth);
    ++g_gl_diag.s_cw.wide_cfgs;
    const int w = std::max(width, 0);
    // Pending batches were made under the old geometry.
    if ((w != g_gl_wide.s_wide_width || margin != g_gl_wide.s_wide_margin) &&
        g_gl_context.s_raster_ok)
        flush_batches(kSiteWideConfigure);
    if (w != g_gl_wide.s_wide_width) gl_wide_drop_surfaces();
    g_gl_wide.s_wide_width = w;
    g_gl_wide.s_wide_margin = margin;
}

void glb_wide_set_view(int on, int shift, int pad_left, int pad_right) {
    const View v = on != 0 ? View{1, shift, pad_left, pad_right} : View{};
    // Pending batches were made under the old view.
    if (v != g_gl_wide.s_view && g_gl_context.s_raster_ok) flush_batches(kSiteWideView);
    g_gl_wide.s_view = v;
    sw_wide_set_view(on, shift, pad_left, pad_right);
}

void glb_wide_set_target(int fb_x) {
    sw_wide_set_target(fb_x);
    if (!g_gl_context.s_raster_ok) return;
    const CpuMsScope timed(g_gl_diag.s_cw.wide_ms, g_gl_wide.s_wide_timing_depth);
    ++g_gl_diag.s_cw.wide_sets;
    flush_batches(kSiteWideTarget);
    g_gl_wide.s_wide_cur = -1;
    if (WideSurface* w = wide_fbo_for(fb_x))
        g_gl_wide.s_wide_cur = static_cast<int>(w - g_gl_wide.s_wide);
}

void glb_wide_disable_target() {
    sw_wide_disable_target();
    if (g_gl_context.s_raster_ok) flush_batches(kSiteWideDisable);
    g_gl_wide.s_wide_cur = -1;
}

// Clears make the display's surface when it has none yet, as its first target would.
void glb_wide_clear(int fb_x, int y, int h, uint16_t colour) {
    sw_wide_clear(fb_x, y, h, colour);
    if (!g_gl_context.s_raster_ok || h <= 0 || ablate_is(kAblateNoWide)) return;
    if (const WideSurface* w = wide_fbo_for(fb_x))
        clear_wide(*w, 0, g_gl_wide.s_wide_width, y, h, colour);
}

void glb_wide_clear_margins(int fb_x, int y, int h, uint16_t colour, int flags) {
    sw_wide_clear_margins(fb_x, y, h, colour, flags);
    if (!g_gl_context.s_raster_ok || h <= 0 || g_gl_wide.s_wide_margin <= 0 ||
        2 * g_gl_wide.s_wide_margin >= g_gl_wide.s_wide_width || ablate_is(kAblateNoWide))
        return;
    const WideSurface* w = wide_fbo_for(fb_x);
    if (w == nullptr) return;
    if (flags & kMarginLeft) clear_wide(*w, 0, g_gl_wide.s_wide_margin, y, h, colour);
    if (flags & kMarginRight)
        clear_wide(*w, g_gl_wide.s_wide_width - g_gl_wide.s_wide_margin, g_gl_wide.s_wide_width, y,
                   h, colour);
}

int glb_render_wide_display(uint32_t* out, int stride_bytes, int fb_x, int y, int h) {
    if (!g_gl_context.s_raster_ok) return sw_render_wide_display(out, stride_bytes, fb_x, y, h);
    const WideSurface* w = find(fb_x);
    if (w == nullptr || out == nullptr || stride_bytes % 4 != 0 || y < 0 || h <= 0 ||
        y + h > glr::kVramH || stride_bytes / 4 < g_gl_wide.s_wide_width * w->scale)
        return 0;
    const int n = read_wide(*w, out, stride_bytes / 4, y, h);
    for (int r = 0; r < h * w->scale; ++r)
        for (int c = 0; c < g_gl_wide.s_wide_width * w->scale; ++c)
            out[static_cast<size_t>(r) * (stride_bytes / 4) + c] |= 0xFF000000u;
    return n;
}

int glb_wide_dump_full(uint32_t* out, int capacity, int* out_w, int* out_h, int fb_x) {
    if (!g_gl_context.s_raster_ok) return sw_wide_dump_full(out, capacity, out_w, out_h, fb_x);
    const WideSurface* w = find(fb_x);
    if (w == nullptr) return 0;
    const int pw = g_gl_wide.s_wide_width * w->scale, ph = glr::kVramH * w->scale;
    if (out_w) *out_w = pw;
    if (out_h) *out_h = ph;
    if (out == nullptr || capacity < pw * ph) return 0;
    return read_wide(*w, out, pw, 0, glr::kVramH);
}

void glb_wide_feedback_rect(int fb_x, int sx, int sy, int dx, int dy, int w, int h, int r, int g,
                            int b, int raw, int mode) {
    sw_wide_feedback_rect(fb_x, sx, sy, dx, dy, w, h, r, g, b, raw, mode);
    if (w < 1 || h < 1 || !g_gl_context.s_raster_ok || g_gl_wide.s_wide_cur < 0 ||
        g_gl_wide.s_wide_width < 1 || ablate_is(kAblateNoWide))
        return;
    flush_batches(kSiteWideFeedback);
    const WideSurface* src = find(fb_x);
    if (src == nullptr || src == &g_gl_wide.s_wide[g_gl_wide.s_wide_cur] ||
        g_gl_context.process.s_feedback.prog == 0)
        return;
    const WideSurface& dst = g_gl_wide.s_wide[g_gl_wide.s_wide_cur];
    const int dst_x = dx + g_gl_wide.s_view.shift + g_gl_wide.s_wide_margin - dst.key;
    const int src_x = sx - fb_x + g_gl_wide.s_wide_margin + g_gl_wide.s_view.shift;
    bind_mirror(mirror_now(0));
    // Every copied pixel carries the mask bit, so its stencil bit is set like a flagged texel's.
    stencil_for_mask_bit(1);
    blend_for_class(mode);
    g_gl_api.p_glUseProgram(g_gl_context.process.s_feedback.prog);
    g_gl_api.p_glUniform4f(g_gl_context.process.s_feedback.u_rect, static_cast<float>(dst_x),
                           static_cast<float>(dy), static_cast<float>(dst_x + w),
                           static_cast<float>(dy + h));
    g_gl_api.p_glUniform2f(g_gl_context.process.s_feedback.u_size,
                           static_cast<float>(g_gl_wide.s_wide_width),
                           static_cast<float>(glr::kVramH));
    g_gl_api.p_glUniform1f(g_gl_context.process.s_feedback.u_dst_scale,
                           static_cast<float>(dst.scale));
    g_gl_api.p_glUniform2f(g_gl_context.process.s_feedback.u_src_delta,
                           static_cast<float>(src_x - dst_x), static_cast<float>(sy - dy));
    g_gl_api.p_glUniform1f(g_gl_context.process.s_feedback.u_src_scale,
                           static_cast<float>(src->scale));
    g_gl_api.p_glUniform3f(g_gl_context.process.s_feedback.u_mod, static_cast<float>(r),
                           static_cast<float>(g), static_cast<float>(b));
    g_gl_api.p_glUniform1i(g_gl_context.process.s_feedback.u_raw, raw != 0 ? 1 : 0);
    g_gl_api.p_glUniform1i(g_gl_context.process.s_feedback.u_accurate,
                           g_gl_backend.s_accurate_blend);
    g_gl_api.p_glUniform1i(g_gl_context.process.s_feedback.u_src, 0);
    g_gl_api.p_glActiveTexture(GL_TEXTURE0);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, src->tex);
    g_gl_api.p_glBindVertexArray(g_gl_context.process.s_empty_vao);
    g_gl_api.p_glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, 0);
    gl_draw_end();
    wst_add(g_gl_wide.s_wide_cur, dst_x, dy, dst_x + w, dy + h);
}

// ---- Frame generation's use of the surfaces ----

GlWideState gl_wide_state_now() {
    const int base = g_gl_wide.s_wide_cur >= 0 ? g_gl_wide.s_wide[g_gl_wide.s_wide_cur].key
                                               : swr::g_sw.g_wide_cur_base;
    return {g_gl_wide.s_wide_cur,      base,
            g_gl_wide.s_view.on,       g_gl_wide.s_view.shift,
            g_gl_wide.s_view.pad_left, g_gl_wide.s_view.pad_right};
}

void gl_wide_state_apply(const GlWideState& state) {
    const View v = state.view_on != 0
                       ? View{1, state.view_shift, state.view_pad_left, state.view_pad_right}
                       : View{};
    const int slot =
        state.slot >= 0 && state.slot < kWideSlots && g_gl_wide.s_wide[state.slot].fbo != 0
            ? state.slot
            : -1;
    if ((v != g_gl_wide.s_view || slot != g_gl_wide.s_wide_cur) && g_gl_context.s_raster_ok)
        flush_batches(kSiteWideTarget);
    g_gl_wide.s_view = v;
    g_gl_wide.s_wide_cur = slot;
    swr::g_sw.g_wide_cur_base = state.base;
}

int gl_wide_slot_of(int key) {
    const WideSurface* w = find(key);
    return w != nullptr ? static_cast<int>(w - g_gl_wide.s_wide) : -1;
}

bool gl_wide_alloc_detached(int s, GLuint* tex, GLuint* rb, GLuint* fbo) {
    WideSurface w;
    if (g_gl_wide.s_wide_width <= 0 || !wide_alloc_surface(w, -1, s)) return false;
    *tex = w.tex;
    *rb = w.rb;
    *fbo = w.fbo;
    return true;
}

void gl_wide_slot_exchange(int slot, GLuint* tex, GLuint* fbo, GLuint* rb, int* scale) {
    if (slot < 0 || slot >= kWideSlots) return;
    WideSurface& w = g_gl_wide.s_wide[slot];
    std::swap(w.tex, *tex);
    std::swap(w.fbo, *fbo);
    std::swap(w.rb, *rb);
    std::swap(w.scale, *scale);
}
