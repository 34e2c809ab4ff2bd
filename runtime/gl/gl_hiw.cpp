// The high-resolution window: tiles of displayed VRAM columns at the output scale while VRAM
// itself stays at 1x, the queue of batches replayed into them, and their upkeep when fills,
// copies and uploads change VRAM underneath.
#include "gl/gl_hiw.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "gl/gl_frame_fence.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gl/gl_wide.h"

// One queued batch: how it was drawn, the mask-check flag and drawing area it was drawn under,
// and where its vertices lie in the pool.
struct GlHiwRecord::HiwEntry {
    // While queued, its vertices pointer is null; replay_into points a copy at the pool.
    GlBatch batch;
    int area[4] = {0, 0, 0, 0}; // x1, y1, x2, y2 inclusive
    // Counted in floats, not bytes. An index stays right when the pool reallocates, where a
    // pointer would not.
    size_t offset = 0;
};

// Tile pointers handed out point into this record's array, so they hold only until alloc_tile or
// hiw_reset rearranges it.
GlHiwRecord g_gl_hiw;

namespace {

// Tile edges are rounded outwards to multiples of this many VRAM columns, so that slightly
// different spans can share a tile.
constexpr int kTileAlign = 64;
constexpr uint64_t kBytesPerPixel = 8; // colour plus depth-stencil
constexpr unsigned kMiBShift = 20;
// First reservations for the queue and its vertex pool, not limits: both vectors may grow past
// them.
constexpr size_t kQueueEntries = 256;
constexpr size_t kQueueFloats = 65536;
constexpr float kGridShift = 1.0f / 64.0f;

using HiwEntry = GlHiwRecord::HiwEntry;

// Memory of a tile over columns [x0, x1) and the full VRAM height. The scale counts twice, once
// per axis: 64 columns by 512 rows at 4x take 64 * 512 * 8 * 16 bytes, which is 4 MiB.
uint64_t tile_bytes(int x0, int x1) {
    const uint64_t s = static_cast<uint64_t>(std::max(g_gl_context.s_out_scale, 1));
    return static_cast<uint64_t>(x1 - x0) * glr::kVramH * kBytesPerPixel * s * s;
}

// The placement uniforms of both drawing programs.
void set_placement(float shift, float xoff, float xhalf) {
    // glUniform1f writes to the program in use, so the program is bound first. The lambda below
    // binds nothing itself and relies on gl_tex_programs_each having made each program current.
    g_gl_api.p_glUseProgram(g_gl_context.process.s_geo.prog);
    g_gl_api.p_glUniform1f(g_gl_context.process.s_geo.u_shift, shift);
    g_gl_api.p_glUniform1f(g_gl_context.process.s_geo.u_xoff, xoff);
    g_gl_api.p_glUniform1f(g_gl_context.process.s_geo.u_xhalf, xhalf);
    gl_tex_programs_each([&](const glr::TexProgram& t) {
        g_gl_api.p_glUniform1f(t.u_shift, shift);
        g_gl_api.p_glUniform1f(t.u_xoff, xoff);
        g_gl_api.p_glUniform1f(t.u_xhalf, xhalf);
    });
    g_gl_api.p_glUseProgram(0);
}

// Makes the tile the draw target with a viewport over all of it. The scissor test is switched on
// but its box is left to the caller, who must set it before drawing or clearing.
void tile_begin(const HiwTile& t) {
    const int s = g_gl_context.s_out_scale;
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    g_gl_api.p_glViewport(0, 0, (t.x1 - t.x0) * s, glr::kVramH * s);
    g_gl_api.p_glEnable(GL_SCISSOR_TEST);
}

// Both ranges are half-open, so tiles that merely share an edge, such as [0, 64) and [64, 128), do
// not overlap.
bool overlaps(const HiwTile& t, int x0, int x1) {
    return t.x0 < x1 && t.x1 > x0;
}

// Also fits a tile that was only partly made, since GL ignores the name 0 in these calls. The
// reset keeps the deleted names from being used or deleted again.
void delete_tile(HiwTile& t) {
    g_gl_api.p_glDeleteFramebuffers(1, &t.fbo);
    g_gl_api.p_glDeleteRenderbuffers(1, &t.rb);
    g_gl_api.p_glDeleteTextures(1, &t.tex);
    t = HiwTile{};
}

// Replays the queue into one tile.
void replay_into(const HiwTile& t) {
    const int s = g_gl_context.s_out_scale;
    bool begun = false;
    // Entries are drawn in the order they were queued, so later batches cover earlier ones as they
    // did in VRAM.
    for (const HiwEntry& e : g_gl_hiw.s_hq) {
        // Columns become half-open here (hence the + 1) while rows stay inclusive, which is why
        // only the row count below adds 1. With a tile at x0 = 64, an area of 80..95 and scale 4,
        // the scissor starts at pixel 64 and is 64 wide.
        const int c0 = std::max(e.area[0], t.x0), c1 = std::min(e.area[2] + 1, t.x1);
        const int r0 = std::max(e.area[1], 0), r1 = std::min(e.area[3], glr::kVramH - 1);
        if (c0 >= c1 || r1 < r0) continue;
        // Framebuffer and placement are set at the first entry that meets the tile, so a tile none
        // of them touches costs no state changes.
        if (!begun) {
            tile_begin(t);
            set_placement(hiw_shift(), static_cast<float>(-t.x0),
                          static_cast<float>(t.x1 - t.x0) / 2.0f);
            begun = true;
        }
        g_gl_api.p_glScissor((c0 - t.x0) * s, r0 * s, (c1 - c0) * s, (r1 - r0 + 1) * s);
        // The vertex address is worked out on a copy at replay time, because the pool may have
        // moved since the entry was queued.
        GlBatch b = e.batch;
        b.vertices = g_gl_hiw.s_hq_v.data() + e.offset;
        gl_batch_bind(b);
        gl_batch_passes(b);
    }
}

// A tile for [x0, x1) replacing the tiles in `mask`, filled from the 1x surface and from the
// tiles it overlaps; null when it does not fit or cannot be made.
const HiwTile* alloc_tile(int x0, int x1, unsigned mask) {
    const int s = g_gl_context.s_out_scale;
    // Count and bytes describe the state after the replacement: the new tile plus those not in the
    // mask. The replaced tiles still exist while the new one is filled, because their pixels are
    // copied into it.
    int kept = 0;
    uint64_t bytes = tile_bytes(x0, x1);
    for (int i = 0; i < g_gl_hiw.s_hiw_n; ++i)
        if ((mask & (1u << i)) == 0) {
            ++kept;
            bytes += tile_bytes(g_gl_hiw.s_hiw_t[i].x0, g_gl_hiw.s_hiw_t[i].x1);
        }
    if (kept >= kHiwMaxTiles) return nullptr;
    // A budget of 0 means no limit, and so does a greatest dimension of 0 below.
    if (g_gl_context.s_vram_budget > 0 && bytes > g_gl_context.s_vram_budget) return nullptr;
    const int64_t w = static_cast<int64_t>(x1 - x0) * s, h = static_cast<int64_t>(glr::kVramH) * s;
    if (g_gl_context.s_gl_max_dim > 0 &&
        (w > g_gl_context.s_gl_max_dim || h > g_gl_context.s_gl_max_dim))
        return nullptr;

    // Old errors are drained so that the check below reports this allocation alone.
    while (g_gl_api.p_glGetError() != GL_NO_ERROR) {
    }
    HiwTile t;
    t.x0 = x0;
    t.x1 = x1;
    t.tex = gl_make_texture(GL_RGBA8, static_cast<int>(w), static_cast<int>(h), GL_RGBA,
                            GL_UNSIGNED_BYTE);
    gl_make_depth_stencil_fbo(t.tex, static_cast<int>(w), static_cast<int>(h), &t.rb, &t.fbo);
    const bool ok = g_gl_api.p_glGetError() == GL_NO_ERROR && fbo_complete(t.fbo);
    if (!ok) {
        delete_tile(t);
        if (!g_gl_hiw.s_alloc_refusal_said) {
            g_gl_hiw.s_alloc_refusal_said = true;
            std::printf("fenwarp: GL high-resolution window %lldx%lld failed to allocate; that "
                        "display presents at 1x\n",
                        static_cast<long long>(w), static_cast<long long>(h));
            std::fflush(stdout);
        }
        return nullptr;
    }
    // glClear obeys the scissor test and the stencil write mask, so both are opened first;
    // otherwise part of the new tile would keep undefined contents.
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    g_gl_api.p_glDisable(GL_SCISSOR_TEST);
    g_gl_api.p_glStencilMask(0xFF);
    g_gl_api.p_glClearColor(0, 0, 0, 0);
    g_gl_api.p_glClearStencil(0);
    g_gl_api.p_glClearDepth(1.0);
    g_gl_api.p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // VRAM scaled up, then what the tiles already hold at full detail; the mask stencil
    // follows the pixels.
    dyn_rescale_rect(g_gl_context.process.s_hr_tex, x0, 0, 1, t.fbo, 0, 0, x1 - x0, glr::kVramH, s);
    // Reads kept and replaced tiles alike, so it must run before the deletion below. The source
    // position is in tile pixels, the target in VRAM columns: for a new tile [0, 128) over an old
    // [64, 128), source pixel 0 goes to column 64.
    for (int i = 0; i < g_gl_hiw.s_hiw_n; ++i) {
        const HiwTile& o = g_gl_hiw.s_hiw_t[i];
        const int l = std::max(x0, o.x0), r = std::min(x1, o.x1);
        if (l < r)
            dyn_rescale_rect(o.tex, (l - o.x0) * s, 0, s, t.fbo, l - x0, 0, r - l, glr::kVramH, s);
    }
    gl_draw_end();

    // Kept tiles slide down over the deleted ones; n never passes i, so no unread tile is
    // overwritten. The new tile goes last, and the check on `kept` above guarantees it a slot.
    int n = 0;
    for (int i = 0; i < g_gl_hiw.s_hiw_n; ++i) {
        if (mask & (1u << i))
            delete_tile(g_gl_hiw.s_hiw_t[i]);
        else
            g_gl_hiw.s_hiw_t[n++] = g_gl_hiw.s_hiw_t[i];
    }
    g_gl_hiw.s_hiw_t[n] = t;
    g_gl_hiw.s_hiw_n = n + 1;
    // Slots past the end may still hold copies of tiles that slid down; clearing them leaves each
    // GL name in one slot.
    for (int i = g_gl_hiw.s_hiw_n; i < kHiwMaxTiles; ++i)
        g_gl_hiw.s_hiw_t[i] = HiwTile{};
    ++g_gl_hiw.s_hiw_grows;
    std::printf("fenwarp: GL high-resolution window x=[%d,%d) at %dx: %lldx%lld (%llu MiB; %d "
                "tile%s)\n",
                x0, x1, s, static_cast<long long>(w), static_cast<long long>(h),
                static_cast<unsigned long long>(tile_bytes(x0, x1) >> kMiBShift), g_gl_hiw.s_hiw_n,
                g_gl_hiw.s_hiw_n == 1 ? "" : "s");
    std::fflush(stdout);
    return &g_gl_hiw.s_hiw_t[g_gl_hiw.s_hiw_n - 1];
}

// The tile covering the span and the tiles in `mask`, replacing them.
const HiwTile* alloc_covering(int a0, int a1, unsigned mask) {
    // The span is widened over each tile it replaces, gaps included, so no column held before is
    // lost: [512, 832) with a tile [0, 320) asks for [0, 832).
    for (int i = 0; i < g_gl_hiw.s_hiw_n; ++i)
        if (mask & (1u << i)) {
            a0 = std::min(a0, g_gl_hiw.s_hiw_t[i].x0);
            a1 = std::max(a1, g_gl_hiw.s_hiw_t[i].x1);
        }
    return alloc_tile(a0, a1, mask);
}

} // namespace

