/*
 * Answers the renderer's stereo, local pair and GPU timing calls with fixed results and keeps no
 * state; output buffers are left unwritten.
 */
#include "stubs/stub_framegen.h"
int gl_renderer_stereo_unavailable() {
    return kRpUnavailable;
}

int gl_renderer_local_pair_unavailable() {
    return kRpUnavailable;
}

int gl_renderer_stereo_begin(int, int, int, int, int) {
    return 0;
}

int gl_renderer_local_pair_begin(int, int, int, int, int) {
    return 0;
}

int gl_renderer_stereo_end(int, int) {
    return 0;
}

int gl_renderer_stereo_set_presentation(uint32_t mode) {
    // Modes 0 and 1 are accepted, and 2 or above gives 0.
    return mode <= 1 ? 1 : 0;
}

int gl_renderer_local_pair_set_presentation(int) {
    // Accepts whatever mode is passed.
    return 1;
}

void gl_renderer_stereo_reset() {}

void gl_renderer_stereo_stage_reset() {}

int gl_renderer_stereo_publish(uint64_t, uint64_t, const int32_t[2][3]) {
    return 0;
}

int gl_renderer_stereo_stage_readback_pair(int, int, uint8_t*) {
    return 0;
}

int gl_renderer_perf_latest_gpu(double*, double*, int32_t*) {
    return 0;
}
