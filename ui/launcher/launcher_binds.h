// The launcher's binding facade: the screens never touch a binding file; they call these with the
// model and a player number (1..8 unless said otherwise). The facade picks the console's files,
// forwards the change to the file's owner and refreshes the labels the Controls page shows. It
// also owns the host hotkeys in config.ini's [KeyMap], the one-key INI writer, and the last step
// before play: each gamepad player's profile written into input.ini. Operations do nothing for a
// null model, a player out of range, or a console they do not serve.
#pragma once

#include "launcher/launcher_gamepads.h"

#include <cstddef>
#include <cstdint>

struct LauncherModel;

// Loading and labels.
void launcher_binds_load(LauncherModel* m, const char* config_path, const char* keybinds_path);
void reload_player_display(LauncherModel* m, int player);
void launcher_binds_refresh(LauncherModel* m);
// "(unbound)", "Mouse1".."Mouse5" or SDL's scancode name, cut to 31 characters.
const char* scancode_label(int32_t code);
// The whole file, NUL-terminated, its length in `out_count`; null (count 0) when it cannot be
// read. The caller frees the buffer with free().
char* read_whole(const char* path, size_t* out_count);

// Keyboard binds (inputs 0..23, slots 0 primary and 1 second key).
void launcher_binds_set_button_slot(LauncherModel* m, int player, int input, int slot,
                                    int32_t code);
void launcher_binds_set_button(LauncherModel* m, int player, int input, int32_t code);
void launcher_binds_save_psx_keyboard(LauncherModel* m, int player);

// Gamepad binds and profiles, on the player's GUID in input.ini.
void launcher_binds_set_pad_button(LauncherModel* m, int player, int input, int kind, int which,
                                   int direction);
void launcher_binds_reset_player(LauncherModel* m, int player);
// Player index 0..7 (clamped).
void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int player_index);
void launcher_binds_save_psx_gamepad(LauncherModel* m, int player);
void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name);
void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player);
void launcher_binds_hydrate_psx_pad_names(LauncherModel* m);
// Each frame: assigns connected (or known) gamepads to the visible gamepad players.
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherPadInfo* pads,
                                         int pad_count);
// 1 when another player (index 0..7, not `player_index`) is on a gamepad with this GUID.
int psx_guid_claimed_by_other(const LauncherModel* m, int player_index, const char* guid);
int launcher_binds_psx_known_count();
int launcher_binds_psx_known_at(int n, char* guid_buffer, size_t guid_size, char* label_buffer,
                                size_t label_size);
int launcher_binds_psx_name_is_custom(const char* guid);
// When the launcher ends with play or relaunch: every gamepad player's profile into input.ini.
void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherPadInfo* pads,
                                       int pad_count);

// Hotkeys (index 0..19; the key as a scancode, 0 clears; SDL key modifier bits) and the writer of
// one key of one INI section, which keeps everything else of the file.
void launcher_binds_set_hotkey(LauncherModel* m, int index, int32_t keycode, int modifiers);
// The hotkey that is the keyboard key of the host's shortcut `slot` (0 rewind, 1 save-state
// menu, 2 fast-forward while held, 3 fast-forward latch): the host reads those keys from
// [KeyMap]; -1 for any other slot.
int launcher_shortcut_hotkey(int slot);
void launcher_ini_kv_write(const char* path, const char* section, const char* key,
                           const char* value);

// Other consoles' entry points (launcher_binds_other.h has their branches).
// The NES's 12 camera keys (rows 0..11) and their labels; nothing when the host owns the
// bindings or the console is another.
void launcher_binds_refresh_camera(LauncherModel* m);
void launcher_binds_reset_camera(LauncherModel* m);
void launcher_binds_set_camera(LauncherModel* m, int row, int32_t code);
// One binding of the N64's input.cfg: `slot` 0 or 1, kind 0 none, 1 key, 2 button, 3 positive
// and 4 negative axis; keys and keyboard players go to the keyboard device, else the gamepads'.
void launcher_binds_set_field(LauncherModel* m, int player, int button, int slot, int kind,
                              int32_t code);
// The light gun's switches into the NES file of the last load (nothing without one).
void launcher_binds_set_zapper(int mouse, int crosshair);
// The SNES gamepad profiles in config.ini (players 1 and 2) and the N64 ones beside input.cfg.
int launcher_binds_snes_profile_exists(const LauncherModel* m, int player);
void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherPadInfo* pads,
                                           int pad_count);
void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int player);
void launcher_binds_save_snes_gamepad(LauncherModel* m, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel* m, int player, const char* name);
void launcher_binds_delete_snes_gamepad(LauncherModel* m, int player);
void launcher_binds_save_n64_gamepad(LauncherModel* m, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel* m, int player, const char* name);
void launcher_binds_delete_n64_gamepad(LauncherModel* m, int player);

// Tests: forgets the stored paths, as in a fresh process.
void launcher_binds_forget_for_test();
