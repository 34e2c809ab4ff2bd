// Frame generation's state inside the renderer: the switches the main thread sets while it holds
// the render thread, and the statistics the render thread keeps for the main thread's report.
#pragma once

#include <atomic>
#include <cstdint>

#include "gl/framegen/fg_framegen.h"
#include "gl/gl_loader.h"

// On (1) or off, forced (PSX_FRAME_GEN_FORCE), and the method (1 depth reprojection, 0 geometry
// replay). Written on the main thread only while it holds the render thread.
struct GlFgSettingsRecord {
    int32_t s_fg_on = 0;
    int32_t s_fg_force = 0;
    int32_t s_fg_reproject = 0;
};
extern GlFgSettingsRecord g_gl_fg_settings;

// Counters written by the render thread (single writer), read whole by the report.
extern std::atomic<uint64_t> s_fg_generated;
extern std::atomic<uint64_t> s_fg_real_presents;
extern std::atomic<uint64_t> s_fg_dups;
extern std::atomic<uint64_t> s_fg_flushed;
extern std::atomic<uint64_t> s_fg_rejected;
extern std::atomic<uint64_t> s_fg_skip_unplaced;
extern std::atomic<uint64_t> s_fg_end_ahead;
extern std::atomic<uint64_t> s_fg_end_bp;
extern std::atomic<uint64_t> s_fg_end_phase;
// Source notes received by the executor.
extern std::atomic<uint32_t> s_fg_src_seen;
// Seconds: render-thread CPU and GPU cost of one guest frame, one buffer swap.
extern std::atomic<double> s_fg_real_ema;
extern std::atomic<double> s_fg_real_gpu_ema;
extern std::atomic<double> s_fg_swap_ema;
// Moves a running average (seconds) a tenth of the way to the sample; the first sample is taken as
// it is. Stored by an exchange: the main thread reads the averages.
void fg_average_add(std::atomic<double>& average, double sample);
// Milliseconds of the last camera fit with its trial placement, and the fit itself.
extern std::atomic<double> s_fg_last_match_ms;
extern FgCamFit s_fg_fit;
// Why the last real frame was not planned or its fit rejected: fixed texts or one of two
// formatting buffers used in turn, never null.
extern std::atomic<const char*> s_fg_reject_why;
extern std::atomic<const char*> s_fg_noplan_why;

// Depth reprojection: frames made, failures, frames that used the older depth map, the depth
// scale and vertex count of the last newer depth map, and the milliseconds of its build and of
// the last warp with resolve.
extern std::atomic<uint64_t> s_rp_frames;
extern std::atomic<uint64_t> s_rp_fallback;
extern std::atomic<uint64_t> s_rp_older_frames;
extern std::atomic<float> s_rp_pzs_last;
extern std::atomic<uint32_t> s_rp_zn;
extern std::atomic<double> s_rp_t_z;
extern std::atomic<double> s_rp_t_w;

// ---- Frame lists (render thread) ----

inline constexpr int32_t kFgLists = 4;
inline constexpr int kFgDisplayRects = 4;

// The drawing state a frame list starts from, and that a generated frame restores afterwards:
// blending, masks, texture window, modulation, drawing area and offset, dithering, the native-wide
// target (whether one is current and the base it belongs to) with the view transform, and the
// widescreen composite inputs (flat backdrops drawn wide, local viewport width, full background
// composite).
struct FgRenderState {
    int32_t semi_on, semi_mode;
    int32_t mask_set, mask_check;
    uint32_t tex_window;
    int32_t mod_r, mod_g, mod_b, mod_raw;
    int32_t area[4];
    int32_t off_x, off_y;
    int32_t dither;
    int32_t wide_cur, wide_base;
    int32_t view_on, view_shift, view_pad_left, view_pad_right;
    int32_t flat_bd, vp_w, bg_full;
};
// The renderer's drawing state now.
FgRenderState fg_state_take();
// Makes a saved state current in the renderer (not in the software rasteriser) with native-wide
// surface slot `wide_slot` (-1 none) as the target, and drops the next triangle's side-band
// notes.
void fg_state_apply(const FgRenderState& state, int32_t wide_slot);
// Hands a state to the software rasteriser's setters.
void fg_state_to_software(const FgRenderState& state);

