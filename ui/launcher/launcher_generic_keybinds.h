// The generic keyboard binds file of the consoles without a binds file of their own: two players,
// 16 buttons, one key each, kept in one table and written whole to keybinds.ini (its own layout,
// not this console's). This console's launcher never uses it.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kGenericKeybindPlayers = 2;
inline constexpr int kGenericKeybindButtons = 16;
using GenericKeybinds =
    std::array<std::array<int32_t, kGenericKeybindButtons>, kGenericKeybindPlayers>;

// Sets the path (the given path's folder and "keybinds.ini", or "keybinds.ini" in the working
// folder) and reads the file, or writes it from the table when it does not exist.
int recompui_keybinds_init(const char* folder_path);
// Writes the whole file; 0 when it cannot be written.
int recompui_keybinds_save();
const GenericKeybinds& recompui_keybinds_get();
int recompui_keybinds_button_count();
// The button's key in the file ("a" ... "r3"), "?" past the last.
const char* recompui_keybinds_button_name(int index);
// Player 2 reads the second row, any other number the first.
int32_t recompui_keybinds_get_button(int player, int index);
void recompui_keybinds_set_button(int player, int index, int32_t code);
void recompui_keybinds_reset_player(int player);
// The SNES pad's 12-bit button word from a keyboard state (one byte per scancode).
uint16_t recompui_keybinds_read_player(const uint8_t* key_state, int player);
// The code of a key name: SDL's scancode name, then the file's aliases; 0 for anything else.
int32_t recompui_keybinds_name_to_code(const char* name);
// The name the file holds for a code: SDL's scancode name, or "None" (also for mouse buttons).
const char* recompui_keybinds_key_name(int32_t code);
// Test seam: the table back to its defaults and no path.
void recompui_keybinds_forget_for_test();
