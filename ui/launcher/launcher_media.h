// Other consoles' media options in the launcher model: accessory paks, the audio device, battery
// saves, MSU-1 audio and its patch, the solar sensor, integer scaling, the HD pack, the light gun,
// the game password and the player's ROM patch with its patched-ROM cache. This console's host
// offers none of them, so here the rows stay hidden and the operations find nothing to do.
#pragma once

#include <cstdint>

struct LauncherModel;

// Accessory paks; a port outside 0..launcher_model_pak_ports - 1 is ignored.
// Asks the game's inspector about the port's cartridge (a valid port); the summary stays cleared
// without an answer.
void lm_inspect_pak(LauncherModel* m, int32_t port);
void launcher_model_set_tpak_rom(LauncherModel* m, int32_t port, const char* path);
void launcher_model_set_tpak_save(LauncherModel* m, int32_t port, const char* path);
void launcher_model_clear_tpak(LauncherModel* m, int32_t port);
bool launcher_model_tpak_enabled(const LauncherModel* m, int32_t port);
void launcher_model_toggle_tpak(LauncherModel* m, int32_t port);

void launcher_model_set_audio_device(LauncherModel* m, const char* name);
const char* launcher_model_audio_device_label(const LauncherModel* m);

// Battery saves: the save is backed up to "<save>.bak" before it is replaced or deleted, and a
// copy either completes or leaves its target as it was.
bool lm_copy_file(const char* from, const char* to);
void launcher_model_import_sram(LauncherModel* m, const char* path);
void launcher_model_clear_sram(LauncherModel* m);

void launcher_model_toggle_msu1(LauncherModel* m);
void launcher_model_set_msu1_dir(LauncherModel* m, const char* dir);
// Whether the loaded image is offered the game's MSU-1 patch (the image identification sets it).
bool lm_msu1_patch_offered(const LauncherModel* m);
void launcher_model_apply_msu1_patch(LauncherModel* m);
void launcher_model_skip_msu1_patch(LauncherModel* m);

void launcher_model_set_solar_zip(LauncherModel* m, const char* zip);
void launcher_model_set_solar_country(LauncherModel* m, const char* country);
void launcher_model_set_solar_source(LauncherModel* m, int32_t source);
void launcher_model_set_solar_manual_step(LauncherModel* m, int32_t step);
void launcher_model_set_solar_full_sun(LauncherModel* m, int32_t full_sun);
void launcher_model_toggle_integer_scale(LauncherModel* m);
void launcher_model_toggle_hdpack(LauncherModel* m);
void launcher_model_set_hdpack_dir(LauncherModel* m, const char* dir);
void launcher_model_toggle_zapper_mouse(LauncherModel* m);
void launcher_model_toggle_zapper_crosshair(LauncherModel* m);

// The game password from the password save (a checked record) or the password text file.
void launcher_model_password_reload(LauncherModel* m);
void launcher_model_password_commit(LauncherModel* m, const char* text);

// The player's ROM patch and its cache of patched images.
void launcher_model_set_rom_patch(LauncherModel* m, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* m);
void launcher_model_toggle_rom_patch(LauncherModel* m);
// Builds and publishes the patched copy; false (with `rom_patch_status`) when PLAY must wait.
bool launcher_model_prepare_rom_patch(LauncherModel* m);