// One real frame's recording: its commands (8-byte header: command number, tag word, payload
// bytes; then the payload padded to 4 bytes) with each command's offset, its triangle records
// with the record of each command (-1 none), and the displayed rectangle it was drawn for.
struct FgFrameList {
    uint8_t* stream;
    uint64_t stream_used;
    uint64_t stream_cap;
    uint32_t* offsets;
    uint32_t count;
    uint32_t offsets_cap;
    FgPrimList prims;
    int32_t* prim_of;
    uint32_t prim_of_cap;
    FgRenderState state;
    int32_t valid;
    int32_t wide;
    int32_t x, y, w, h;
    int32_t wide_w;
    int32_t wide_off;
    int32_t scale;
    int32_t filter;
    int32_t aspect_4_3;
};

struct FgDisplayRect {
    int32_t x, y, w, h;
};

// The recording side of frame generation (gl_fg_capture.cpp, render thread): the list being
// recorded, the last closed one and the one closed before it; the displayed buffers, oldest
// first, and the one the current list draws into (-1 none); the last displayed origin, presents
// since the last flip, and the history's health: broken (acted on at the next present) and
// partial (the list being recorded misses its beginning); 1 when the placement source is the
// older list; the current frame's triangle notes; the fit's vertex states and the trial
// placement's positions; and the notes that belong to the next triangle only.
struct GlFgCaptureRecord {
    static constexpr int kSourceNoteWords = 21;
    struct Notes {
        int precise;
        float pc[6];
        int depth;
        float dz[3];
        int source;
        uint32_t src[kSourceNoteWords];
    };

    FgFrameList s_fg_l[kFgLists] = {};
    int32_t s_fg_cur = 2, s_fg_newer = 1, s_fg_older = 0;
    FgDisplayRect s_fg_buf[kFgDisplayRects] = {};
    int32_t s_fg_nbuf = 0, s_fg_cur_buf = -1;
    int32_t s_fg_have_last = 0, s_fg_last_dx = 0, s_fg_last_dy = 0, s_fg_vblanks = 0;
    int32_t s_fg_broken = 0, s_fg_partial = 0;
    int32_t s_fg_src_older = 0;
    FgRawPrim* s_fg_raw = nullptr;
    uint32_t s_fg_nraw = 0, s_fg_rawcap = 0;
    FgVertexState* s_fg_verts = nullptr;
    uint32_t s_fg_verts_cap = 0;
    float* s_fg_px = nullptr;
    float* s_fg_py = nullptr;
    uint32_t s_fg_pos_cap = 0;
    Notes s_note{};
    // Which of the two rejection-reason buffers the next reason is written into.
    int s_why_next = 0;
};
extern GlFgCaptureRecord g_gl_fg_capture;

// Every list invalid, no display known, the history healthy again and the current list
// restarted.
void fg_lists_reset();
// Closes the list being recorded for display s_fg_cur_buf (which must be 0 or more), rotates
// the lists and restarts the next one.
void fg_rotate();
// The recording rule: every command but the frame boundary passes here while frame generation
// is on, before it runs.
void fg_capture(uint16_t op, uint16_t tag, const uint8_t* payload, uint32_t bytes);
// The present step of present command 31 or 32 (its 80-byte record): 1 when it consumed the
// present, 0 when it hands it back to be shown (or dropped as stale) as without frame generation.
// `behind`: more than one frame queued ahead and the previous present not dropped as stale.
int fg_on_present(uint16_t op, const uint8_t* payload, uint32_t bytes, int behind);

// ---- Generation interval and presentation (render thread) ----

