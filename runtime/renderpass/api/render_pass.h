// The render transaction's interface: extra views of the current frame drawn by re-running guest
// code inside a checkpoint, with the OpenGL side reached through one table of functions. The
// console, the mod runtime, start-up and the host frame call these; the functions are resolved
// where the executable links the render-pass library.
#pragma once

#include "psx_cpu_state.h"
#include "psx_mod_plugin.h"
#include "renderpass/api/render_pass_policy.h"

#include <cstdint>

// Status codes shared by every status query.
enum RenderPassStatus : int {
    kRpReady = 0,
    kRpUnavailable = 1,
    kRpRefused = 2,
    kRpDisabled = 3,
    kRpNotNow = 4,
    kRpFastForward = 5,
    kRpBusy = 6,
};

// The guest side's transaction kinds.
enum RenderTxKind : int {
    kTxLocalView = -2,
    kTxPass = -1,
    kTxStereoEye0 = 0,
    kTxStereoEye1 = 1,
    kTxLocalPairEye0 = 2,
    kTxLocalPairEye1 = 3,
};

// The OpenGL side's kinds, which are also the status types of transaction_status.
enum RenderGlKind : int {
    kGlPass = 0,
    kGlStereoEye = 1,
    kGlLocalView = 2,
    kGlLocalPairEye = 3,
};

// Why the OpenGL side refused its last begin (reason null on success).
struct GlPassBeginDiag {
    const char* reason;
    const char* resource;
    uint32_t status;
    uint32_t fbo_status;
    uint32_t gl_error_before;
    uint32_t gl_error;
    int32_t active;
    int32_t open_gen;
    int32_t generation;
    int32_t valid;
    int32_t promoted;
    int32_t hr_scale;
    int32_t out_scale;
    int32_t source_path;
    int32_t wide;
    int32_t requested_w, requested_h;
    int32_t capture_w, capture_h;
    int32_t generation_rect[4];
};

// One transaction's attempt, copied into the statistics when it fails.
struct RenderPassAttempt {
    const char* reason;
    uint64_t attempt;
    uint64_t plan;
    uint64_t guest_cycle;
    uint32_t status;
    uint32_t alpha_q16;
    uint32_t struct_size;
    uint16_t x, y, w, h;
    GlPassBeginDiag gl;
};

constexpr int kRenderAbortDetailChars = 192;

struct RenderPassStats {
    uint64_t plans;
    uint64_t planned;
    uint64_t wanted;
    uint64_t refused;
    uint64_t pass_attempts;
    uint64_t argument_refused;
    uint64_t status_refused;
    uint64_t begin_refused;
    uint64_t checkpoint_refused;
    RenderPassAttempt last_failure;
    uint64_t passes;
    uint64_t local_views;
    uint64_t local_attempts;
    uint64_t aborted;
    uint64_t discarded;
    uint64_t watchdog;
    uint64_t vram_leaks;
    uint64_t device_reads;
    uint32_t last_device_read;
    uint32_t last_device_read_width;
    uint64_t nesting_repairs;
    char last_abort_detail[kRenderAbortDetailChars];
    uint64_t verify_checks;
    uint64_t verify_mismatch;
    uint64_t spans;
    uint64_t span_failures;
    uint64_t dropped[kRenderStoreClasses];
    double last_pass_ms;
    double avg_pass_ms;
    double avg_begin_ms;
    double avg_guest_ms;
    double avg_end_ms;
    double avg_restore_ms;
    uint64_t guest_cycles_last;
    int32_t disabled;
    int32_t watchdog_fired;
};

// The stereo and local-pair statistics; the transaction keeps the checkpoint counters and the
// eye fields.
struct RenderStereoStats {
    uint64_t attempts;
    uint64_t pairs;
    uint64_t refused;
    uint64_t failed;
    uint64_t shed;
    uint64_t last_pair_id;
    uint64_t last_guest_cycle;
    uint64_t eye_cycles[2];
    uint64_t eye_hashes[2];
    int32_t eye_view[2][3];
    double last_pair_ms;
    double avg_pair_ms;
    int32_t last_eye;
    const char* last_failure;
    uint64_t last_failed_attempt;
    uint64_t retained_pair_id;
    int32_t last_failed_eye;
    const char* last_failed_reason;
    uint64_t shed_streak;
    uint64_t shed_streak_max;
    uint32_t shed_streak_ms;
    uint64_t stale_frames;
    uint64_t budget_resets;
    double budget_ms;
    uint32_t budget_source;
    uint64_t last_pair_age_ms;
    int32_t shedding;
    uint64_t checkpoint_saves;
    uint64_t checkpoint_reuses;
    uint64_t checkpoint_ram_bytes;
};
static_assert(sizeof(RenderStereoStats) == 272);

