// The Genesis port's binds in its settings.ini: for players 1..4 a section "[input.p<N>]" with a
// "key.<button> = <scancode>" and a "pad.<button> = <source>" line for each of the 12 buttons
// (Up, Down, Left, Right, A, B, C, Start, X, Y, Z, Mode); the file's other lines are the game's
// and stay. The table is loaded on first use; a change rewrites the player's lines. A null or
// empty path means "settings.ini".
#pragma once

#include <cstdint>

inline constexpr int kGenesisPlayers = 4;
inline constexpr int kGenesisButtons = 12;
// Pad source kinds.
inline constexpr int kGenesisPadNone = 0;
inline constexpr int kGenesisPadButton = 1;
inline constexpr int kGenesisPadAxis = 2;

void rui_genesis_binds_init(const char* path);
// Players 0..3, buttons 0..11; 0 outside.
int32_t rui_genesis_binds_get_key(const char* path, int player, int button);
// Kind 0 none, 1 button `number`, 2 axis `number` with `sign` +1 or -1.
void rui_genesis_binds_get_pad(const char* path, int player, int button, int* kind, int* number,
                               int* sign);
void rui_genesis_binds_set_key(const char* path, int player, int button, int32_t scancode);
void rui_genesis_binds_set_pad(const char* path, int player, int button, int kind, int number,
                               int sign);
void rui_genesis_binds_reset(const char* path, int player);

// Tests: nothing loaded, as in a fresh process.
void rui_genesis_binds_forget_for_test();