// Frame generation's tick (gl_fg_tick.cpp, the drawing thread): the running interval (pending,
// its older and newer lists (-1 none), frames planned, the next frame's number (from 1), its
// start, the real interval, the tick step and the next tick's time); whether a generated frame
// is drawn or swapped now; the kept real frame (a copy of its present record, and the window
// image it composed, made by the swap while s_fg_capture_real is set, s_fg_real_kept 1 while it
// waits to be shown); the generated-image surface shaped like the internal-resolution surface
// (scale 0: none) and the one shaped like a native-wide surface of width s_fg_w_w; and the timer
// queries of generated frames, a ring of four with the CPU time of each (-1: not probed yet).
struct GlFgTickRecord {
    static constexpr int kQuerySlots = 4;

    int32_t s_fg_pending = 0, s_fg_pa = -1, s_fg_pb = -1, s_fg_n = 0, s_fg_k = 0;
    uint64_t s_fg_t0 = 0, s_fg_flip_ns = 0, s_fg_step_ns = 0, s_fg_due = 0;
    int s_fg_drawing = 0;
    int s_fg_capture_real = 0, s_fg_real_kept = 0;
    GLuint s_fg_real_fbo = 0, s_fg_real_tex = 0;
    int s_fg_real_w = 0, s_fg_real_h = 0;
    uint8_t* s_fg_real_p = nullptr;
    uint32_t s_fg_real_cap = 0;
    GLuint s_fg_hr_fbo = 0, s_fg_hr_tex = 0, s_fg_hr_rb = 0;
    int s_fg_hr_S = 0;
    GLuint s_fg_w_fbo = 0, s_fg_w_tex = 0, s_fg_w_rb = 0;
    int s_fg_w_S = 0, s_fg_w_w = 0;
    uint64_t s_fg_q_cpu[kQuerySlots] = {};
    uint32_t s_fg_qh = 0, s_fg_qt = 0;

    // The queries, made once per context when first wanted, are never deleted.
    struct Process {
        GLuint s_fg_q[kQuerySlots] = {};
        int s_fg_qok = -1;
    } process;
};
extern GlFgTickRecord g_gl_fg_tick;

// The tick of the render-thread ring: draws the interval's next generated frame when due and
// answers the next tick's time (0 none).
uint64_t fg_tick(uint64_t ctx, uint64_t now_ns);
// Ends the running interval and shows the kept real frame if there is one.
void fg_present_real();
// Ends a running interval because the context leaves the render thread.
void fg_interval_cut();
// The present step's last part: keeps the real frame (record and composed image) and starts the
// interval of n generated frames that began at now0; false when the record cannot be kept.
bool fg_start_interval(uint16_t op, const uint8_t* payload, uint32_t bytes, int32_t n,
                       uint64_t now0);
// The swap of a real frame being kept: copies the window into the kept image instead of
// swapping; false when there is no image to keep (the swap then happens).
bool fg_keep_window_image();
// Draws list b again (the placement source; `other` the other list or null) with its triangles
// moved to the placement at fraction f, into the renderer's current target. `wide`: the frame is
// drawn wide, into the native-wide surface of b's display (its targets and clears are replayed).
void fg_replay(const FgFrameList* other, const FgFrameList& b, double f, bool wide);
// The placement's edge gaps per view, set by the last replay.
extern FgEdgeGaps s_fg_margin;
// Grows both placed-position buffers (s_fg_px, s_fg_py) to `need` floats each.
bool fg_positions_grow(uint64_t need);
// 1 when the generation surfaces exist for the current scale (and, with `wide`, for the current
// wide width).
int fg_surfaces_ensure(int wide);
// Frees the generation surfaces and the kept real frame (frame generation switched off).
void fg_release_surfaces();

// Copies a rectangle with nearest filtering and the scissor test off, then unbinds both
// framebuffer bindings: the colour, and with `stencil` the mask-bit stencil too (both
// framebuffers then need the same depth-stencil format).
void fg_blit2(GLuint read, GLuint draw, int sx, int sy, int dx, int dy, int w, int h,
              bool stencil = false);

// ---- Depth reprojection (render thread) ----

