// The registrars of the built-in enhancement plugins; each runs as a static constructor of its
// file, so the plugins are registered before main.
#pragma once

void psx_register_builtin_speed_plugins();
void psx_register_builtin_debug_plugin();
void psx_register_builtin_pgxp_plugin();
void psx_register_builtin_bezel_plugin();
void psx_register_builtin_ram_plugins();
void psx_register_builtin_hd_textures_plugin();
void psx_register_builtin_crt_filter_plugin();
void psx_register_builtin_image_filtering_plugin();
void psx_register_builtin_enhanced_audio_plugin();
void psx_register_builtin_rewind_plugin();
void psx_register_builtin_internal_resolution_plugin();
void psx_register_builtin_post_processing_plugin();