float hiw_shift() {
    return 0.5f / static_cast<float>(std::max(g_gl_context.s_out_scale, 1)) - kGridShift;
}

// One tile must hold the whole span; a span split between two neighbours gives null. Tiles may
// overlap, and then the first in the array is returned.
const HiwTile* hiw_tile_holding(int x, int w) {
    for (int i = 0; i < g_gl_hiw.s_hiw_n; ++i)
        if (g_gl_hiw.s_hiw_t[i].x0 <= x && x + w <= g_gl_hiw.s_hiw_t[i].x1)
            return &g_gl_hiw.s_hiw_t[i];
    return nullptr;
}

// Queues a copy of a batch for the tiles instead of drawing it there at once. Batches whose
// drawing area shares no column with a tile are dropped here, which saves copying their vertices.
void hiw_note_batch(const GlBatch& b) {
    if (!g_gl_context.s_hiw || g_gl_hiw.s_hiw_n == 0 || b.n <= 0 ||
        g_gl_draw.s_area_y2 < g_gl_draw.s_area_y1)
        return;
    bool meets = false;
    for (int i = 0; i < g_gl_hiw.s_hiw_n; ++i)
        meets = meets || (g_gl_hiw.s_hiw_t[i].x0 <= g_gl_draw.s_area_x2 &&
                          g_gl_hiw.s_hiw_t[i].x1 > g_gl_draw.s_area_x1);
    if (!meets) return;
    // The drawing area is stored with the batch because it may have changed by the time the queue
    // is replayed. The offset is taken before the vertices are appended, so it marks their start.
    HiwEntry e{b,
               {g_gl_draw.s_area_x1, g_gl_draw.s_area_y1, g_gl_draw.s_area_x2, g_gl_draw.s_area_y2},
               g_gl_hiw.s_hq_v.size()};
    e.batch.vertices = nullptr;
    const size_t floats = static_cast<size_t>(b.n) * (b.textured ? kGlTexStride : kGlFlatStride);
    try {
        // Flushing clears the vectors but keeps their capacity, so these reservations normally
        // happen once.
        if (g_gl_hiw.s_hq.capacity() == 0) g_gl_hiw.s_hq.reserve(kQueueEntries);
        if (g_gl_hiw.s_hq_v.capacity() == 0) g_gl_hiw.s_hq_v.reserve(kQueueFloats);
        g_gl_hiw.s_hq_v.insert(g_gl_hiw.s_hq_v.end(), b.vertices, b.vertices + floats);
        g_gl_hiw.s_hq.push_back(e);
    } catch (const std::bad_alloc&) {
        // What is queued is drawn; this batch stays at 1x in the tiles.
        g_gl_hiw.s_hq_v.resize(e.offset);
        // The pool was cut back to this batch's start first, in case its vertices went in but its
        // entry did not.
        hiw_flush_queue();
    }
}

