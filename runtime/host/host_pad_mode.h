// Pad modes of port 1: a fixed-profile pad (digital or analog, chosen by the configuration, a
// mod or the attached wheel) or a live DualShock whose analog mode the player toggles and the
// game may switch or lock. Also the mod controller policy that chooses the mode frame by frame.
#pragma once

#include "host_base/host_player.h"

#include <cstdint>

inline constexpr int32_t kPadModeAnalog = 1;
inline constexpr int32_t kPadModeDigital = 2;

struct PadPolicyQuery {
    uint32_t size; // 48
    uint32_t player_number;
    uint32_t slot;
    uint32_t configured_mode;
    uint32_t mode;
    uint32_t left_stick_active;
    uint32_t dpad_active;
    uint32_t buttons;
    uint32_t left_x;
    uint32_t left_y;
    uint32_t right_x;
    uint32_t right_y;
};
static_assert(sizeof(PadPolicyQuery) == 48);

using PadPolicyCallback = uint32_t (*)(const PadPolicyQuery* query);

struct ModControllerPolicy {
    PadPolicyCallback callback; // null: none
    int32_t initial_mode;
    int32_t config_capable;
};

// Where a slot's input may come from.
struct PadSources {
    uint8_t own_device;
    uint8_t keyboard;
    uint8_t any_controller;
};

// The controller mode lock and what mods chose per player.
struct HostPadMode {
    uint8_t controller_mode_locked = 0;
    int32_t mod_controller_mode_override[kPlayerCount] = {-1};
    ModControllerPolicy mod_controller_policy[kPlayerCount] = {};
};
extern HostPadMode g_host_pad_mode;

bool live_pad_mode(int slot);
// Sets the port's connected and configuration-capable flags; returns the profile mode.
int assert_sio_pad_profile(int slot, bool force_connected);
int controller_policy_resolve_mode(int slot, int player_number, int configured_mode,
                                   PadSources sources, const PlayerInput& player, uint16_t buttons,
                                   const uint8_t sticks[4]);
// The "AnalogMode" hotkey action.
void toggle_live_pad_mode(int slot);
// The normalised mode a policy query carries: 2 stays 2, anything else is 1.
uint32_t policy_query_mode(int mode);
// Asks the slot's policy; its answer (1 or 2), else logs and returns `fallback`.
int policy_ask(const PadPolicyQuery& query, int fallback);
