// Frame generation's engine without a renderer: the plan of generated frames per real frame and
// its pacing records, the triangle records of one real frame, the camera fit between two real
// frames and the placement of a frame's vertices at an in-between moment. Nothing here touches
// OpenGL, SDL or a clock: the renderer hands in what it measured and draws what comes out.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// ---- Allocation ----

// Every buffer of this library grows and is freed through this function (realloc's contract);
// tests swap it to make an allocation fail.
using FgReallocFn = void* (*)(void* old, size_t bytes);
extern FgReallocFn fg_realloc;
void fg_free(void* p);

// ---- Plan arithmetic (pure; seconds and Hz as doubles, nanoseconds as u64) ----

int32_t fg_slots(double interval, double rate);
double fg_plan_hz(double interval, double rate);
int32_t fg_plan(double interval, double plan_hz, double reserved, double cost,
                double budget_fraction, int32_t ceiling);
double fg_step_s(double interval, double rate, int32_t n);
uint64_t fg_next_due(uint64_t due, uint64_t now, uint64_t step);
double fg_clock_phase(uint64_t elapsed, uint64_t step, uint64_t interval);

// ---- Pacing records ----

// Stops generation for a back-off time after trouble; a trip soon after the last back-off ended
// doubles the next one.
struct FgBreaker {
    double reopen_at;
    double backoff;
    double last_end;
    double base;
    double maximum;
    double window;
    int32_t trips;
    const char* reason;
};
void fg_breaker_init(FgBreaker* b, double base, double maximum, double window);
double fg_breaker_trip(FgBreaker* b, double now, const char* reason);
int fg_breaker_open(const FgBreaker* b, double now);

// Running average cost of one generated frame, with cold samples dropped and probes while the
// average stays over budget.
struct FgCostAverage {
    double average;
    int32_t samples;
    int32_t cold_skipped;
    int32_t probes;
    int32_t cold;
    int32_t remeasure;
    double over_since;
    double probe_started;
    double hold;
    double hold_base;
    double hold_max;
    int32_t clamp;
};
void fg_cost_init(FgCostAverage* c, double hold_base, double hold_max);
void fg_cost_cold(FgCostAverage* c, int32_t k);
void fg_cost_add(FgCostAverage* c, double sample, double budget);
double fg_cost_estimate(FgCostAverage* c, double now, double budget);

// The largest count of generated frames allowed now: drops at a trip, recovers one per step.
struct FgCeiling {
    int32_t current;
    int32_t maximum;
    double last_trip;
    double step;
};
void fg_ceiling_init(FgCeiling* c, int32_t maximum, double step);
void fg_ceiling_trip(FgCeiling* c, int32_t n, double now);
int32_t fg_ceiling_get(FgCeiling* c, double now);

// The main thread's expectation of the next guest frame end.
struct FgPaceNote {
    double expected;
    int32_t started;
};
int fg_pace_note(FgPaceNote* p, double now, double period, double tolerance);

// ---- Planning module state ----

// Written by the main thread, taken by the render thread.
extern std::atomic<int32_t> s_fg_late;
extern std::atomic<const char*> s_fg_hold_reason;
extern std::atomic<uint64_t> s_fg_hold_until;
extern std::atomic<double> s_fg_refresh_hz;
extern std::atomic<double> s_fg_guest_hz;
// Kept by the frame lists: guest frames between the last two real frames.
extern std::atomic<int32_t> s_fg_flip_vb;
extern FgPaceNote s_fg_pace;

// The render thread's plan outputs and records.
extern std::atomic<double> s_fg_fit_s;
extern std::atomic<int32_t> s_fg_last_slots;
extern std::atomic<int32_t> s_fg_last_n;
extern std::atomic<const char*> s_fg_hold_why;
extern int64_t s_fg_bp_seen;
extern uint64_t s_fg_bp_ns_seen;
extern std::atomic<uint64_t> s_fg_last_gen_ns;
extern FgBreaker s_fg_brk;
extern int32_t s_fg_brk_init;
extern FgCostAverage s_fg_cost;
extern int32_t s_fg_cost_init;
extern FgCeiling s_fg_ceil;
extern int32_t s_fg_ceil_init;

