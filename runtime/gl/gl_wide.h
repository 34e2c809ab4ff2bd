// Native-wide surfaces of the OpenGL back end: wider copies of the display buffers, keyed by the
// VRAM x of the buffer they widen, held beside the internal-resolution surface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/gl_loader.h"

void glb_wide_configure(int width, int margin);
void glb_wide_set_view(int on, int shift, int pad_left, int pad_right);
void glb_wide_set_target(int fb_x);
void glb_wide_disable_target();
void glb_wide_clear(int fb_x, int y, int h, uint16_t colour);
void glb_wide_clear_margins(int fb_x, int y, int h, uint16_t colour, int flags);
int glb_render_wide_display(uint32_t* out, int stride_bytes, int fb_x, int y, int h);
int glb_wide_dump_full(uint32_t* out, int capacity, int* out_w, int* out_h, int fb_x);
void glb_wide_feedback_rect(int fb_x, int sx, int sy, int dx, int dy, int w, int h, int r, int g,
                            int b, int raw, int mode);
// The texture, framebuffer and allocation scale of the surface with that key; 0 when none. A
// surface rescaled in place is larger than its picture at the output scale.
int gl_wide_surface(int key, GLuint* tex, GLuint* fbo, int* scale);
// Fills the 4:3 middle of a surface from the internal-resolution VRAM image, when the fast wide
// path leaves the middle to VRAM.
void wide_blit_center(GLuint wide_fbo, int base_x);
// 1 when the fast wide path leaves a surface's 4:3 middle to VRAM (no netplay viewport, no full
// background composite, no view).
bool centre_is_vram();
// The keys of the four surface slots, -1 for a free one.
void gl_wide_keys(int keys[4]);
// The configured wide width (1x pixels, 0 none) and its side margin.
void gl_wide_dims(int* width, int* margin);
// 1 while a native-wide surface is the current target.
int gl_wide_target_current();
// Moves every surface to scale n (a dynamic-resolution step): a new surface takes the old one's
// picture; when none can be made, a surface allocated at n or above is rescaled in place and a
// smaller one is dropped. Returns the surfaces made.
int gl_wide_rescale_surfaces(int n);
// Widens the rows of surface `key` that a present showed; a step carries only those over.
void gl_wide_note_presented_rows(int key, int y, int h);
// Draws rectangle x, y, w, h (native pixels) of dst_fbo at new_scale from src_tex, whose texels
// from src_x, src_y hold it at old_scale; the mask-bit stencil follows the pixels.
void dyn_rescale_rect(GLuint src_tex, int src_x, int src_y, int old_scale, GLuint dst_fbo, int x,
                      int y, int w, int h, int new_scale);
// Sets stencil bit 0 of pixels x, y, w, h of fbo (a surface_w x surface_h surface, clipped to it)
// where its alpha carries the mask bit, and clears it elsewhere, through the copy/stencil scratch
// in pieces of at most 2048 x 2048; nothing when the scratch cannot grow (said once). Stencil bit
// 1 stays.
void rebuild_target_stencil_tiled(GLuint fbo, int surface_w, int surface_h, int x, int y, int w,
                                  int h);
// ---- The mask stencils of the surfaces ----
// Each surface keeps a rectangle where its stencil bit 0 may differ from its alpha (the mask
// bit): the 4:3 middle a present filled from VRAM, what a dynamic-resolution step carried over,
// feedback copies and the mirrors drawn without the mask test.
// Unites a rectangle (native wide pixels, ends excluded, clamped to the surface) into slot's.
void wst_add(int slot, int x0, int y0, int x1, int y1);
// Notes the box of n vertices (stride floats apart, x then y first) that a mirror without the
// mask test draws into the surface of fbo at x offset `offset`, stretched as the program does.
void wst_note_draw(GLuint fbo, const float* vertices, int n, size_t stride, float offset,
                   float xscale, float xcentre, int check);
// Before a draw with the mask test at an output scale above 1: rebuilds the current surface's
// stale stencil from its alpha, unless the fast path leaves its middle to VRAM.
void wide_stencil_ready();
// When the stencils are marked invalid: rebuilds the VRAM surface's (all of it at scale 1, else
// the stale region, and that region in the window's tiles) and every surface's stale stencil
// (only the margins while the fast path leaves the middle to VRAM), and marks them valid.
void rebuild_mask_stencils();
struct GlWideStencilStats {
    uint64_t rebuilds = 0, pixels = 0, margin_rebuilds = 0;
};
void gl_wide_stencil_stats(GlWideStencilStats* out);
// Grows the copy/stencil scratch to hold w x h; false (said once) when it cannot.
bool dyn_scratch_grow(int w, int h);
// The step being applied must fail its native-wide allocations (tests).
bool dyn_failing_wide_alloc();
// Where native x 0 lies in the current surface (the view shift plus the margin, less the
// surface key) and the surface's width; 0 and the configured width without a current surface.
void gl_wide_projection_span(int* offset, int* width);
// Deletes every surface (context loss or a new width).
void gl_wide_drop_surfaces();

// ---- Frame generation's use of the surfaces ----
// The target and view the renderer draws wide with: the current slot (-1 none), the base the last
// target named, and the view transform.
struct GlWideState {
    int slot;
    int base;
    int view_on, view_shift, view_pad_left, view_pad_right;
};
GlWideState gl_wide_state_now();
// Makes a saved target and view current again, without the software rasteriser's setters and
// without making a surface (pending batches are drawn first when either changes).
void gl_wide_state_apply(const GlWideState& state);
// The slot of the surface with that key, -1 when none.
int gl_wide_slot_of(int key);
// A surface of the configured wide width at scale s that belongs to no slot, cleared like a
// slot's; false (nothing left behind) when it cannot be made.
bool gl_wide_alloc_detached(int s, GLuint* tex, GLuint* rb, GLuint* fbo);
// Exchanges a slot's texture, framebuffer, depth-stencil buffer and picture scale with the given
// ones: drawing aimed at the slot goes to the other surface until exchanged back.
void gl_wide_slot_exchange(int slot, GLuint* tex, GLuint* fbo, GLuint* rb, int* scale);
