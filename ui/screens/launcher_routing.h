// How the launcher's SDL events reach the pages: pointer scaling on high-density windows, the
// close request, the one pending capture (a mod binding option, a launcher binding, hotkey or
// camera capture) and otherwise Dear ImGui. Also the per-frame capture checks, the switch for
// gamepad navigation and the high-density pointer correction.
#pragma once

#include "platform/platform_sdl3.h"

struct LauncherModel;
struct LauncherPlatform;

namespace rui {

// A stick or trigger counts as moved from this magnitude on.
inline constexpr int kCaptureAxisThreshold = 20000;

// What the launch preparation tells the routing, and what the routing asks of it.
struct PreparationGate {
    bool busy = false;            // a preparation job is queued or running
    bool close_requested = false; // set by the routing: close once the job ends
};

// Routes one event; true when it goes on to ImGui.
bool route_event(LauncherPlatform* platform, LauncherModel* model, SDL_Event* event,
                 PreparationGate* gate);
// Turns an event into the pending launcher capture's binding (or ends the capture).
void try_capture(LauncherModel* model, const SDL_Event& event);
// After the gamepad poll: the release wait and the held D-pad of a pad capture.
void capture_frame_checks(LauncherModel* model);
// Whether ImGui may navigate with the gamepad this frame.
bool pad_navigation_allowed(const LauncherModel* model, bool preparing);
// After the SDL back end's new frame: while a capture is pending, and until the buttons held then
// are released, ImGui sees no mouse button (the back end reads them from SDL's state, not only
// from the routed events).
void hold_back_pointer(const LauncherModel* model);
// After the SDL back end's new frame: logical display size and pointer on high-density windows.
void high_density_correction(const LauncherPlatform* platform);
// The short name of a gamepad button ("select" for back, "l1" for the left shoulder, ...).
const char* settings_pad_button_label(int button);

} // namespace rui