// Every OpenGL call the transaction and the mod interface make. The renderer registers its table
// when its context exists and clears it at shutdown; without one every kind is unavailable.
struct RenderPassGlTable {
    int (*pass_unavailable)();
    int (*stereo_unavailable)();
    int (*local_view_unavailable)();
    int (*local_pair_unavailable)();
    int (*pass_begin)(int x, int y, int w, int h, int open_generation, int span, int reuse);
    int (*stereo_begin)(int x, int y, int w, int h, int reuse);
    int (*local_view_begin)(int x, int y, int w, int h);
    int (*local_pair_begin)(int x, int y, int w, int h, int reuse);
    void (*pass_end)(uint32_t alpha, int keep);
    int (*local_view_end)(int commit);
    int (*stereo_end)(int eye, int commit);
    uint32_t (*pass_leaks)();
    int (*pass_verify_vram)();
    void (*pass_begin_diag)(GlPassBeginDiag* out);
    void (*pass_note_cost)(uint64_t ticks);
    void (*pass_service_presents)();
    uint32_t (*pass_plan)(uint32_t period, uint32_t offset, uint32_t* phases, uint32_t max,
                          uint32_t* wanted);
    int (*pass_set_flip_shown)(int flag);
    int (*stereo_set_presentation)(uint32_t mode);
    int (*local_pair_set_presentation)(int mode);
    void (*stereo_reset)();
    uint64_t (*perf_ticks)();
    uint64_t (*perf_frequency)();
    void (*scene_prim_counts)(int32_t* prims, int32_t* textured);
    // Growth of the uploaded-pixel counter since the renderer started.
    uint64_t (*uploaded_pixels)();
    // The pair's staged eye images: forgotten, published as one pair (1 on success), or read
    // back as two RGBA images side by side in `out` (1 on success).
    void (*stereo_stage_reset)();
    int (*stereo_publish)(uint64_t pair_id, uint64_t guest_cycle, const int32_t view[2][3]);
    int (*stereo_stage_readback_pair)(int w, int h, uint8_t* out);
    // The latest GPU timing sample in milliseconds (scene, present, age in frames); 0: none.
    int (*perf_latest_gpu)(double* scene_ms, double* present_ms, int32_t* age_frames);
};

// A null table clears the registration. The slot is the console's, so the renderer inside it
// and the probes' doubles register without the render-pass library; the transaction reads it.
void render_pass_gl_register(const RenderPassGlTable* table);
const RenderPassGlTable* render_pass_gl_table();

// What the console, the host frame and the mod runtime, below the render transaction, ask it: one
// table the render-pass library registers at start-up (render_pass_register). Without it no
// transaction runs, so every device read may go ahead, verification and passes during netplay are
// off, the statistics read zero, there is no projection history to reset and no local view.
struct RenderPassAnswers {
    int (*mmio_read_allowed)(uint32_t address, uint32_t width);
    int (*verification_enabled)();
    int (*netplay_enabled)();
    void (*get_stats)(RenderPassStats* out);
    void (*stereo_get_stats)(RenderStereoStats* out);
    void (*projection_reset_session)();
    int (*local_view_scope)();
};
// A null table takes the answers back to those of no transaction.
void render_pass_set_answers(const RenderPassAnswers* answers);
const RenderPassAnswers& render_pass_answers();
// Registers the render-pass library's answers; defined there.
void render_pass_register();

// The GTE calls this hook before every perspective projection (RTPS, RTPT) while a projection
// history captures or replays; it may replace the rotation and translation registers (1).
using PsxProjectionCommandFn = int (*)(CPUState* cpu, uint32_t command);
extern PsxProjectionCommandFn g_psx_projection_command;
// Invalidates every projection history and clears the hook (a loaded state, plugin activation).
void psx_projection_reset_session();

int render_transaction(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback cb,
                       void* user, int kind);
int transaction_status(int type);
// 1: the device register read may go ahead. Inside a running callback a refused read does not
// return: it abandons the pass.
int render_pass_mmio_read_allowed(uint32_t address, uint32_t width);
void render_pass_get_stats(RenderPassStats* out);
// Copies the stereo and local-pair statistics; nothing for a null pointer.
void render_stereo_get_stats(RenderStereoStats* out);
void render_pass_reset_session();
int render_pass_verification_enabled();
// Whether a mod allowed passes during netplay.
int render_pass_netplay_enabled();