// Depth reprojection's state (gl_fg_reproject.cpp, the drawing thread): whether the replay adds
// only independently moving objects over a reprojected picture, and whether such a picture is
// composed; one flag per primitive of the last newer depth map (small moving screen elements);
// the last-scene copies of the two most recent real frames; the two depth maps (RGBA float
// colour: inverse depth, class, view; with a depth-stencil buffer); the programs, their
// uniforms and vertex objects with the debug switches read when they are built; and the
// unplaced-share limit as first read (-1: not read yet).
struct GlFgReprojectRecord {
    static constexpr int kSlots = 2;
    struct DepthMap {
        GLuint fbo, tex, rb;
        int w, h;
        uint64_t key;
    };
    struct ZUniforms {
        GLint size = -1;
    };
    struct WarpUniforms {
        GLint z = -1, zsize = -1, zs = -1, grid = -1, size = -1, ox = -1, view = -1, m = -1,
              dbias = -1, src = -1, srcorg = -1, S = -1, dbg = -1;
    };
    struct ResolveUniforms {
        GLint src = -1, z = -1, prev = -1, has_prev = -1, zsize = -1, org = -1, srcorg = -1, S = -1,
              dbg = -1;
    };

    int s_fg_replay_objects_only = 0;
    int s_fg_reprojected_now = 0;
    uint8_t* s_rp_needle = nullptr;
    uint32_t s_rp_needle_n = 0;
    uint32_t s_rp_needle_cap = 0;
    GLuint s_rp_ls_fbo[kSlots] = {}, s_rp_ls_tex[kSlots] = {};
    int s_rp_ls_w[kSlots] = {}, s_rp_ls_h[kSlots] = {}, s_rp_ls_S[kSlots] = {};
    int s_rp_ls_li[kSlots] = {-1, -1};
    int s_rp_ls_new = 1;
    DepthMap s_rp_z{}, s_rp_z2{};
    GLuint s_rp_zprog = 0, s_rp_wprog = 0, s_rp_rprog = 0;
    GLuint s_rp_vao = 0, s_rp_vbo = 0, s_rp_evao = 0;
    int s_rp_built = 0;
    int s_rp_dbg = 0, s_rp_noprev = 0;
    ZUniforms s_zu;
    WarpUniforms s_wu;
    ResolveUniforms s_ru;

    struct Process {
        double s_max_unplaced = -1.0;
    } process;
};
extern GlFgReprojectRecord g_gl_fg_reproject;
bool rp_is_needle(uint32_t prim);
// 1 when the three programs exist (built at the first call); 0 when they cannot be built, which
// switches the method to geometry replay.
int rp_resources();
// Deletes every object and array of the reprojection; nothing without a context.
void rp_free();
// Keeps a copy of list `list`'s finished picture (after its real frame was presented).
void rp_last_scene_copy(int list);
bool rp_has_last_scene(int list);
// Drops the kept picture of a list that starts recording another frame.
void rp_forget_list(int list);
// The older real frame's depth map; 0 when it cannot be made.
int rp_build_older(const FgFrameList* s, const FgFrameList* o, float xo, int zw, int zh,
                   float largest);
// Draws the generated picture of rectangle (x, y, w, h) at `phase` between o and s into the
// target by moving the real pictures along their depth maps; 0 when it did not (a failure after
// the programs existed is counted).
int fg_reproject(const FgFrameList* s, const FgFrameList* o, double phase, GLuint target, int x,
                 int y, int w, int h, float xo, int sc);
// The largest share of the view area unplaced triangles may cover before a reprojected frame is
// skipped (PSX_FG_MAX_UNPLACED, 0.02 by default).
double fg_max_unplaced();
// The tick's questions: whether reprojection can draw source s of newer list nw (the method,
// s = nw, a usable fit and a kept picture of nw), and whether too much of nw cannot be placed
// (counted as a skipped frame).
bool rp_can_run(const FgFrameList& s, const FgFrameList& nw);
bool rp_too_unplaced(const FgFrameList& nw);
// The replay's objects-only mode over a reprojected picture: begin it for list b at fraction f
// (with the other list's small moving screen elements), then ask for each triangle's positions
// relative to the displayed rectangle; false when the triangle is left out.
void rp_objects_begin(const FgFrameList* other, const FgFrameList& b, double f);
bool rp_object_positions(uint16_t op, const FgFrameList& b, uint32_t prim, float x[3], float y[3]);