// Draws the queue into the tiles, one tile after another. Whatever changes or reads tile pixels
// must call this first, or older batches would land on top of newer contents.
void hiw_flush_queue() {
    if (g_gl_hiw.s_hq.empty()) return;
    ++g_gl_hiw.s_hq_flushes;
    if (g_gl_context.s_hiw && g_gl_hiw.s_hiw_n > 0) {
        for (int i = 0; i < g_gl_hiw.s_hiw_n; ++i)
            replay_into(g_gl_hiw.s_hiw_t[i]);
        // The drawing programs are shared with VRAM drawing, so the full-width placement is
        // restored; otherwise the next VRAM batch would be shifted by a tile's origin.
        set_placement(g_gl_context.s_shift_hr, 0.0f, glr::kVramW / 2.0f);
        gl_draw_end();
    }
    // The queue is emptied even when the window is off or has no tiles, so stale batches cannot
    // reach a tile made later.
    g_gl_hiw.s_hq.clear();
    g_gl_hiw.s_hq_v.clear();
}

// Blocks until GL has carried out the commands issued so far. gl_fence_wait flushes them and
// deletes the fence; when no fence can be made, there is no wait.
void hiw_read_back_fence() {
    if (!g_gl_context.s_hiw || g_gl_hiw.s_hiw_n == 0) return;
    if (GLsync f = g_gl_api.p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)) gl_fence_wait(f);
}

