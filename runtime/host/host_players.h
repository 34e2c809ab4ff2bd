// Player devices: opening and closing the gamepad of player slot 1 (by GUID and instance), the
// steering-wheel detection that turns the port into a JogCon, and the presentation of the
// resulting pad type to the SIO pad. Also the shared table of gamepads that the development
// input, the input guard and the policy's stick test open for themselves.
#pragma once

#include "host_base/host_player.h"

#include <functional>
#include <string>

// Start-up's fill of a slot from the settings: the device text (trimmed, lower-cased) gives no
// source for "none", the keyboard for "keyboard", any gamepad for "auto", "gamepad" and
// "controller", else the gamepad with that GUID (the trimmed text); then the pad mode, the
// preferred instance (kept only for a gamepad source) and the dead zone.
void player_input_fill(PlayerInput& player, const std::string& device_text, int32_t pad_mode,
                       int32_t preferred_instance, int32_t dead_zone);

// Brings the slot's gamepad in line with its source and GUID, then presents the pad type.
void refresh_player_devices();
// Stops force feedback and rumble, closes the haptic device and the gamepad. The GUID and the
// preferred instance stay, so a later refresh reopens the same device first.
void close_player(PlayerInput& player);
// 1 when the lower-cased name contains a wheel token; 0 for null or empty.
int psx_controller_name_is_wheel(const char* name);
// The joystick GUID text of an opened gamepad (empty when null), 32 lower-case hex digits.
void gamepad_guid_text(SDL_Gamepad* gamepad, char out[kPlayerGuidChars]);

// Calls `visit` for every connected gamepad, opening those not yet opened here. Each device is
// opened once and closed again once SDL reports it gone, so per-frame walks hold one reference
// per device.
void dev_for_each_gamepad(const std::function<void(SDL_Gamepad*)>& visit);
// Closes every gamepad of the table (tests and tear-down).
void dev_gamepads_close_all();
