/*
 * Decides for each slot whether its pad is live, with the player toggling analog mode, or has a
 * fixed profile, and which mode applies. live_pad_mode is the central test: assert_sio_pad_profile
 * uses it to set up the port, and toggle_live_pad_mode uses it to refuse the hotkey. When a mod
 * policy is installed, controller_policy_resolve_mode gathers stick and d-pad activity into a
 * query, and policy_ask checks the answer. The choices live in g_host_pad_mode, which the sampling
 * code reads as well.
 */
#include "host/host_pad_mode.h"

#include "host/host_input_map.h"
#include "host/host_keybinds.h"
#include "host/host_osd.h"
#include "host/host_pad_ext.h"
#include "host/host_pad_sample.h"
#include "host/host_players.h"
#include "host/host_runtime_menu.h"
#include "host/host_savestate_menu.h"
#include "platform/platform_sdl3.h"
#include "psx/ports/psx_netplay.h"
#include "psx/sio/sio_pad.h"
#include "savestate/api/netplay_config.h"
#include "savestate/api/psx_rewind.h"
#include "savestate/api/psx_selfcheck.h"

#include <cmath>
#include <cstdio>

HostPadMode g_host_pad_mode{};

namespace {

constexpr int kToggleOsdMs = 1500;
constexpr uint32_t kPolicyQuerySize = 48;
constexpr uint16_t kDpadBits = 0x10 | 0x20 | 0x40 | 0x80;
constexpr int kAxisLeftX = 0;
constexpr int kAxisLeftY = 1;

bool valid_slot(int slot) {
    return slot >= 0 && slot < kPlayerCount;
}

bool policy_installed(int slot) {
    return valid_slot(slot) && g_host_pad_mode.mod_controller_policy[slot].callback != nullptr;
}

bool multitap_digital_only() {
    return sio_pad_on_multitap() && !sio_get_multitap_analog();
}

// Measures the stick's distance from rest, not each axis: with a deadzone of 8000, x = y = 6000
// gives about 8485 and counts as moved.
bool left_stick_beyond(SDL_Gamepad* gamepad, int32_t deadzone) {
    const double x = SDL_GetGamepadAxis(gamepad, kAxisLeftX);
    const double y = SDL_GetGamepadAxis(gamepad, kAxisLeftY);
    return std::sqrt(x * x + y * y) > deadzone;
}

} // namespace

bool live_pad_mode(int slot) {
    if (!valid_slot(slot)) return false;
    // Anything that fixes the mode rules out a live pad, so a live slot never has a policy
    // callback.
    if (g_host_pad_mode.controller_mode_locked || g_players[slot].wheel || policy_installed(slot) ||
        g_host_pad_mode.mod_controller_mode_override[slot] != -1 ||
        mod_controller_source_present(slot) || mod_pad_transform_initial_type(slot) >= 0 ||
        sio_pad_on_multitap() || psx_netplay_active() || psx_selfcheck_input_locked())
        return false;
    return !psx_start_consumer_enabled();
}

int assert_sio_pad_profile(int slot, bool force_connected) {
    if (!valid_slot(slot)) return kPadModeAnalog;
    const PlayerInput& p = g_players[slot];
    const int configured = multitap_digital_only() ? kPadModeDigital : p.pad_mode;
    const bool live = live_pad_mode(slot);
    const ModControllerPolicy& policy = g_host_pad_mode.mod_controller_policy[slot];
    // A live pad starts out digital, yet is marked configuration-capable below so that it can
    // leave that mode.
    const int profile = live                         ? kPadModeDigital
                        : policy.callback != nullptr ? policy.initial_mode
                                                     : configured;
    sio_set_pad_connected(slot, force_connected || p.source != kPlayerSourceNone);
    const bool capable = policy.callback != nullptr
                             ? policy.config_capable != 0
                             : live || p.wheel || configured != kPadModeDigital;
    sio_set_pad_config_capable(slot, capable);
    return profile;
}

