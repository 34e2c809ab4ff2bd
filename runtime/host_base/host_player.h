// Host player slots: which host device feeds an emulated controller port. The build has one
// slot, for port 1. The host frame reads it; the input code fills and refreshes it.
#pragma once

#include "platform/platform_sdl3.h"

#include <cstdint>

enum PlayerSource : int32_t {
    kPlayerSourceNone = 0,
    kPlayerSourceKeyboard = 1,
    kPlayerSourceGamepad = 2,
};

inline constexpr int kPlayerGuidChars = 40;
inline constexpr int kPlayerCount = 1;
// A player's pad before anything configures it: analog, with the stick dead zone every host
// input path starts from.
inline constexpr int32_t kPlayerDefaultPadMode = 1;
inline constexpr int32_t kDefaultDeadzone = 3277;

// The JogCon's last force-feedback command: motor force and spring strength.
struct PsxJogconFfb {
    int32_t force;
    int32_t spring;
};

struct PlayerInput {
    int32_t source = kPlayerSourceNone;
    char device_guid[kPlayerGuidChars] = {};  // SDL joystick GUID text; empty: any gamepad
    int32_t pad_mode = kPlayerDefaultPadMode; // 1 analog, 2 digital
    int32_t dead_zone = kDefaultDeadzone;     // not positive: the global dead zone
    SDL_Gamepad* gamepad = nullptr;
    int32_t open_instance = -1;
    int32_t preferred_instance = -1;
    uint8_t rumble_small = 0;
    uint8_t rumble_large = 0;
    uint8_t rumble_sent = 0;
    uint8_t rumble_failure_reported = 0;
    uint8_t wheel = 0;
    SDL_Haptic* jogcon_haptic = nullptr;
    int32_t jogcon_constant_effect = -1;
    int32_t jogcon_spring_effect = -1;
    PsxJogconFfb jogcon_last_ffb = {};
    int32_t jogcon_ffb_playing = 0;
    uint8_t haptic_open_attempted = 0;
};

extern PlayerInput g_players[kPlayerCount];