// Published for the main thread.
extern std::atomic<double> s_fg_cost_ema_pub;
extern std::atomic<int32_t> s_fg_gen_cost_seq;
extern std::atomic<uint64_t> s_fg_gen_measured;
extern std::atomic<uint64_t> s_fg_gen_cost_ns;
extern std::atomic<double> s_fg_gen_gpu_ms;
extern std::atomic<double> s_fg_gen_cpu_ms;

// Counters for the statistics.
extern std::atomic<uint64_t> s_fg_skipped_plan;
extern std::atomic<uint64_t> s_fg_np_brk;
extern std::atomic<uint64_t> s_fg_np_stale;
extern std::atomic<uint64_t> s_fg_np_held;
extern std::atomic<uint64_t> s_fg_np_room;
extern std::atomic<int32_t> s_fg_trip_late;
extern std::atomic<int32_t> s_fg_trip_bp;
extern std::atomic<int32_t> s_fg_trip_behind;
extern std::atomic<uint64_t> s_fg_ignored_late;
extern std::atomic<uint64_t> s_fg_ignored_bp;

// Reads the pair of measured totals consistently (retries while the render thread writes them).
void fg_gen_cost_totals(uint64_t* measured, uint64_t* cost_ns);

// Hands over the GPU and CPU nanoseconds of the oldest generated frame whose cost query has its
// result, and retires that query; 0 when none is ready. Null while no query is ever in flight.
using FgCostQueryReader = int (*)(uint64_t* gpu_ns, uint64_t* cpu_ns);
extern FgCostQueryReader fg_cost_query_reader;

inline constexpr int32_t FG_METHOD_REPLAY = 0;
inline constexpr int32_t FG_METHOD_REPROJECT = 1;
inline constexpr int32_t FG_NO_PENDING = -1;

// What the planning step reads from the renderer and its command ring at one real frame.
struct FgPlanInput {
    uint64_t now_ns;
    double real_ema;     // s: render-thread cost of one guest frame
    double swap_ema;     // s: one buffer swap
    int64_t bp_events;   // ring back-pressure events so far
    uint64_t bp_wait_ns; // ring back-pressure plus ring-full wait time so far
    int32_t behind;      // more than one frame queued ahead and the last present kept
    int32_t pending_n;   // n of a pending generation interval, FG_NO_PENDING for none
    int32_t method;      // FG_METHOD_REPLAY or FG_METHOD_REPROJECT
    int32_t forced;      // generation forced on
};

// What the first half of the planning step hands to the second.
struct FgPlanGate {
    uint64_t hold_until;
    int32_t stale;
};

// The cost average and the ceiling, initialised at their first use (the cost average's clamp
// follows the method every time).
FgCostAverage* fg_cost_ready(int32_t method);
FgCeiling* fg_ceiling_ready();

// Seconds between two real frames: the guest frames per flip at the guest rate.
double fg_real_interval();
// A render thread found behind while generating: counted, and the ceiling lowered from n.
void fg_trip_behind(int32_t n, uint64_t now_ns);
// Trips the breaker and lowers the ceiling ("guest late", "queue backed up").
void fg_trip(const FgPlanInput* in, const char* reason);
// The planning step of a real frame, in two halves: the first takes the late flag, the hold,
// back-pressure and the behind state, computes the interval's budget and drains the cost
// queries; the second, run only when the frame lists can be used, plans the count. Until the
// second half runs the plan is 0.
FgPlanGate fg_plan_real_frame_begin(const FgPlanInput* in);
int32_t fg_plan_real_frame_finish(const FgPlanInput* in, const FgPlanGate* gate);

// ---- Primitive records ----

// One triangle of one real frame.
struct FgPrim {
    uint32_t command;
    uint32_t identity;
    uint32_t view;
    float area[4];
    uint32_t key[3];
    float sx[3];
    float sy[3];
    float pos[3][3];
    float h[3];
    float depth[3];
};
static_assert(sizeof(FgPrim) == 31 * 4);

