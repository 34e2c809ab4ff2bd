// The textured path's side of HD texture replacement: the GL cache of replacement images, the
// per-primitive lookup, the HD texture authority and the replay of the session's tracking notes.
// Only the renderer includes this header.
#pragma once

#include <cstdint>

#include "gl/gl_loader.h"

// What one textured primitive draws from: its HD texture (0 none), the native rectangle the
// image stands for (origin u, v and extent w, h) and the program's HD mode (0 none).
struct GlHdDraw {
    GLuint texture = 0;
    float source[4] = {};
    int mode = 0;
};

struct GlHdDrawRecord {
    // 1 while the HD texture authority is on: the CPU copy is then the faithful VRAM and the
    // textured path asks the session for replacements. A switch on that arrives while a
    // CPU-to-VRAM upload is open on the render thread waits (pending) until the upload closes.
    int s_hd_native_authority = 0, s_hd_authority_pending = 0;
    // 1 while the GPU core streams an upload into VRAM (between its begin and its commit).
    int s_rth_a0_open = 0;
};
extern GlHdDrawRecord g_gl_hd_draw;

// The replacement for a primitive sampling `bounds` (least u, least v, greatest u, greatest v) of
// texture page word `page` with palette (clut_x, clut_y); none outside the authority or while a
// texture bank is selected. May draw the pending batches when an old texture must be evicted.
GlHdDraw gl_hd_draw_lookup(int page, int clut_x, int clut_y, const int32_t bounds[4], int semi);

// Runs one tracking note of the GPU core (kinds of GrHdNote) on the thread that draws.
void gl_hd_note_exec(int kind, int x, int y, int w, int h, int sx, int sy);

// The cache's services: draw the pending batches and delete every cached texture (only the entries
// are forgotten without a context), and the lookup by the image's keys.
void gl_hd_cache_clear();
int gl_hd_cache_find(uint64_t key, uint64_t generation, int* width, int* height);
// Forgets the cache without touching GL (the context is new or gone).
void gl_hd_cache_forget();
// Switches the HD texture authority (see the renderer's VRAM coherence rules).
void gl_hd_set_authority(int on);
