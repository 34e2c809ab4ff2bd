/*
 * Stands in for both resolution controllers and logs their calls in g_dynres_record. An init call
 * stores parameters and range in the controller and clears that controller's part of the log;
 * hold, sample and descent calls then add to it. Sampling returns the stored level, which changes
 * only through init or force.
 */
#include "dynres_recorder.h"

DynresRecord g_dynres_record{};

DynresParams dynres_default_params() {
    return DynresParams{};
}
void dynres_init(DynresController* ctrl, const DynresParams* params, int floor, int ceiling,
                 int current) {
    *ctrl = DynresController{};
    // Null parameters leave the controller's defaults in place.
    if (params != nullptr) ctrl->params = *params;
    dynres_clamp_range(floor, ceiling, current, &ctrl->floor, &ctrl->ceiling, &ctrl->level);
    ctrl->last_reason = "start";
    // Clears only the direct controller's entries, so the render-thread ones outlast this call,
    // and the reverse holds in dynrt_init.
    g_dynres_record.samples = g_dynres_record.holds = 0;
    g_dynres_record.last_hold_s = 0.0;
    g_dynres_record.last_sample = DynresSample{};
}
double dynres_predict(const DynresController*, double load, int, int) {
    return load;
}
double dynres_up_blocked_s(const DynresController*, int, double) {
    return 0.0;
}
void dynres_hold(DynresController* ctrl, double now, double seconds) {
    ++g_dynres_record.holds;
    g_dynres_record.last_hold_s = seconds;
    // The controller's hold end is updated as well as the log, so code that reads hold_until sees
    // the hold.
    ctrl->hold_until = dynres_hold_until(ctrl->hold_until, now, seconds);
}
void dynres_note_step_cost(DynresController*, double) {}
int dynres_force(DynresController* ctrl, int level) {
    dynres_force_common(ctrl, level);
    return ctrl->level;
}
int dynres_sample(DynresController* ctrl, double, const DynresSample* sample) {
    ++g_dynres_record.samples;
    // A null sample is still counted, while last_sample keeps the previous one.
    if (sample != nullptr) g_dynres_record.last_sample = *sample;
    return ctrl->level;
}

DynrtParams dynrt_default_params() {
    return DynrtParams{};
}
void dynrt_init(DynrtController* ctrl, const DynrtParams* params, int floor, int ceiling,
                int current) {
    *ctrl = DynrtController{};
    if (params != nullptr) ctrl->params = *params;
    dynres_clamp_range(floor, ceiling, current, &ctrl->floor, &ctrl->ceiling, &ctrl->level);
    ctrl->last_reason = "start";
    g_dynres_record.rt_samples = g_dynres_record.rt_holds = g_dynres_record.descents = 0;
    g_dynres_record.last_rt_sample = DynrtSample{};
}
// Arming only sets the flag and counts the call; the level is not lowered here, and dynrt_sample
// goes on returning it as it was.
void dynrt_arm_descent(DynrtController* ctrl) {
    ++g_dynres_record.descents;
    ctrl->descent_armed = 1;
}
// The target is the bottom of the range, whatever the load.
int dynrt_descent_target(const DynrtController* ctrl, double, int) {
    return ctrl->floor;
}
double dynrt_predict(const DynrtController*, double load, int, int) {
    return load;
}
double dynrt_up_blocked_s(const DynrtController*, int, double) {
    return 0.0;
}
void dynrt_hold(DynrtController* ctrl, double now, double seconds) {
    ++g_dynres_record.rt_holds;
    ctrl->hold_until = dynres_hold_until(ctrl->hold_until, now, seconds);
}
int dynrt_force(DynrtController* ctrl, int level) {
    dynres_force_common(ctrl, level);
    return ctrl->level;
}
int dynrt_sample(DynrtController* ctrl, double, const DynrtSample* sample) {
    ++g_dynres_record.rt_samples;
    if (sample != nullptr) g_dynres_record.last_rt_sample = *sample;
    return ctrl->level;
}