// The recorder's note of one drawn triangle, in absolute VRAM coordinates.
struct FgRawPrim {
    uint32_t command;
    uint32_t look;
    uint32_t key[3];
    float sx[3];
    float sy[3];
    float pos[3][3];
    float h[3];
    float depth[3];
    int32_t area[4];
};
static_assert(sizeof(FgRawPrim) == 30 * 4);

struct FgPrimList {
    FgPrim* items;
    uint32_t count;
    uint32_t capacity;
};

inline constexpr uint32_t FG_HASH_SEED = 0x811c9dc5u;

int fg_prims_add(FgPrimList* list, const FgPrim* prim);
void fg_prims_reset(FgPrimList* list);
void fg_prims_free(FgPrimList* list);
uint32_t fg_hash(uint32_t seed, const uint32_t* words, int count);

// Whether the note's drawing area overlaps the displayed rectangle; a note that misses it
// produces no record.
int fg_raw_overlaps(const FgRawPrim* raw, int32_t x, int32_t y, int32_t width, int32_t height);
// The record of a note, relative to the displayed rectangle's origin (x, y).
void fg_prim_form(const FgRawPrim* raw, int32_t x, int32_t y, FgPrim* out);

// ---- Camera fit ----

struct FgCamParams {
    int32_t iterations;
    float inlier_px;
    float min_inlier_ratio;
    uint32_t min_pairs;
    float max_turn;
    float max_move;
    float own_motion;
    int32_t keep_partial;
    uint32_t reproject;
};

struct FgSrcVertex {
    uint32_t key;
    float pos[3];
    float h;
};

// Maps a to R(q)·a + t; q is a unit quaternion (w, x, y, z) with w not negative.
struct FgRigid {
    double q[4];
    double t[3];
};

inline constexpr uint32_t FG_MAX_VIEWS = 4;

struct FgCamView {
    uint32_t key;
    uint32_t points;
    uint32_t pairs;
    uint32_t inliers;
    int32_t ok;
    float area[4];
    FgRigid motion;
    const char* reason;
};

struct FgCamFit {
    int32_t ok;
    uint32_t reproject;
    const char* reason;
    uint32_t views;
    uint32_t prims;
    uint32_t n_camera;
    uint32_t n_moving;
    uint32_t n_follow;
    uint32_t n_none;
    uint32_t clamped;
    uint32_t spread;
    FgCamView view[FG_MAX_VIEWS];
};

enum FgVertexStatus : uint8_t {
    FG_VERTEX_NONE = 0,
    FG_VERTEX_CAMERA = 1,
    FG_VERTEX_MOVING = 2,
    FG_VERTEX_FOLLOW = 3,
};

struct FgVertexState {
    uint8_t status;
    int8_t view;
    uint8_t paired;
    float prev[3];
};
static_assert(sizeof(FgVertexState) == 16);

void fg_cam_defaults(FgCamParams* params);
int fg_cam_fit(const FgPrimList* a, const FgPrimList* b, const FgCamParams* params, FgCamFit* fit,
               FgVertexState* states);
uint32_t gather(const FgPrimList* list, uint32_t view, FgSrcVertex* out);
int src_cmp(const FgSrcVertex* a, const FgSrcVertex* b);
int fit_rigid(const float (*src)[3], const float (*dst)[3], const uint32_t* index, uint32_t count,
              FgRigid* out);
// Rotates v by the unit quaternion q (w, x, y, z).
void fg_quat_rotate(const double q[4], const double v[3], double out[3]);

// ---- Placement ----

// Edge gaps per view: left, top, right, bottom.
using FgEdgeGaps = float[FG_MAX_VIEWS][4];

void fg_cam_place(const FgPrimList* b, FgCamFit* fit, const FgVertexState* states, double f,
                  float* x, float* y, FgEdgeGaps* gaps);
void fg_hud_lerp(const FgPrimList* p, const FgPrimList* q, double f, float* x, float* y,
                 float tolerance);
