/*
 * Reports the connected gamepads and keeps them open in s_open, found again by joystick instance
 * id. A poll lists the devices, opens those without a slot, reads the gyroscope when asked, and
 * then closes the slots whose id is no longer listed. The button mask and the rest test look only
 * at open slots, so a pad has to be seen by a poll before they can tell anything about it.
 * Platform calls go through s_api, and a handle must be closed by the same table that opened it.
 */
#include "launcher/launcher_gamepads.h"

#include "launcher/launcher_ini_text.h"
#include "platform/platform_sdl3.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kMaskButtons = 26;
constexpr int kAxes = 6;
constexpr int kRestLimit = 7999;
// A GUID of 16 bytes takes 32 hexadecimal digits, and the terminator makes 33.
constexpr int kGuidTextBytes = 33;
constexpr int kGyroComponents = 3;
constexpr int kGyroZ = 2;
constexpr char kPlaceholderName[] = "Gamepad";

struct OpenPad {
    uint32_t id;
    void* pad; // null: free slot
    bool gyro_on;
};

OpenPad s_open[kLauncherPadSlots];

// `i` runs over all joysticks while `n` counts the gamepads among them, so a stored index is the
// joystick index that the other SDL calls expect, not the position in `out`.
int sdl_list(LauncherPadDevice* out, int capacity) {
    int n = 0;
    const int joysticks = SDL_NumJoysticks();
    for (int i = 0; i < joysticks && n < capacity; ++i) {
        if (!SDL_IsGameController(i)) continue;
        out[n++] = {i, static_cast<uint32_t>(SDL_JoystickGetDeviceInstanceID(i))};
    }
    return n;
}

void sdl_name(int index, char* out, size_t size) {
    const char* name = SDL_GameControllerNameForIndex(index);
    launcher_ini_copy(out, size, name ? name : "");
}

// An all-zero GUID means that SDL knows none; the text then stays empty, which open_pad logs as
// "unknown".
void sdl_guid(int index, char* out, size_t size) {
    const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(index);
    bool zero = true;
    for (uint8_t b : guid.data)
        zero &= b == 0;
    char text[kGuidTextBytes] = {};
    if (!zero) SDL_JoystickGetGUIDString(guid, text, sizeof text);
    launcher_ini_copy(out, size, text);
}

void* sdl_open(int index) {
    return SDL_GameControllerOpen(index);
}

void sdl_close(void* pad) {
    SDL_GameControllerClose(static_cast<SDL_GameController*>(pad));
}

// SDL hands over an allocated string or null: it is copied before it is freed, and SDL_free
// accepts null.
std::string sdl_mapping(void* pad) {
    char* text = SDL_GameControllerMapping(static_cast<SDL_GameController*>(pad));
    std::string out = text ? text : "";
    SDL_free(text);
    return out;
}

bool sdl_button(void* pad, int button) {
    return SDL_GetGamepadButton(static_cast<SDL_Gamepad*>(pad), button);
}

int sdl_axis(void* pad, int axis) {
    return SDL_GetGamepadAxis(static_cast<SDL_Gamepad*>(pad), axis);
}

bool sdl_has_gyro(void* pad) {
    return SDL_GameControllerHasSensor(static_cast<SDL_GameController*>(pad), SDL_SENSOR_GYRO);
}

bool sdl_switch_gyro(void* pad, bool on) {
    return SDL_GameControllerSetSensorEnabled(static_cast<SDL_GameController*>(pad),
                                              SDL_SENSOR_GYRO, on ? SDL_TRUE : SDL_FALSE) == 0;
}

bool sdl_read_gyro(void* pad, float out[3]) {
    return SDL_GameControllerGetSensorData(static_cast<SDL_GameController*>(pad), SDL_SENSOR_GYRO,
                                           out, kGyroComponents) == 0;
}

constexpr LauncherGamepadApi kSdlApi = {sdl_list,     sdl_name,        sdl_guid,     sdl_open,
                                        sdl_close,    sdl_mapping,     sdl_button,   sdl_axis,
                                        sdl_has_gyro, sdl_switch_gyro, sdl_read_gyro};

const LauncherGamepadApi* s_api = &kSdlApi;

// The gyroscope is switched off before the close, because the handle is no longer valid
// afterwards. A free slot passes through unharmed, so callers may run this over the whole table.
void close_slot(OpenPad& slot) {
    if (slot.pad != nullptr) {
        if (slot.gyro_on) s_api->switch_gyro(slot.pad, false);
        s_api->close(slot.pad);
    }
    slot = OpenPad{};
}

