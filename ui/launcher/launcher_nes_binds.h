// The NES port's keybinds file: the keys of four players' pads, the light gun's two switches and
// twelve 3D-camera keys, in sections of "key = value" lines ([player1] .. [player4], [zapper],
// [camera]); the gamepad sections are the game's and only written into a new file. Keys are
// SDL scancodes and are written by SDL's name. The table is loaded on first use; every change
// writes only the keys it changed. A null or empty path means "keybinds.ini".
#pragma once

#include <cstdint>

inline constexpr int kNesPlayers = 4;
inline constexpr int kNesButtons = 8; // up, down, left, right, a, b, start, select
inline constexpr int kNesCameraBinds = 12;

// Loads the table (defaults, then the file). A missing file is created whole; the camera keys the
// file does not set are written into its [camera] section.
void rui_nes_binds_init(const char* path);
// Players 0..3, buttons 0..7; 0 outside.
int32_t rui_nes_binds_get(const char* path, int player, int button);
void rui_nes_binds_set(const char* path, int player, int button, int32_t scancode);
// Players 0 and 1 back to their defaults, 2 and 3 cleared.
void rui_nes_binds_reset(const char* path, int player);
void rui_nes_zapper_get(const char* path, int* mouse, int* crosshair);
void rui_nes_zapper_set(const char* path, int mouse, int crosshair);
// Camera keys 0..11 (look up, down, left, right; roll left, right; zoom in, out; sprite smaller,
// larger; reset; toggle); 0 outside.
int32_t rui_nes_camera_bind_get(const char* path, int index);
void rui_nes_camera_bind_set(const char* path, int index, int32_t scancode);
void rui_nes_camera_bind_reset(const char* path);

// Tests: nothing loaded, as in a fresh process.
void rui_nes_binds_forget_for_test();
