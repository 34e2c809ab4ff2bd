// Stand-ins of the launcher's mods page and the in-game menu's feature changes until they land.
#pragma once

#include <cstdint>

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
