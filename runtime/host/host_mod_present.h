// Presentation setters for mods: a fixed or adaptive display aspect, the native guest VBlank rate,
// presentation-only frame interpolation, automatic FMV skipping, direct pad shortcuts, the
// widescreen HUD size, the texture filter and native wide rendering. Each validates, stores, logs
// "fenwarp: mod selected ..." on standard output and returns 1, or logs "fenwarp: mod rejected
// ..." on standard error and returns 0. Also the widescreen projection that follows the display
// aspect, the debug server's aspect and window-size entries, and the session reset of all this.
#pragma once

#include "host/host_pad_mode.h"

#include <cstdint>
#include <string>

// What mods chose for the presentation: texture filter, interpolation source, split screen.
struct HostModPresent {
    // -1 none, else the renderer's texture filter code a mod chose (the host look then keeps out).
    int32_t mod_texture_filter = -1;
    int32_t frame_interpolation_source = 0;
    // The game shows a vertical split screen (1), filled by start-up from the game configuration;
    // its local half is drawn by the widened projection (1, the "projection" renderer) rather than
    // native wide (0).
    int32_t netplay_local_viewport = 0;
    int32_t netplay_local_viewport_projection = 0;
};
extern HostModPresent g_host_mod_present_choice;

// What a mod asked of loading and presentation for this session, taken by the session start
// after the plugins activated: load acceleration (multiplier -1 none, 0 uncapped; release frames
// -1 none), the disc speed (divisor -1 none, 0 instant mode; instant budget -1 none) and the
// bezel artwork ("" none).
struct HostModLoadRequests {
    int32_t load_multiplier = -1;
    int32_t load_release_frames = -1;
    int32_t disc_divisor = -1;
    int32_t disc_instant_budget = -1;
    std::string bezel_path;
};
const HostModLoadRequests& host_mod_load_requests();

int psx_mod_set_load_acceleration(int multiplier, int release_frames);
int psx_mod_set_disc_speed(int divisor, int budget);
int psx_mod_set_bezel_artwork(const char* path);
int psx_mod_set_fixed_display_aspect(unsigned num, unsigned den);
int psx_mod_set_adaptive_display_aspect(unsigned max_num, unsigned max_den);
int psx_mod_set_native_vblank_rate(unsigned fps);
int psx_mod_set_frame_interpolation(unsigned fps);
int psx_mod_set_frame_interpolation_blend(unsigned blend);
int psx_mod_set_frame_interpolation_source(unsigned source);
int psx_mod_set_auto_skip_fmv(int on);
int psx_mod_allow_direct_shortcut(unsigned id);
int psx_mod_set_controller_mode_override(unsigned player, unsigned mode);
int psx_mod_set_controller_presentation_policy(unsigned player, PadPolicyCallback policy,
                                               unsigned initial_mode, int config_capable);
int psx_mod_set_host_rumble(unsigned player, int enabled, unsigned strength);
int psx_mod_set_rewind_blocked(int blocked);
int psx_mod_set_savestate_blocked(int blocked);
int psx_mod_set_widescreen_hud_size(unsigned size);
void psx_mod_set_texture_filter(int filter);
int psx_smooth_60fps_set(int on);
int psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide();
int psx_presentation_fast_forward();
// The FMV skip settings and the active configuration path ("(null)" when none); every pointer
// may be null.
void debug_get_fmv_config(int* auto_skip, int* total_table, int* movie_id, int* no_xa_hold,
                          const char** config_path);

// The GTE and the widescreen engine follow the display aspect; held at 4:3 until the game starts.
void refresh_widescreen_projection();
int psx_debug_display_aspect(unsigned num, unsigned den, int adaptive);
int psx_debug_window_size(int w, int h);

// The session start, before the plugins activate: the mod-owned presentation values go back to
// their defaults, and the values a mod may force (vsync, frame interpolation, FMV skipping, frame
// periods) to the baseline taken at the first session start.
void host_presentation_session_start();
