// Inert later parts of the host frame.
#include "stubs/stub_host.h"

#include <cstdio>

void guest_cycle_profile_install() {}
void gpu_timeline_note(uint8_t, int32_t, int32_t) {}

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

StubHostModCalls& stub_host_mod_calls() {
    static StubHostModCalls calls;
    return calls;
}
int psx_mod_set_load_acceleration(int multiplier, int release_frames) {
    StubHostModCalls& c = stub_host_mod_calls();
    ++c.load_acceleration_calls;
    c.load_multiplier = multiplier;
    c.load_release_frames = release_frames;
    return 1;
}
int psx_mod_set_disc_speed(int divisor, int budget) {
    StubHostModCalls& c = stub_host_mod_calls();
    ++c.disc_speed_calls;
    c.disc_divisor = divisor;
    c.disc_budget = budget;
    return 1;
}
int psx_mod_set_bezel_artwork(const char* path) {
    StubHostModCalls& c = stub_host_mod_calls();
    ++c.bezel_calls;
    std::snprintf(c.bezel_path, sizeof c.bezel_path, "%s", path ? path : "");
    return 1;
}