const HiwTile* hiw_ensure(int x0, int x1) {
    if (!g_gl_context.s_hiw || !g_gl_context.s_raster_ok) return nullptr;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, glr::kVramW);
    if (x0 >= x1) return nullptr;
    // Queued batches must reach the present tiles before alloc_tile copies their pixels and
    // deletes them.
    hiw_flush_queue();
    if (const HiwTile* t = hiw_tile_holding(x0, x1 - x0)) return t;
    // Rounds outwards to the tile grid: [100, 420) becomes [64, 448). The right edge is capped at
    // the VRAM width.
    const int a0 = x0 / kTileAlign * kTileAlign;
    const int a1 = std::min((x1 + kTileAlign - 1) / kTileAlign * kTileAlign, glr::kVramW);
    // One bit per tile: three tiles give 7, and none gives 0.
    const unsigned all = (1u << g_gl_hiw.s_hiw_n) - 1;
    unsigned touching = 0;
    for (int i = 0; i < g_gl_hiw.s_hiw_n; ++i)
        if (overlaps(g_gl_hiw.s_hiw_t[i], a0, a1)) touching |= 1u << i;
    // Attempts run from the fewest tiles to the most: one tile for everything, then a merge with
    // just the tiles the span touches, then a new tile beside all the others. A merge with
    // `touching` equal to `all` would repeat the first attempt and is skipped.
    if (const HiwTile* t = alloc_covering(a0, a1, all)) return t;
    if (touching != 0 && touching != all)
        if (const HiwTile* t = alloc_covering(a0, a1, touching)) return t;
    // Replaces nothing, so the new tile may overlap old ones. Without any tiles the first attempt
    // was already this one.
    if (g_gl_hiw.s_hiw_n > 0)
        if (const HiwTile* t = alloc_tile(a0, a1, 0)) return t;
    // Said once, until hiw_reset clears the flag.
    if (!g_gl_hiw.s_fit_refusal_said) {
        g_gl_hiw.s_fit_refusal_said = true;
        std::printf("fenwarp: GL high-resolution window [%d,%d) at %dx does not fit beside %d "
                    "tile%s (GPU limit %d, %llu MiB budget); that display presents at 1x\n",
                    a0, a1, g_gl_context.s_out_scale, g_gl_hiw.s_hiw_n,
                    g_gl_hiw.s_hiw_n == 1 ? "" : "s", g_gl_context.s_gl_max_dim,
                    static_cast<unsigned long long>(g_gl_context.s_vram_budget >> kMiBShift));
        std::fflush(stdout);
    }
    return nullptr;
}