uint32_t policy_query_mode(int mode) {
    return mode == kPadModeDigital ? kPadModeDigital : kPadModeAnalog;
}

// Calls the callback without a null test, so the caller must have checked that the slot has a
// policy.
int policy_ask(const PadPolicyQuery& query, int fallback) {
    const uint32_t answer = g_host_pad_mode.mod_controller_policy[query.slot].callback(&query);
    if (answer == kPadModeAnalog || answer == kPadModeDigital) return static_cast<int>(answer);
    std::fprintf(stderr, "fenwarp: mod controller policy returned invalid mode %u (player %u)\n",
                 answer, query.player_number);
    return fallback;
}

int controller_policy_resolve_mode(int slot, int player_number, int configured_mode,
                                   PadSources sources, const PlayerInput& player, uint16_t buttons,
                                   const uint8_t sticks[4]) {
    if (!policy_installed(slot)) return configured_mode;
    PadPolicyQuery q{};
    q.size = kPolicyQuerySize;
    q.player_number = static_cast<uint32_t>(player_number);
    q.slot = static_cast<uint32_t>(slot);
    q.configured_mode = q.mode = policy_query_mode(configured_mode);
    const bool own =
        sources.own_device && player.source == kPlayerSourceGamepad && player.gamepad != nullptr;
    bool stick = false, dpad = false;
    // The slot's own gamepad takes precedence; the scan of all gamepads runs only when there is no
    // such pad to read.
    if (own) {
        stick = left_stick_beyond(player.gamepad, player_deadzone(player));
        // Reading with analog set keeps stick axes mapped to the d-pad from counting as d-pad use.
        // Pressed bits are clear, so Up alone leaves 0xE0 of the 0xF0 mask and marks the d-pad
        // active.
        const uint16_t word = controller_pad_buttons(controller_map_for(player), player.gamepad,
                                                     true, player_deadzone(player), 0);
        dpad = (word & kDpadBits) != kDpadBits;
    } else if (sources.any_controller) {
        dev_for_each_gamepad([&](SDL_Gamepad* gamepad) {
            stick |= left_stick_beyond(gamepad, controller_deadzone);
            PlayerInput temp;
            // The temporary player exists to carry the device GUID into the map lookup.
            temp.source = kPlayerSourceGamepad;
            gamepad_guid_text(gamepad, temp.device_guid);
            const uint16_t word = controller_pad_buttons(controller_map_for(temp), gamepad, true,
                                                         controller_deadzone, 0);
            dpad |= (word & kDpadBits) != kDpadBits;
        });
    }
    if (sources.keyboard) dpad |= psx_keybinds_dpad_active(pad_keyboard_state(), player_number);
    q.left_stick_active = stick ? 1 : 0;
    q.dpad_active = dpad ? 1 : 0;
    q.buttons = buttons;
    q.left_x = sticks[0];
    q.left_y = sticks[1];
    q.right_x = sticks[2];
    q.right_y = sticks[3];
    // The fallback is the configured mode as passed in, not the normalised value in the query.
    return policy_ask(q, configured_mode);
}

void toggle_live_pad_mode(int slot) {
    if (slot != 0 || !live_pad_mode(slot) || !sio_get_pad_connected(slot)) return;
    // While a menu, the rewind view or the savestate guard is up, the hotkey does nothing and
    // shows no message.
    if (g_host_savestate_menu.open || psx_rewind_is_open() || psx_runtime_menu_is_open() ||
        savestate_input_guard_active())
        return;
    // This text stays when the toggle is refused.
    const char* text = "Controller mode is locked by the game";
    if (sio_toggle_pad_mode(slot))
        text = sio_get_pad_analog(slot) == PAD_MODE_ANALOG ? "Digital mode requested"
                                                           : "Analog mode requested";
    host_osd_push(text, kToggleOsdMs);
}
