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

} // namespace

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
    SDL_JoystickUpdate();
    s_vpads.push_back(joystick);
    return SDL_JoystickInstanceID(joystick);
}