void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b, int mask_bit) {
    if (!g_gl_context.s_hiw || g_gl_hiw.s_hiw_n == 0 || w <= 0 || h <= 0) return;
    // Batches queued before the fill belong underneath it, so they are drawn first.
    hiw_flush_queue();
    const int s = g_gl_context.s_out_scale;
    for (int i = 0; i < g_gl_hiw.s_hiw_n; ++i) {
        const HiwTile& t = g_gl_hiw.s_hiw_t[i];
        // The rectangle is clipped to the tile and not wrapped at the VRAM edge.
        const int l = std::max(x, t.x0), rr = std::min(x + w, t.x1);
        if (l >= rr) continue;
        tile_begin(t);
        g_gl_api.p_glScissor((l - t.x0) * s, y * s, (rr - l) * s, h * s);
        g_gl_api.p_glStencilMask(0xFF);
        // The mask bit is kept twice, in alpha and in the stencil, and both must be written alike.
        // Depth is left alone.
        g_gl_api.p_glClearColor(r, g, b, mask_bit ? 1.0f : 0.0f);
        g_gl_api.p_glClearStencil(mask_bit ? 1 : 0);
        g_gl_api.p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    g_gl_api.p_glClearStencil(0);
    gl_draw_end();
}

// Takes inclusive corners and overwrites the tiles with the scaled 1x surface, so their finer
// detail there is lost. The surface must already hold the new pixels.
void hiw_refresh_rect(int x0, int y0, int x1, int y1) {
    if (!g_gl_context.s_hiw || g_gl_hiw.s_hiw_n == 0 || x1 < x0 || y1 < y0) return;
    hiw_flush_queue();
    const int s = g_gl_context.s_out_scale;
    for (int i = 0; i < g_gl_hiw.s_hiw_n; ++i) {
        const HiwTile& t = g_gl_hiw.s_hiw_t[i];
        const int l = std::max(x0, t.x0), r = std::min(x1 + 1, t.x1);
        if (l < r)
            dyn_rescale_rect(g_gl_context.process.s_hr_tex, l, y0, 1, t.fbo, l - t.x0, y0, r - l,
                             y1 - y0 + 1, s);
    }
    gl_draw_end();
}

// Grows the copy scratch to hold w x h pixels; false when it cannot.
bool copy_scratch(int w, int h) {
    if (w <= g_gl_hiw.s_copy_w && h <= g_gl_hiw.s_copy_h) return true;
    if (g_gl_context.s_gl_max_dim > 0 && std::max(w, h) > g_gl_context.s_gl_max_dim) return false;
    // Each side grows separately and never shrinks: 640x256 followed by 320x512 gives 640x512.
    // Earlier contents are not carried over.
    const int nw = std::max(w, g_gl_hiw.s_copy_w), nh = std::max(h, g_gl_hiw.s_copy_h);
    while (g_gl_api.p_glGetError() != GL_NO_ERROR) {
    }
    const GLuint tex = gl_make_texture(GL_RGBA8, nw, nh, GL_RGBA, GL_UNSIGNED_BYTE);
    GLuint fbo = 0;
    g_gl_api.p_glGenFramebuffers(1, &fbo);
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    g_gl_api.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    if (g_gl_api.p_glGetError() != GL_NO_ERROR || !fbo_complete(fbo)) {
        g_gl_api.p_glDeleteFramebuffers(1, &fbo);
        g_gl_api.p_glDeleteTextures(1, &tex);
        return false;
    }
    // The old scratch is deleted once its successor is complete, so a failure above leaves it
    // usable at its old size.
    g_gl_api.p_glDeleteFramebuffers(1, &g_gl_hiw.s_copy_fbo);
    g_gl_api.p_glDeleteTextures(1, &g_gl_hiw.s_copy_tex);
    g_gl_hiw.s_copy_tex = tex;
    g_gl_hiw.s_copy_fbo = fbo;
    g_gl_hiw.s_copy_w = nw;
    g_gl_hiw.s_copy_h = nh;
    return true;
}

namespace {

// Room for 0, the length, two wrap cuts and two edges per tile, the most that copy_pieces asks
// for.
constexpr int kMaxCuts = 4 + 2 * kHiwMaxTiles;

// Sorted distinct cut positions strictly inside (0, length), with 0 and length at the ends.
int cuts_of(const int* wanted, int n, int length, int out[kMaxCuts]) {
    // Returns the number of positions, one more than the number of pieces. Wanted cuts {100, 0,
    // 300, 100} with length 256 give 0, 100, 256, so 3.
    int k = 0;
    out[k++] = 0;
    for (int i = 0; i < n; ++i)
        if (wanted[i] > 0 && wanted[i] < length) out[k++] = wanted[i];
    out[k++] = length;
    std::sort(out, out + k);
    return static_cast<int>(std::unique(out, out + k) - out);
}

// A copy's columns cut where its source or destination wraps and where its source enters or
// leaves a tile; its rows cut where either wraps. Every piece then reads one run of VRAM held by
// one tile (or by none) and writes one run.
struct CopyPieces {
    int cols[kMaxCuts], rows[kMaxCuts];
    int ncols = 0, nrows = 0;
};

// Expects origins already reduced into VRAM. Cuts are offsets from the copy's start, not VRAM
// columns.
CopyPieces copy_pieces(int sx, int sy, int dx, int dy, int w, int h) {
    int col_cuts[2 + 2 * kHiwMaxTiles];
    int n = 0;
    col_cuts[n++] = glr::kVramW - sx;
    col_cuts[n++] = glr::kVramW - dx;
    for (int i = 0; i < g_gl_hiw.s_hiw_n; ++i) {
        // The mask turns a tile edge into an offset that allows for wrapping: with a width of
        // 1024, sx = 1000 and an edge at 64 give 88, and column 1088 wraps to 64.
        col_cuts[n++] = (g_gl_hiw.s_hiw_t[i].x0 - sx) & (glr::kVramW - 1);
        col_cuts[n++] = (g_gl_hiw.s_hiw_t[i].x1 - sx) & (glr::kVramW - 1);
    }
    const int row_cuts[2] = {glr::kVramH - sy, glr::kVramH - dy};
    CopyPieces p;
    p.ncols = cuts_of(col_cuts, n, w, p.cols);
    p.nrows = cuts_of(row_cuts, 2, h, p.rows);
    return p;
}

} // namespace

// The 1x surface must already hold the result of the copy, since pieces without detail are
// refreshed from it.
void hiw_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (!g_gl_context.s_hiw || g_gl_hiw.s_hiw_n == 0 || w <= 0 || h <= 0) return;
    hiw_flush_queue();
    const int s = g_gl_context.s_out_scale;
    sx &= glr::kVramW - 1;
    dx &= glr::kVramW - 1;
    sy &= glr::kVramH - 1;
    dy &= glr::kVramH - 1;
    // The detail of the tiles travels with the copy unless the mask test or the forced mask bit
    // must decide pixel by pixel; pieces whose source no tile holds take the 1x result.
    const bool detailed =
        !g_gl_draw.s_mask_check && !g_gl_draw.s_mask_set && copy_scratch(w * s, h * s);
    const CopyPieces p = copy_pieces(sx, sy, dx, dy, w, h);
    // Every source piece is gathered into the scratch before any tile is written, so that a copy
    // overlapping itself reads what was there.
    for (int c = 0; detailed && c + 1 < p.ncols; ++c) {
        const int i0 = p.cols[c], n = p.cols[c + 1] - i0;
        const int col = (sx + i0) & (glr::kVramW - 1);
        const HiwTile* src = hiw_tile_holding(col, n);
        for (int r = 0; src != nullptr && r + 1 < p.nrows; ++r) {
            const int j0 = p.rows[r], m = p.rows[r + 1] - j0;
            const int row = (sy + j0) & (glr::kVramH - 1);
            // The scratch is laid out in the copy's own coordinates at output scale, so the second
            // pass finds a piece by its offset alone.
            gl_blit_rect(src->fbo, g_gl_hiw.s_copy_fbo, (col - src->x0) * s, row * s, i0 * s,
                         j0 * s, n * s, m * s);
        }
    }
    for (int c = 0; c + 1 < p.ncols; ++c) {
        const int i0 = p.cols[c], n = p.cols[c + 1] - i0;
        // The same test as in the gathering pass, and the tiles do not change in between, so a
        // piece is read from the scratch only if it was written there.
        const bool held = detailed && hiw_tile_holding((sx + i0) & (glr::kVramW - 1), n) != nullptr;
        const int col = (dx + i0) & (glr::kVramW - 1);
        for (int r = 0; r + 1 < p.nrows; ++r) {
            const int j0 = p.rows[r], m = p.rows[r + 1] - j0;
            const int row = (dy + j0) & (glr::kVramH - 1);
            if (!held) {
                hiw_refresh_rect(col, row, col + n - 1, row + m - 1);
                continue;
            }
            // Pieces are cut at source tile edges, not at destination ones, so one may cover
            // several tiles or part of one. With i0 = 32, col = 100, a tile at 128 and scale 4,
            // reading starts at scratch pixel (32 + 128 - 100) * 4 = 240.
            for (int i = 0; i < g_gl_hiw.s_hiw_n; ++i) {
                const HiwTile& t = g_gl_hiw.s_hiw_t[i];
                const int l = std::max(col, t.x0), rr = std::min(col + n, t.x1);
                if (l < rr)
                    dyn_rescale_rect(g_gl_hiw.s_copy_tex, (i0 + l - col) * s, j0 * s, s, t.fbo,
                                     l - t.x0, row, rr - l, m, s);
            }
        }
    }
    gl_draw_end();
}

