// Stand-in declarations of the host frame's later parts until they land: window events, the
// blocking loops and the menus; the diagnostics ticks, the post-load probe and 60 FPS smoothing.
// Each gives the neutral answer: nothing is held, nothing opens, nothing is measured.
#pragma once

#include "platform/platform_sdl3.h"

#include <cstdint>

// The guest cycle profiler (installed when the debug server gets the CPU context): nothing is
// profiled here.
void guest_cycle_profile_install();

// GPU timeline ring: kind 1 VBlank, 2 display start, 3 draw area, 4/5 linked-list walk start/end,
// 6 present, 9 fill. Nothing is recorded until the host frame owns the ring.
void gpu_timeline_note(uint8_t kind, int32_t a, int32_t b);

// ---- Events, loops and menus ----

// Empties the SDL event queue; a quit event (the window closed) ends the session through the
// "sdl_window_close" exit row (stub_host_events.cpp). True: nothing else asks to leave.
bool drain_host_events();
void host_pause_service();
void host_pause_loop();
extern int32_t savestate_menu_open;
void savestate_menu_toggle(int slot);
void savestate_menu_host_pause_loop();
void rewind_host_pause_loop();
int psx_runtime_menu_is_open();
void psx_runtime_menu_open();
void runtime_menu_host_loop();
// The disc tray's automatic poll: -1, nothing to do.
int psx_disc_tray_auto_poll(int request, int arg);
int psx_host_menu_overlay_image(uint32_t** pixels, int* w, int* h);
void refresh_widescreen_projection();
// The window's fullscreen mode (0 windowed, 1 desktop, 2 exclusive): windowed.
int host_window_fullscreen_mode();

// ---- Diagnostics, smoothing and the post-load probe ----

void host_frame_diagnostics_tick();
void host_perf_frame_end();
void dynres_frame_sample();
void fps_counters_session_reset();
void smooth_60_present(uint32_t* pixels, int width, int height, bool eligible);
// Whether 60 FPS smoothing is on (off), and the frame blend of a plain software image (nothing is
// blended).
int smooth_60_active();
void frame_blend_apply(uint32_t* pixels, int width, int height);
void smooth_60_reset_if_valid();
void smooth_60_session_reset();

// The post-load probe's frame scope: told the frame's turbo decision and whether it presented;
// it probes nothing and its destructor never throws.
struct PostLoadProbeScope {
    bool turbo = false;
    bool presented = false;
};

// The host setters the built-in mod plugins call (load acceleration, disc speed, bezel artwork):
// each records its last call and accepts it.
struct StubHostModCalls {
    int load_acceleration_calls = 0;
    int load_multiplier = 0;
    int load_release_frames = 0;
    int disc_speed_calls = 0;
    int disc_divisor = 0;
    int disc_budget = 0;
    int bezel_calls = 0;
    char bezel_path[1024] = {};
};
StubHostModCalls& stub_host_mod_calls();
int psx_mod_set_load_acceleration(int multiplier, int release_frames);
int psx_mod_set_disc_speed(int divisor, int budget);
int psx_mod_set_bezel_artwork(const char* path);

// ---- Session services start-up calls ----

// Restarting the program with the same command line: not available yet (ENOSYS).
int psx_relaunch_self(int argc, char** argv);
// The disc tray: the host hook runs when the game's disc is swapped; nothing swaps discs here, so
// the hook is kept and never called.
using PsxDiscTrayHostHook = void (*)(void* context, int index, const char* path);
void psx_disc_tray_set_host_hook(PsxDiscTrayHostHook hook, void* context);
void psx_disc_tray_reset_session();
// The window size for a width and the display aspect: at least 640 wide, height from the aspect.
void clamp_window_aspect(int* width, int* height, int aspect_num, int aspect_den);
// Game mode (a fullscreen session console such as a handheld's): never detected here; `label`
// gets an empty text.
int psx_game_mode_detect(const char* psx_game_mode, const char* desktop, const char* gamescope,
                         const char* steam_gamepad_ui, int choice, const char** label);
