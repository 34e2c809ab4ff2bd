/*
 * Stores the build's constant identity and feature switches in the caller's record; its text
 * pointers refer to string literals, which outlive it.
 */
#include "config/config_launcher_fixed.h"

void launcher_game_info_fixed_fill(RecompLauncherCGameInfo& info) {
    info.console_name = "PLAYSTATION";
    info.game_id = "marrowline";
    info.media_word = "Disc";
    info.pad_mode_per_player = 1;
    info.offer_window_size = 1;
    info.offer_renderer = 1;
    info.offer_vsync = 1;
    info.hide_linear_filter = 1;
    info.offer_vrr = 1;
    info.offer_smooth_motion = 1;
}