// Drops the queue undrawn. Without a context the GL names are forgotten rather than deleted. The
// counts of grows and flushes are kept.
void hiw_reset() {
    g_gl_hiw.s_hq.clear();
    g_gl_hiw.s_hq_v.clear();
    if (g_gl_context.s_ctx != nullptr) {
        for (int i = 0; i < g_gl_hiw.s_hiw_n; ++i)
            delete_tile(g_gl_hiw.s_hiw_t[i]);
        g_gl_api.p_glDeleteFramebuffers(1, &g_gl_hiw.s_copy_fbo);
        g_gl_api.p_glDeleteTextures(1, &g_gl_hiw.s_copy_tex);
    }
    g_gl_hiw.s_copy_tex = g_gl_hiw.s_copy_fbo = 0;
    g_gl_hiw.s_copy_w = g_gl_hiw.s_copy_h = 0;
    std::fill(std::begin(g_gl_hiw.s_hiw_t), std::end(g_gl_hiw.s_hiw_t), HiwTile{});
    g_gl_hiw.s_hiw_n = 0;
    g_gl_hiw.s_hiw_last_x0 = g_gl_hiw.s_hiw_last_x1 = 0;
    g_gl_hiw.s_fit_refusal_said = g_gl_hiw.s_alloc_refusal_said = false;
}