OpenPad* find_open(uint32_t id) {
    for (OpenPad& slot : s_open)
        if (slot.pad != nullptr && slot.id == id) return &slot;
    return nullptr;
}

// Takes the first free slot. When the platform cannot open the pad, the slot keeps a null handle
// and so still counts as free, and the next poll tries again. Null is also returned when no slot
// is free; the pad is then reported without being open.
OpenPad* open_pad(const LauncherPadDevice& device, const LauncherPadInfo& info) {
    for (OpenPad& slot : s_open) {
        if (slot.pad != nullptr) continue;
        slot = OpenPad{device.id, s_api->open(device.index), false};
        if (slot.pad == nullptr) return nullptr;
        std::fprintf(stderr,
                     "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                     info.id, info.name, info.guid[0] ? info.guid : "unknown",
                     s_api->mapping(slot.pad).c_str());
        return &slot;
    }
    return nullptr;
}

void update_gyro(OpenPad* slot, LauncherPadInfo& info, bool want_gyro) {
    if (slot == nullptr) return;
    if (!want_gyro) {
        if (slot->gyro_on) s_api->switch_gyro(slot->pad, false);
        slot->gyro_on = false;
        return;
    }
    // gyro_on records a successful switch, so the sensor is enabled once and not on every poll;
    // after a refusal the next poll asks again.
    if (!slot->gyro_on && s_api->has_gyro(slot->pad) && s_api->switch_gyro(slot->pad, true))
        slot->gyro_on = true;
    // Without a sample the zeros that launcher_input_poll put into `info` stay, and gyro_valid
    // remains 0.
    float sample[kGyroComponents] = {};
    if (slot->gyro_on && s_api->read_gyro(slot->pad, sample)) {
        info.gyro_valid = 1;
        info.gyro_rate = sample[kGyroZ];
    }
}

} // namespace

int launcher_input_poll(LauncherPadInfo* out, int capacity, bool want_gyro) {
    if (out == nullptr || capacity < 1) return 0;
    // `devices` has eight places, so a larger capacity must not reach the platform's list call.
    const int count = capacity < kLauncherPadSlots ? capacity : kLauncherPadSlots;
    for (int i = 0; i < count; ++i)
        out[i] = LauncherPadInfo{};
    LauncherPadDevice devices[kLauncherPadSlots];
    const int listed = s_api->list(devices, count);
    if (listed <= 0) {
        launcher_input_shutdown();
        return 0;
    }
    int filled = 0;
    for (; filled < listed; ++filled) {
        LauncherPadInfo& info = out[filled];
        const LauncherPadDevice& device = devices[filled];
        info.id = device.id;
        s_api->name(device.index, info.name, sizeof info.name);
        if (info.name[0] == '\0') launcher_ini_copy(info.name, sizeof info.name, kPlaceholderName);
        s_api->guid(device.index, info.guid, sizeof info.guid);
        OpenPad* slot = find_open(device.id);
        if (slot == nullptr) slot = open_pad(device, info);
        update_gyro(slot, info, want_gyro);
    }
    // Only the listed ids count, so a pad beyond `capacity` is closed too: with capacity 1, just
    // the first listed pad stays open. A slot freed here can be taken from the next poll on.
    for (OpenPad& slot : s_open) {
        if (slot.pad == nullptr) continue;
        bool listed_now = false;
        for (int i = 0; i < filled; ++i)
            listed_now |= out[i].id == slot.id;
        if (!listed_now) close_slot(slot);
    }
    return filled;
}

// With buttons 0 and 3 held, the result is 1 | 8 = 9.
uint32_t launcher_input_gamepad_button_mask(uint32_t id) {
    const OpenPad* slot = find_open(id);
    if (slot == nullptr) return 0;
    uint32_t mask = 0;
    for (int b = 0; b < kMaskButtons; ++b)
        if (s_api->button(slot->pad, b)) mask |= 1u << b;
    return mask;
}

bool launcher_input_gamepad_at_rest(uint32_t id) {
    const OpenPad* slot = find_open(id);
    if (slot == nullptr) return true;
    if (launcher_input_gamepad_button_mask(id) != 0) return false;
    for (int a = 0; a < kAxes; ++a) {
        const int v = s_api->axis(slot->pad, a);
        // The limit itself still counts as rest: 7999 passes and 8000 does not.
        if (v < -kRestLimit || v > kRestLimit) return false;
    }
    return true;
}

void launcher_input_shutdown() {
    for (OpenPad& slot : s_open)
        close_slot(slot);
}

void launcher_input_set_api(const LauncherGamepadApi* api) {
    s_api = api ? api : &kSdlApi;
}
