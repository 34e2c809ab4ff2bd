// Inert later parts of the host frame.
#include "stubs/stub_host.h"

#include <cerrno>
#include <cstdio>

void guest_cycle_profile_install() {}
void gpu_timeline_note(uint8_t, int32_t, int32_t) {}

void host_pause_service() {}
void host_pause_loop() {}
int32_t savestate_menu_open = 0;
void savestate_menu_toggle(int) {}
void savestate_menu_host_pause_loop() {}
void rewind_host_pause_loop() {}
int psx_runtime_menu_is_open() {
    return 0;
}
void psx_runtime_menu_open() {}
void runtime_menu_host_loop() {}
int psx_disc_tray_auto_poll(int, int) {
    return -1;
}
int psx_host_menu_overlay_image(uint32_t** pixels, int* w, int* h) {
    if (pixels) *pixels = nullptr;
    if (w) *w = 0;
    if (h) *h = 0;
    return 0;
}
void refresh_widescreen_projection() {}
int host_window_fullscreen_mode() {
    return 0;
}

void host_frame_diagnostics_tick() {}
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
namespace {
constexpr int kMinWindowWidth = 640;
} // namespace

int psx_relaunch_self(int, char**) {
    errno = ENOSYS;
    return -1;
}
void psx_disc_tray_set_host_hook(PsxDiscTrayHostHook, void*) {}
void psx_disc_tray_reset_session() {}
void clamp_window_aspect(int* width, int* height, int aspect_num, int aspect_den) {
    if (*width < kMinWindowWidth) *width = kMinWindowWidth;
    *height = *width * aspect_den / aspect_num;
}
int psx_game_mode_detect(const char*, const char*, const char*, const char*, int,
                         const char** label) {
    if (label != nullptr) *label = "";
    return 0;
}
