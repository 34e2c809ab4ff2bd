// Inert stand-ins for the extra render passes (frame generation) until they land: no pass runs and
// no projection hook is installed.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

using PsxProjectionCommandFn = int (*)(CPUState* cpu, uint32_t command);
extern PsxProjectionCommandFn g_psx_projection_command;

// Every device read is allowed while no render pass runs.
int render_pass_mmio_read_allowed(uint32_t address, uint32_t width);

// Where a render-pass store may land: RAM and scratchpad through pointers, device registers
// through the callback; an isolated store (cache isolated by SR) is absorbed.
struct PsxRenderPassStoreTarget {
    uint8_t* ram;
    uint32_t ram_size;
    uint8_t* scratchpad;
    uint32_t scratchpad_len;
    int isolated;
    void (*device_write)(uint32_t address, uint32_t value, uint32_t width);
};

// -1 when the store was done or absorbed, else the refusal reason index (0..5); without render
// passes every store is absorbed.
int render_pass_store_to(const PsxRenderPassStoreTarget* target, uint32_t address, uint32_t value,
                         uint32_t width);

// ---- The dynamic-resolution controllers: the host sets them up, forces levels, holds them and
// hands them samples; the stand-ins keep the floor, ceiling, level and forced level, record the
// calls they get and decide nothing of their own (the level stays, every counter stays 0). ----
struct DynresParams {
    // A frame longer than this share of the frame period, without render-pass cost, waited for
    // the swap rather than working in it.
    double swap_share;
    // The render-thread controller reports headroom at or above one minus this as spare room.
    double margin;
};
// What the host frame hands the main-thread controller once per frame (seconds).
struct DynresSample {
    double period_s;
    double interval_s;
    double guest_s;
    int suppressed;
};
// What it hands the render-thread controller: the render thread's work since the last sample.
struct DynrtSample {
    double period_s;
    double interval_s;
    uint64_t frames;
    double cpu_s;
    double gpu_s;
    double queue_wait_s;
    double frame_gen_s;
    int suppressed;
};
struct DynresController {
    int32_t floor;
    int32_t ceiling;
    int32_t level;
    int32_t forced;
    double hold_until_s;
    double down_block_until_s;
    // The status members the controllers keep (loads, rates and counts of decision windows).
    double load;
    double late;
    double vblank_hz;
    double budget_ms;
    double bp_share;
    double guest_hz;
    double cpu_ms;
    double gpu_ms;
    double over;
    double scaled_share;
    double headroom;
    double step_cost_ms;
    int32_t guest_bound;
    int32_t descent_armed;
    uint64_t downs, ups, undos, relapses, windows, held_windows, guest_bound_windows, thin_windows,
        fast_downs;
    // The decision of the last closed window and that window's number.
    char decision[48];
    uint64_t decision_window;
    // The calls the stand-in got.
    uint64_t samples;
    uint64_t holds;
    double last_hold_s;
    uint64_t descents;
    DynresSample last_sample;
    DynrtSample last_rt_sample;
};
using DynrtParams = DynresParams;
using DynrtController = DynresController;
DynresParams dynres_default_params();
DynrtParams dynrt_default_params();
void dynres_init(DynresController* ctrl, const DynresParams* params, int floor, int ceiling,
                 int start);
void dynrt_init(DynrtController* ctrl, const DynrtParams* params, int floor, int ceiling,
                int start);
// The level now forced (0 releases).
int dynres_force(DynresController* ctrl, int level);
int dynrt_force(DynrtController* ctrl, int level);
void dynres_note_step_cost(DynresController* ctrl, double seconds);
// Keeps the level still until now + seconds (a hold never shortens an earlier one).
void dynres_hold(DynresController* ctrl, double now_s, double seconds);
void dynrt_hold(DynrtController* ctrl, double now_s, double seconds);
// Lets the next render-thread windows step down quickly.
void dynrt_arm_descent(DynrtController* ctrl);
// The level for the next frames.
int dynres_sample(DynresController* ctrl, double now_s, const DynresSample* sample);
int dynrt_sample(DynrtController* ctrl, double now_s, const DynrtSample* sample);
// Seconds left until an up-step to `level` is allowed again (0 when it is).
double dynres_up_blocked_s(const DynresController* ctrl, int level, double now_s);
double dynrt_up_blocked_s(const DynrtController* ctrl, int level, double now_s);
// Statistics of the stereo pairs (rendered, shed, empty, failed; average and last pair cost in
// ms) and of the render passes (verified, mismatched): no pass runs here, so all are 0.
struct RenderStereoStats {
    uint64_t pairs, shed, empty, failures;
    double avg_pair_ms, last_pair_ms;
};
struct RenderPassStats {
    uint64_t verify, mismatch;
};
void render_stereo_get_stats(RenderStereoStats* out);
void render_pass_get_stats(RenderPassStats* out);
// The render passes' projection state after a restored state: nothing is held here.
void psx_projection_reset_session();

// Nonzero while a local-view render pass runs; no render pass runs here.
int psx_mod_local_view_scope();
