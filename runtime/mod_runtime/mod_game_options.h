// Game options that live only in guest RAM (sound mode, vibration ...), kept across runs in a
// small "name=value" file: loaded when the session is set up, written back at exit.
#pragma once

#include <cstdint>

namespace FenwarpV4 {
struct GameOptions;
}

constexpr int kGameOptionSlots = 32;

// Arms the fields (at most 32) and loads the file; a null path or no field disarms.
void game_options_configure(const char* path, const uint32_t* addresses, const unsigned char* sizes,
                            const char* const* names, const int32_t* mins, const int32_t* maxes,
                            int count);
// game_options_configure with the fields game_options.toml declares (a field without a range takes
// the whole int32 range).
void game_options_arm(const char* path, const FenwarpV4::GameOptions& options);
// The loaded value of the field at `address`, else the default.
uint32_t psx_game_option_store(uint32_t address, uint32_t default_value);
// Writes the fields' current RAM values through a crash-safe replace.
void game_options_save_now();
// The state as JSON, cut to the buffer; returns the whole text's length.
int game_options_debug_json(char* buffer, int capacity);
// The number of armed fields.
int game_options_count();
