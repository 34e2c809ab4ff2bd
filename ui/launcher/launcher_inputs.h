// The model's memory-card slots and player inputs: card paths, inspection and new cards, the
// multitap, analog pads and stylus, each player's source, gamepad, deadzone and pad mode, the
// mouse and gyro options, and the captures of keys, pad buttons, shortcuts, hotkeys and camera
// binds (the screens deliver the input; the binding files are written elsewhere).
#pragma once

#include "launcher/launcher_model.h"

#include <cstdint>

// Memory cards, slots 0 and 1.
void lm_inspect_memcard(LauncherModel* m, int slot);
int32_t launcher_model_memcard_blocks_used(const LauncherModel* m, int32_t slot);
// Stores the card path (one that does not fit is refused) and inspects it.
void launcher_model_set_memcard_path(LauncherModel* m, int32_t slot, const char* path);
void launcher_model_toggle_memcard(LauncherModel* m, int32_t slot);
// Creates a new empty card at `path` and uses it for the slot; nothing changes when it cannot be
// created (an existing file is never overwritten) or the path does not fit.
void launcher_model_new_memcard(LauncherModel* m, int32_t slot, const char* path);

// Multitap, analog pads on it and the virtual stylus.
bool launcher_model_multitap_available(const LauncherModel* m);
bool launcher_model_multitap_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap(LauncherModel* m);
int32_t launcher_model_visible_player_count(const LauncherModel* m);
bool launcher_model_multitap_analog_available(const LauncherModel* m);
bool launcher_model_multitap_analog_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap_analog(LauncherModel* m);
bool launcher_model_virtual_stylus_available(const LauncherModel* m);
bool launcher_model_virtual_stylus_enabled(const LauncherModel* m);
void launcher_model_toggle_virtual_stylus(LauncherModel* m);

// Players.
void launcher_model_cycle_player_src(LauncherModel* m, int32_t player);
void launcher_model_set_source(LauncherModel* m, int32_t player, int32_t type,
                               int32_t gamepad_index, const char* label, const char* name);
void launcher_model_set_pad_mode(LauncherModel* m, int32_t player, int32_t mode);
int32_t launcher_model_active_button_count(const LauncherModel* m, int32_t player);
int32_t launcher_model_deadzone_delta(LauncherModel* m, int32_t player, int32_t delta);
void launcher_model_set_deadzone(LauncherModel* m, int32_t player, int32_t value);
void launcher_model_set_mouse_source(LauncherModel* m, int32_t on);
void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value);
void launcher_model_toggle_mouse_invert_x(LauncherModel* m);
void launcher_model_toggle_mouse_invert_y(LauncherModel* m);
void launcher_model_set_mouse_bind(LauncherModel* m, int32_t button, int32_t value);
void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value);
void launcher_model_request_skip_toggle(LauncherModel* m);
void launcher_model_skip_confirm(LauncherModel* m);
void launcher_model_skip_cancel(LauncherModel* m);

// Captures.
void launcher_model_begin_capture(LauncherModel* m, int32_t button);
void launcher_model_begin_capture_slot(LauncherModel* m, int32_t button, int32_t slot);
void launcher_model_begin_pad_capture(LauncherModel* m, int32_t button);
void launcher_model_begin_map_all(LauncherModel* m);
void launcher_model_map_all_advance(LauncherModel* m);
void launcher_model_begin_assist_capture(LauncherModel* m, int32_t shortcut, int32_t pad);
void launcher_model_set_captured_key(LauncherModel* m, int32_t key);
void launcher_model_set_captured_pad(LauncherModel* m, int32_t code);
// The stored value of a captured pad button for a shortcut (0 for a button outside 0..31).
int32_t launcher_model_assist_pad_button_capture_binding(const LauncherModel* m, int32_t shortcut,
                                                         int32_t button);
void launcher_model_cancel_capture(LauncherModel* m);
void launcher_model_begin_hk_capture(LauncherModel* m, int32_t hotkey);
void launcher_model_cancel_hk_capture(LauncherModel* m);
void launcher_model_begin_camera_capture(LauncherModel* m, int32_t bind);
void launcher_model_cancel_camera_capture(LauncherModel* m);
void launcher_model_reset_player_bindings(LauncherModel* m, int32_t player);
void launcher_model_reset_assist_bindings(LauncherModel* m);