// Leaves `out` untouched when there are no tiles. Position and size describe one tile, the one
// holding the last span or else the first, while the memory figure sums all tiles and is rounded
// down to whole MiB.
void hiw_scale_info(GlScaleInfo* out) {
    if (g_gl_hiw.s_hiw_n == 0) return;
    const HiwTile* shown =
        hiw_tile_holding(g_gl_hiw.s_hiw_last_x0, g_gl_hiw.s_hiw_last_x1 - g_gl_hiw.s_hiw_last_x0);
    if (shown == nullptr) shown = &g_gl_hiw.s_hiw_t[0];
    const int m = std::max(g_gl_context.s_out_scale, 1);
    out->hires_window_x = shown->x0;
    out->hires_window_w = shown->x1 - shown->x0;
    out->hires_fbo_w = out->hires_window_w * m;
    out->hires_fbo_h = glr::kVramH * m;
    out->hires_window_grows = static_cast<int32_t>(g_gl_hiw.s_hiw_grows);
    out->hires_window_tiles = g_gl_hiw.s_hiw_n;
    uint64_t bytes = 0;
    for (int i = 0; i < g_gl_hiw.s_hiw_n; ++i)
        bytes += tile_bytes(g_gl_hiw.s_hiw_t[i].x0, g_gl_hiw.s_hiw_t[i].x1);
    out->hires_window_mib = static_cast<int32_t>(bytes >> kMiBShift);
}
