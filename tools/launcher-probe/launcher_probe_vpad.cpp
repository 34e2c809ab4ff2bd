/*
 * Keeps a list of opened virtual SDL joysticks and drives them by their position in it. Attaching
 * appends a pad, the button and axis calls look it up and push the new state through SDL, and
 * detaching empties its slot without removing it, so the later pads keep their numbers.
 */
#include "launcher_probe_vpad.h"

#include "platform/platform_sdl3.h"

#include <cstdio>
#include <vector>

namespace {

constexpr int kVpadAxes = 6;
constexpr int kVpadButtons = 21;
constexpr int kTriggerLeft = 4;
constexpr int kTriggerRight = 5;
// SDL2 reads a virtual trigger left at raw 0 as half pressed; the lowest raw value is released.
constexpr Sint16 kTriggerReleased = -32768;

// The attached pads stay open for the probe's life, so their axes can be set.
std::vector<SDL_Joystick*> s_vpads;

// Null both for a number outside the list and for a pad already detached.
SDL_Joystick* vpad_at(int k) {
    return k >= 0 && static_cast<size_t>(k) < s_vpads.size() ? s_vpads[static_cast<size_t>(k)]
                                                             : nullptr;
}

} // namespace

// The returned instance id is SDL's own; the other functions take the pad's position in s_vpads
// instead.
int probe_vpad_attach(const char* name) {
    if (!SDL_InitSubSystem(SDL_INIT_JOYSTICK)) {
        std::fprintf(stderr, "launcher-probe: SDL joystick start failed: %s\n", SDL_GetError());
        return -1;
    }
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = kVpadAxes;
    desc.nbuttons = kVpadButtons;
    desc.name = name;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    SDL_Joystick* joystick = index < 0 ? nullptr : SDL_JoystickOpen(index);
    if (joystick == nullptr) {
        std::fprintf(stderr, "launcher-probe: vpad attach failed: %s\n", SDL_GetError());
        return -1;
    }
    SDL_JoystickSetVirtualAxis(joystick, kTriggerLeft, kTriggerReleased);
    SDL_JoystickSetVirtualAxis(joystick, kTriggerRight, kTriggerReleased);
    // SDL passes on a virtual pad's new state when joysticks are updated, so the triggers are at
    // rest before the pad is handed out.
    SDL_JoystickUpdate();
    s_vpads.push_back(joystick);
    return SDL_JoystickInstanceID(joystick);
}

// Detached pads still count, because their slots stay in the list.
int probe_vpad_count() {
    return static_cast<int>(s_vpads.size());
}

bool probe_vpad_button(int k, int button, bool down) {
    SDL_Joystick* joystick = vpad_at(k);
    if (joystick == nullptr) return false;
    SDL_JoystickSetVirtualButton(joystick, button, down ? SDL_PRESSED : SDL_RELEASED);
    SDL_JoystickUpdate();
    return true;
}

// Raw values from -32768 to 32767 reach SDL unchanged. The result tells only whether the pad
// exists.
bool probe_vpad_axis(int k, int axis, int raw) {
    SDL_Joystick* joystick = vpad_at(k);
    if (joystick == nullptr) return false;
    SDL_JoystickSetVirtualAxis(joystick, axis, static_cast<Sint16>(raw));
    SDL_JoystickUpdate();
    return true;
}

bool probe_vpad_detach(int k) {
    SDL_Joystick* joystick = vpad_at(k);
    if (joystick == nullptr) return false;
    // The id has to be read while the joystick is still open. Device indexes shift as pads come
    // and go, so the loop below finds the current index by this id.
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
    SDL_JoystickClose(joystick);
    s_vpads[static_cast<size_t>(k)] = nullptr;
    for (int index = 0; index < SDL_NumJoysticks(); ++index)
        if (SDL_JoystickGetDeviceInstanceID(index) == id)
            return SDL_JoystickDetachVirtual(index) == 0;
    return false;
}
