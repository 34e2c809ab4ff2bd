// Inert later parts of the host frame.
#include "stubs/stub_host.h"


void host_frame_diagnostics_tick() {}
void fps_telemetry_toggle() {}
void host_perf_frame_end() {}
void dynres_frame_sample() {}
void fps_counters_session_reset() {}
void smooth_60_present(uint32_t*, int, int, bool) {}
int smooth_60_active() {
    return 0;
}
void frame_blend_apply(uint32_t*, int, int) {}
void smooth_60_reset_if_valid() {}
void smooth_60_session_reset() {}
