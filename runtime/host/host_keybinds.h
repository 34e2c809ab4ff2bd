// Keyboard binds: each of five player slots has a primary and an alternate control for each of
// the 24 PS1 inputs. Controls are SDL scancodes 1..511 and the mouse buttons 513..517 (left,
// middle, right, first and second side button); 0 is unbound. The binds live in keybinds.ini
// beside the program (written when missing); the launcher edits the same file. A suppressed
// control counts as up until it is seen released, so a key used for something else (a menu, the
// mouse capture) does not leak into the game.
#pragma once

#include <cstdint>

inline constexpr int kKeybindPlayers = 5;
inline constexpr int kKeybindInputs = 24;
inline constexpr int kKeyboardStateSize = 512;
inline constexpr int32_t kControlMouseLeft = 513;
inline constexpr int32_t kControlMouseX2 = 517;

// Sets the file's path from the program path (see the .cpp) and loads it; writes it from the
// current tables only when nothing exists there. 1 after a load or write, else 0.
int psx_keybinds_init(const char* argv0);
// Writes the file from the tables ("keybinds.ini" when no path was set); 1 on success.
int psx_keybinds_save();

// Active-low word of player 1..5's held button binds; 0xFFFF for another player or null state.
uint16_t psx_keybinds_pad_word(const uint8_t* keyboard_state, int player_number);
// Pushes stick bytes to their ends for held stick binds; other bytes keep the caller's values.
void psx_keybinds_sticks(const uint8_t* keyboard_state, int player_number, uint8_t sticks[4]);
bool psx_keybinds_dpad_active(const uint8_t* keyboard_state, int player_number);
// The 512-byte keyboard state with player 1's suppressed scancodes cleared (all zero for null).
void psx_keybinds_host_keys(const uint8_t* keyboard_state, uint8_t keys[kKeyboardStateSize]);

// Player numbers 1..5 and controls 1..517; anything else is refused (0).
int psx_keybinds_suppress_control(int player_number, int32_t control);
int psx_keybinds_release_control(int player_number, int32_t control);
int psx_keybinds_control_suppressed(int player_number, int32_t control);

int psx_keybinds_button_count();
const char* psx_keybinds_button_name(int index);
const char* psx_keybinds_button_label(int index);
int32_t psx_keybinds_get_button(int player_number, int index);
int psx_keybinds_set_button(int player_number, int index, int32_t control);
int32_t psx_keybinds_get_button_alt(int player_number, int index);
int psx_keybinds_set_button_alt(int player_number, int index, int32_t control);
int psx_keybinds_reset_player(int player_number);
// The primary table: kKeybindPlayers rows of kKeybindInputs binds.
const int32_t (*psx_keybinds_get())[kKeybindInputs];
// A mod's binds for one player for this session: they replace the primaries and alternates.
int psx_keybinds_set_session_player(int player_number, const int32_t* binds);
void psx_keybinds_clear_session_players();
