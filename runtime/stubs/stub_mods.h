// Stand-ins of the mod runtime's texture packets, the launcher's mods page and the in-game
// menu's feature changes until they land.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

// Mod texture packets: no packet ranges are registered, so every packet draws ordinarily
// (bank 0) and carries no precision block. Tests script both answers (null: the neutral one).
uint32_t mod_texture_packet_bank(uint32_t address, const uint32_t* words, int count);
int mod_texture_packet_precision(uint32_t address, float* factors, float* positions);
void mod_stub_set_texture_packets(uint32_t (*bank)(uint32_t, const uint32_t*, int),
                                  int (*precision)(uint32_t, float*, float*));

// Texture banks of the mods: none is known except one a test installs (null pixels: none).
const uint16_t* mod_texture_bank_pixels(uint32_t index, int* width, int* height);
void mod_stub_set_texture_bank(uint32_t index, const uint16_t* pixels, int width, int height);
// Hiding the packages' hidden features in the launcher's lists: the launcher does not exist yet.
namespace FenwarpV4 {
void mod_runtime_set_hide_hidden_features(bool hide);
// The mods page's provider table for the launcher: none without the launcher (null).
const void* mod_runtime_launcher_provider();
} // namespace FenwarpV4

// ---- The in-game menu's feature changes: recorded ----
struct StubModOptionCall {
    char kind; // 'o' set option, 'e' enable feature
    char mod[64];
    char feature[64];
    char option[64];
    char value[64];
    int on;
};
// The calls since the last clear, oldest first (at most 16 kept).
int stub_mod_option_calls(const StubModOptionCall** calls);
void stub_mod_option_calls_clear();
int psx_mod_feature_set_option(const char* mod, const char* feature, const char* option,
                               const char* value);
int psx_mod_feature_enable(const char* mod, const char* feature, int on);
