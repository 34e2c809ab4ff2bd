// Inert later parts of the host frame.
#include "stubs/stub_host.h"

void fps_telemetry_toggle() {}
void host_perf_frame_end() {}
void dynres_frame_sample() {}
void fps_counters_session_reset() {}
