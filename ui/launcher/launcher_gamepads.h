// The launcher's own small set of open gamepads, apart from the game's controller handling: they
// are opened and closed as they come and go, reported once per frame, and asked which buttons are
// held and whether they are at rest. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int kLauncherPadSlots = 8;
inline constexpr size_t kLauncherPadNameBytes = 64;
inline constexpr size_t kLauncherPadGuidBytes = 40;

struct LauncherPadInfo {
    uint32_t id;                      // joystick instance id
    char name[kLauncherPadNameBytes]; // "Gamepad" when the platform has none
    char guid[kLauncherPadGuidBytes]; // hexadecimal text; empty when unknown
    int32_t gyro_valid;               // a gyroscope sample was read in this poll
    float gyro_rate;                  // its third component, rad/s about the pad's z axis
};

// One connected gamepad as the platform lists it.
struct LauncherPadDevice {
    int index; // the platform's device index, valid until the next list
    uint32_t id;
};

// The platform's gamepad calls; one implementation (SDL's) in the program, fakes in tests.
struct LauncherGamepadApi {
    // Fills at most `capacity` connected gamepads in the platform's order; returns how many.
    int (*list)(LauncherPadDevice* out, int capacity);
    void (*name)(int index, char* out, size_t size);
    void (*guid)(int index, char* out, size_t size);
    void* (*open)(int index);
    void (*close)(void* pad);
    std::string (*mapping)(void* pad);
    bool (*button)(void* pad, int button);
    int (*axis)(void* pad, int axis);
    bool (*has_gyro)(void* pad);
    bool (*switch_gyro)(void* pad, bool on);
    bool (*read_gyro)(void* pad, float out[3]);
};

// Fills `out` with the connected gamepads (at most min(capacity, 8)), opening new ones and closing
// those that are gone; the gyroscope is read only while `want_gyro` is asked.
int launcher_input_poll(LauncherPadInfo* out, int capacity, bool want_gyro);
// Bit n set while button n of the open pad is held (SDL3's gamepad button order); 0 for no pad.
uint32_t launcher_input_gamepad_button_mask(uint32_t id);
// True when no open pad has the id, or no button is held and every axis is within +-7999.
bool launcher_input_gamepad_at_rest(uint32_t id);
// Closes every open pad, switching off gyroscopes this module switched on.
void launcher_input_shutdown();

// Tests: a fake platform (null: SDL's again); closes nothing, so call launcher_input_shutdown
// first.
void launcher_input_set_api(const LauncherGamepadApi* api);
