// A virtual SDL gamepad for the input tests: 6 axes, 21 buttons, a name, and the rumble values
// SDL hands it. Button and axis changes become visible after update().
#pragma once

#include "platform/platform_sdl3.h"

#include <string>
#include <utility>
#include <vector>

// Attaches a virtual game controller to SDL, opens it and feeds it input as a test asks. If
// attaching or opening fails, ok() returns false, so a test should check it first. Each input call
// ends with update(), so the new state can be read at once, and the destructor closes and detaches
// the device.
class VirtualPad {
  public:
    explicit VirtualPad(const char* name) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = 6;
        desc.nbuttons = 21;
        desc.name = name;
        // SDL hands this pointer back to the rumble callback, so the object must stay at its
        // address; that is why copying is deleted.
        desc.userdata = this;
        desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
            static_cast<VirtualPad*>(self)->rumbles.emplace_back(low, high);
            return 0;
        };
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index >= 0) joystick_ = SDL_JoystickOpen(index);
        if (joystick_ != nullptr) instance_ = SDL_JoystickInstanceID(joystick_);
        update();
    }
    ~VirtualPad() {
        if (joystick_ == nullptr) return;
        SDL_JoystickClose(joystick_);
        // Detaching takes a device index, which can shift as devices come and go, so the pad is
        // found again by its instance ID.
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == instance_) SDL_JoystickDetachVirtual(i);
        update();
    }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    bool ok() const { return joystick_ != nullptr; }
    SDL_JoystickID instance() const { return instance_; }
    void button(int b, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0);
        update();
    }
    void axis(int a, int value) {
        SDL_JoystickSetVirtualAxis(joystick_, a, static_cast<Sint16>(value));
        update();
    }
    static void update() {
        SDL_JoystickUpdate();
        SDL_GameControllerUpdate();
    }

    std::vector<std::pair<Uint16, Uint16>> rumbles;

  private:
    SDL_Joystick* joystick_ = nullptr;
    SDL_JoystickID instance_ = -1;
};
