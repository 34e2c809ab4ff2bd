/*
 * Keeps slot 1's gamepad handle matched to the configured source and tells the SIO port which pad
 * type to show. A refresh closes a handle that no longer fits, picks and opens a device, and
 * presents the type last, since that depends on the wheel flag and instance set by the opening.
 * The last presentation is remembered, so a live pad is not reset for nothing. A separate table
 * holds the development input's gamepads, with its own references and its own closing.
 */
#include "host/host_players.h"

#include "host/host_input_map.h"
#include "host/host_jogcon.h"
#include "host/host_local_mouse.h"
#include "host/host_pad_ext.h"
#include "host/host_pad_mode.h"
#include "psx/ports/psx_netplay.h"
#include "psx/sio/sio_pad.h"
#include "savestate/api/psx_selfcheck.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// Matched as substrings of a lower-cased name, so each token must be lower case: "Racing Wheel"
// becomes "racing wheel" and matches "wheel".
constexpr const char* kWheelTokens[] = {
    "wheel", "g29",  "g920", "g923",      "g27",          "g25",     "driving force", "t150",
    "t300",  "t500", "t248", "tx racing", "thrustmaster", "fanatec", "moza"};

// SDL2's joystick ids start at 0; -1 is its invalid id.
constexpr SDL_JoystickID kNoJoystick = -1;

struct Presented {
    int32_t source = 0;
    uint8_t wheel = 0;
    int32_t instance = 0;
    bool live = false;
} s_presented;

// Keyed by instance id, which tells two pads of the same model apart where a GUID would not.
std::map<SDL_JoystickID, SDL_Gamepad*>& dev_table() {
    static std::map<SDL_JoystickID, SDL_Gamepad*> table;
    return table;
}

SDL_JoystickID gamepad_instance(SDL_Gamepad* gamepad) {
    SDL_Joystick* joystick = gamepad ? SDL_GetGamepadJoystick(gamepad) : nullptr;
    return joystick ? SDL_JoystickInstanceID(joystick) : kNoJoystick;
}

void guid_at(int index, char out[kPlayerGuidChars]) {
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), out, kPlayerGuidChars);
}

// Step 3 of the refresh: the index of the device to open, or -1.
int choose_device(const PlayerInput& p) {
    // The preferred instance wins at once, then the first GUID match, then the first gamepad. With
    // GUID A, preferred instance 7 and devices B, A (id 5), A (id 7), the loop notes 0 and 1 and
    // returns 2. Without id 7 it returns 1, and with no A connected it falls back to B at 0.
    int guid_match = -1, first = -1;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        if (id == kNoJoystick || !SDL_IsGamepad(i)) continue;
        char guid[kPlayerGuidChars] = {};
        guid_at(i, guid);
        const bool guid_free = p.device_guid[0] == '\0' || std::strcmp(p.device_guid, guid) == 0;
        if (id == p.preferred_instance && guid_free) return i;
        if (guid_match < 0 && p.device_guid[0] != '\0' && std::strcmp(p.device_guid, guid) == 0)
            guid_match = i;
        if (first < 0) first = i;
    }
    return guid_match >= 0 ? guid_match : first;
}

void open_device(PlayerInput& p, int index, int slot) {
    if (SDL_JoystickGetDeviceInstanceID(index) == kNoJoystick) return;
    SDL_Gamepad* gamepad = SDL_OpenGamepad(index);
    if (gamepad == nullptr) return;
    p.gamepad = gamepad;
    p.open_instance = gamepad_instance(gamepad);
    p.preferred_instance = p.open_instance;
    // Replaces the wanted GUID with the opened one. After a fallback to another pad, the next
    // refresh would otherwise see a mismatch and close it again.
    gamepad_guid_text(gamepad, p.device_guid);
    const char* name = SDL_GetGamepadName(gamepad);
    p.wheel = psx_controller_name_is_wheel(name) ? 1 : 0;
    std::printf("fenwarp runtime: opened controller for slot %d (instance %d): %s\n", slot + 1,
                p.open_instance, name != nullptr && name[0] != '\0' ? name : "(unnamed)");
    if (p.wheel)
        std::printf(
            "fenwarp runtime: steering wheel detected for slot %d; using JogCon SIO input\n",
            slot + 1);
    p.rumble_sent = 0;
    p.rumble_failure_reported = 0;
}

void present_pad_type(PlayerInput& p) {
    const bool live = live_pad_mode(0);
    // Skips only when the pad was live, still is, and the device is unchanged: presenting again
    // would reset a DualShock in use. A pad that is not live is presented at every refresh.
    if (live && s_presented.live && s_presented.source == p.source &&
        s_presented.wheel == p.wheel && s_presented.instance == p.open_instance)
        return;
    s_presented = Presented{p.source, p.wheel, p.open_instance, live};
    const int profile = assert_sio_pad_profile(0, false);
    if (live) {
        sio_reset_dualshock(0);
        return;
    }
    // A mod's type of 0 or more wins; otherwise a wheel gives JogCon, profile 1 gives analog and
    // the rest digital.
    int type = mod_pad_transform_initial_type(0);
    if (type < 0)
        type = p.wheel ? PAD_MODE_JOGCON : profile == 1 ? PAD_MODE_ANALOG : PAD_MODE_DIGITAL;
    if (type == PAD_MODE_ANALOG || type == PAD_MODE_JOGCON) sio_set_pad_config_capable(0, 1);
    sio_set_pad_type(0, type, 0x80, 0x80, 0x80, 0x80);
}

} // namespace

