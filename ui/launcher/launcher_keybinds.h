// The launcher's copy of keybinds.ini: two keys (primary and second) for each of the 24 PS1 inputs
// of five players, kept in step with the file on every change. The game reads the same file at
// start. Players are 0..4, inputs 0..23, slots 0 (primary) and 1 (second key); codes follow the
// key-name rule of platform/platform_key_names.h. A null or empty path means "keybinds.ini".
#pragma once

#include <cstdint>

inline constexpr int kPsxKbPlayers = 5;
inline constexpr int kPsxKbInputs = 24;

// Loads the table again from the file, writing the defaults when the file does not exist, is
// empty or binds nothing the launcher counts.
void rui_psx_binds_init(const char* path);
int32_t rui_psx_binds_get(const char* path, int player, int input);
void rui_psx_binds_set(const char* path, int player, int input, int32_t code);
int32_t rui_psx_binds_get_slot(const char* path, int player, int input, int slot);
// Setting a key that the input's other slot holds clears that slot.
void rui_psx_binds_set_slot(const char* path, int player, int input, int slot, int32_t code);
void rui_psx_binds_save(const char* path);
// The player's primaries back to the defaults and its second keys cleared.
void rui_psx_binds_reset(const char* path, int player);
// Writes the whole file from the table; a failed write leaves the file as it was. Nothing is
// written while the file exists but its last load could not read it.
void psx_kb_write_ini(const char* path);

// Tests: back to the state of a fresh process (nothing loaded).
void rui_psx_binds_forget_for_test();
