#include "stubs/stub_framegen.h"

#include "psx/core/psx_cycle_accounting.h"

PsxProjectionCommandFn g_psx_projection_command = nullptr;
int render_pass_mmio_read_allowed(uint32_t, uint32_t) {
    return 1;
}
int render_pass_store_to(const PsxRenderPassStoreTarget*, uint32_t, uint32_t, uint32_t) {
    return -1;
}

namespace {
constexpr double kDefaultSwapShare = 1.0;
constexpr double kDefaultMargin = 0.15;
} // namespace

DynresParams dynres_default_params() {
    return DynresParams{kDefaultSwapShare, kDefaultMargin};
}
DynrtParams dynrt_default_params() {
    return dynres_default_params();
}
void dynres_init(DynresController* ctrl, const DynresParams*, int floor, int ceiling, int start) {
    *ctrl = DynresController{};
    ctrl->floor = floor;
    ctrl->ceiling = ceiling;
    ctrl->level = start;
}
void dynrt_init(DynrtController* ctrl, const DynrtParams* params, int floor, int ceiling,
                int start) {
    dynres_init(ctrl, params, floor, ceiling, start);
}
int dynres_force(DynresController* ctrl, int level) {
    ctrl->forced = level;
    if (level > 0) ctrl->level = level;
    return level;
}
int dynrt_force(DynrtController* ctrl, int level) {
    return dynres_force(ctrl, level);
}
void dynres_note_step_cost(DynresController*, double) {}
void dynres_hold(DynresController* ctrl, double now_s, double seconds) {
    ++ctrl->holds;
    ctrl->last_hold_s = seconds;
    if (now_s + seconds > ctrl->hold_until_s) ctrl->hold_until_s = now_s + seconds;
}
void dynrt_hold(DynrtController* ctrl, double now_s, double seconds) {
    dynres_hold(ctrl, now_s, seconds);
}
void dynrt_arm_descent(DynrtController* ctrl) {
    ++ctrl->descents;
    ctrl->descent_armed = 1;
}
int dynres_sample(DynresController* ctrl, double, const DynresSample* sample) {
    ++ctrl->samples;
    ctrl->last_sample = *sample;
    return ctrl->level;
}
int dynrt_sample(DynrtController* ctrl, double, const DynrtSample* sample) {
    ++ctrl->samples;
    ctrl->last_rt_sample = *sample;
    return ctrl->level;
}
double dynres_up_blocked_s(const DynresController*, int, double) {
    return 0.0;
}
double dynrt_up_blocked_s(const DynrtController* ctrl, int level, double now_s) {
    return dynres_up_blocked_s(ctrl, level, now_s);
}
void render_stereo_get_stats(RenderStereoStats* out) {
    *out = RenderStereoStats{};
}
void render_pass_get_stats(RenderPassStats* out) {
    *out = RenderPassStats{};
}
void psx_projection_reset_session() {}

int psx_mod_local_view_scope() {
    return 0;
}