void player_input_fill(PlayerInput& p, const std::string& device_text, int32_t pad_mode,
                       int32_t preferred_instance, int32_t dead_zone) {
    const std::string device = FenwarpV4::normalize_launcher_device(device_text);
    p.device_guid[0] = '\0';
    if (device == "none" || device.empty()) {
        p.source = kPlayerSourceNone;
    } else if (device == "keyboard") {
        p.source = kPlayerSourceKeyboard;
    } else {
        p.source = kPlayerSourceGamepad;
        if (device != "auto" && device != "gamepad" && device != "controller")
            std::snprintf(p.device_guid, sizeof p.device_guid, "%s",
                          trim_copy(device_text).c_str());
    }
    p.pad_mode = pad_mode;
    p.preferred_instance = p.source == kPlayerSourceGamepad ? preferred_instance : -1;
    p.dead_zone = dead_zone;
}

void gamepad_guid_text(SDL_Gamepad* gamepad, char out[kPlayerGuidChars]) {
    out[0] = '\0';
    SDL_Joystick* joystick = gamepad ? SDL_GetGamepadJoystick(gamepad) : nullptr;
    if (joystick != nullptr)
        SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), out, kPlayerGuidChars);
}

int psx_controller_name_is_wheel(const char* name) {
    if (name == nullptr || name[0] == '\0') return 0;
    std::string lower = name;
    // The cast matters for names beyond ASCII: a negative char passed to tolower is undefined.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* token : kWheelTokens)
        if (lower.find(token) != std::string::npos) return 1;
    return 0;
}

void close_player(PlayerInput& p) {
    // Force feedback and rumble are stopped while their handles are still open; after the closes
    // there would be nothing to send the stop through.
    const JogconFfbBackend backend = psx_jogcon_haptic_backend(&p);
    if (p.jogcon_ffb_playing && backend.stop != nullptr) backend.stop(backend.state);
    p.jogcon_ffb_playing = 0;
    p.jogcon_last_ffb = {};
    psx_jogcon_haptic_close(&p);
    p.haptic_open_attempted = 0;
    if (p.gamepad != nullptr) {
        if (p.rumble_small != 0 || p.rumble_large != 0) SDL_RumbleGamepad(p.gamepad, 0, 0, 0);
        SDL_CloseGamepad(p.gamepad);
        p.gamepad = nullptr;
        p.open_instance = -1;
    }
    p.wheel = 0;
    p.rumble_small = 0;
    p.rumble_large = 0;
    p.rumble_sent = 0;
    p.rumble_failure_reported = 0;
}

void refresh_player_devices() {
    psx_local_mouse_reset();
    const bool netplay = psx_netplay_active() != 0;
    PlayerInput& p = g_players[0];
    if (p.gamepad != nullptr) {
        char open_guid[kPlayerGuidChars] = {};
        gamepad_guid_text(p.gamepad, open_guid);
        const bool connected = SDL_GamepadConnected(p.gamepad);
        // Both GUIDs must be known to count as a mismatch, so "auto" keeps whichever pad is open.
        const bool other_wanted = p.device_guid[0] != '\0' && open_guid[0] != '\0' &&
                                  std::strcmp(p.device_guid, open_guid) != 0;
        if (p.source != kPlayerSourceGamepad || !connected || other_wanted) close_player(p);
    } else if (p.source != kPlayerSourceGamepad) {
        // There is no gamepad to close here, but the wheel flag, rumble values and haptic state
        // still have to be cleared.
        close_player(p);
    }
    if (p.source == kPlayerSourceGamepad && p.gamepad == nullptr) {
        const int index = choose_device(p);
        if (index >= 0) open_device(p, index, 0);
    }
    // Netplay and the self-check keep the port's current type, although the device has been opened
    // or closed above all the same.
    if (netplay || psx_selfcheck_input_locked()) return;
    present_pad_type(p);
}

void dev_for_each_gamepad(const std::function<void(SDL_Gamepad*)>& visit) {
    auto& table = dev_table();
    // Disconnected handles go first, so the walk below starts from live ones. erase returns the
    // next entry because the erased iterator is no longer valid.
    for (auto it = table.begin(); it != table.end();) {
        if (SDL_GamepadConnected(it->second)) {
            ++it;
            continue;
        }
        SDL_CloseGamepad(it->second);
        it = table.erase(it);
    }
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        if (id == kNoJoystick || !SDL_IsGamepad(i)) continue;
        auto found = table.find(id);
        if (found == table.end()) {
            SDL_Gamepad* gamepad = SDL_OpenGamepad(i);
            if (gamepad == nullptr) continue;
            found = table.emplace(id, gamepad).first;
        }
        visit(found->second);
    }
}

void dev_gamepads_close_all() {
    // clear drops only the pointers, so the handles must be closed before it.
    for (auto& [id, gamepad] : dev_table())
        SDL_CloseGamepad(gamepad);
    dev_table().clear();
}
