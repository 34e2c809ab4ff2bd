// The registrars of the game's own enhancement plugins; each runs as a static constructor of its
// file, so the plugins are registered before main.
#pragma once

#include <string>

#include "mods/mod_plugin_registry.h"
#include "psx_mod_plugin.h"

void mr_register_draw_distance_plugin();
void mr_register_fps60_plugin();
void mr_register_hq_textures_plugin();
void mr_register_smooth_motion_plugin();
void mr_register_wait_skip_plugin();
void mr_register_wide_edges_plugin();
void mr_register_wide_sky_plugin();
void mr_register_widescreen_plugin();

namespace mr {

// Guest words the plugins share.
constexpr uint32_t kGameModeWord = 0x800A12D4;
constexpr uint32_t kGameModeRunning = 1;

// The calling plugin's option text; empty when missing, empty or too long for `size` bytes.
constexpr int kOptionBufferBytes = 64;
inline std::string option(const char* id, int size) {
    char buffer[kOptionBufferBytes] = {};
    if (size > kOptionBufferBytes) size = kOptionBufferBytes;
    return psx_mod_current_option_value(id, buffer, size) ? buffer : std::string();
}

// True while the game's own code runs in its ordinary mode.
inline bool in_game() {
    return psx_mod_game_started() && psx_mod_read_word(kGameModeWord) == kGameModeRunning;
}

} // namespace mr
