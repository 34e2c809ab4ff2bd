// The high-resolution window of the OpenGL back end: when the full VRAM surface cannot be had at
// the output scale, VRAM stays at 1x and the displayed columns are drawn again at the output
// scale into up to four tiles. Batches drawn at 1x that meet a tile are queued with copies of
// their vertices and replayed into the tiles before anything reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gl/gl_loader.h"

struct GlBatch;
struct GlScaleInfo;

// One tile: VRAM columns [x0, x1) over all 512 rows at the output scale.
struct HiwTile {
    int x0 = 0, x1 = 0;
    GLuint tex = 0, rb = 0, fbo = 0;
};
constexpr int kHiwMaxTiles = 4;

// The window's state (gl_hiw.cpp, the drawing thread): the tiles; tiles made, queue replays, and
// the span of the display last presented in window mode; the queue of batches with the pool of
// their vertices; the copy scratch at the output scale (0 x 0 until a copy needs it); and whether
// each refusal was said (each is said once).
struct GlHiwRecord {
    struct HiwEntry;

    HiwTile s_hiw_t[kHiwMaxTiles];
    int s_hiw_n = 0;
    uint64_t s_hiw_grows = 0, s_hq_flushes = 0;
    int s_hiw_last_x0 = 0, s_hiw_last_x1 = 0;
    std::vector<HiwEntry> s_hq;
    std::vector<float> s_hq_v;
    GLuint s_copy_tex = 0, s_copy_fbo = 0;
    int s_copy_w = 0, s_copy_h = 0;
    bool s_fit_refusal_said = false, s_alloc_refusal_said = false;
};
extern GlHiwRecord g_gl_hiw;

// The sub-pixel shift of drawing at the output scale (the programs' u_shift in the tiles and, in
// window mode, in the native-wide surfaces).
float hiw_shift();
// Queues a drawn batch for the tiles when its drawing area meets one (window mode with tiles).
void hiw_note_batch(const GlBatch& b);
// Draws the queued batches into every tile they meet and empties the queue.
void hiw_flush_queue();
// Right before a read-back into memory while tiles exist: fences the draws before it (the tiles'
// replays, the pack of the raw words) and waits on that fence. The draws and the read are on one
// context, so the read alone should see them, yet llvmpipe, whose rasteriser threads draw behind
// the context's thread, was seen under load to hand back the raw words without the pack just
// drawn and a tile without its last replayed batch; a flush alone did not help. Without tiles
// nothing is waited for.
void hiw_read_back_fence();
// The tile covering columns [x0, x1), made or merged on demand; null when the window is off,
// the range is empty or no tile fits.
const HiwTile* hiw_ensure(int x0, int x1);
// A fill in every tile it meets: colour and mask bit (alpha and stencil).
void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b, int mask_bit);
// Redraws an inclusive native rectangle of every tile it meets from the 1x VRAM surface (after
// an upload or a copy changed it there).
void hiw_refresh_rect(int x0, int y0, int x1, int y1);
// A VRAM copy (already drawn at 1x) in the tiles, wrapping at the edges of VRAM: each piece whose
// source a tile holds lands at full detail, the rest from the 1x result; all of it from the 1x
// result when the mask test or the forced mask bit decides.
void hiw_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
// The tile whose columns hold [x, x + w), or null.
const HiwTile* hiw_tile_holding(int x, int w);
// Deletes the tiles and empties the queue (a new VRAM image, the context's end).
void hiw_reset();
// The window fields of the scale report.
void hiw_scale_info(GlScaleInfo* out);
