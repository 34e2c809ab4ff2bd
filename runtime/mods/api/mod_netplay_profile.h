// The title netplay profile a compiled-in game plugin may register (how the title plays online),
// with the session state that goes with it: active flag, chosen aspect, loading flag and the
// settings identity; and the content identity that peers compare. No plugin of this program
// registers one, so every query answers for the case without a profile.
#pragma once

#include <cstdint>

struct PSXModNetplayProfile {
    const char* plugin_id;
    const char* version;
    int32_t rollback;
    int32_t savestates;
    int32_t fast_boot;
    uint32_t aspect_mask;
    const char* renderer_plugin_id;
    uint32_t (*state_digest)();
    int32_t requires_texture_banks;
    const char* settings_package_id;
    const char* settings_feature_id;
    const char* settings_option_key;
    const char* settings_option_value;
    const char* loading_package_id;
    const char* loading_feature_id;
    const char* loading_plugin_id;
};

constexpr int kNetplayIdentityBytes = 65;

int psx_mod_register_netplay_profile(const PSXModNetplayProfile* profile);
const PSXModNetplayProfile* psx_mod_netplay_profile();
// Drops the registered profile and its session state, so a test can register another.
void psx_mod_netplay_forget_profile_for_tests();
const char* psx_mod_netplay_version(const char* fallback);
int psx_mod_netplay_rollback_supported();
int psx_mod_netplay_savestates_supported();
void psx_mod_netplay_set_active(int flag);
int psx_mod_netplay_is_active();
int psx_mod_netplay_set_aspect(int index);
int psx_mod_netplay_aspect();
int psx_mod_netplay_has_state_digest();
uint32_t psx_mod_netplay_state_digest();
int psx_mod_netplay_requires_texture_banks();
int psx_mod_netplay_renderer_allowed(int renderer);
int psx_mod_netplay_loading_feature(const char* package, const char* feature);
void psx_mod_netplay_set_loading(int flag);
int psx_mod_netplay_loading();
uint32_t psx_mod_netplay_session_id(uint32_t seed);
int psx_mod_netplay_set_options_identity(const char* hex);
// `out` holds at least kNetplayIdentityBytes.
int psx_mod_netplay_content_identity(const char* base, char* out);
