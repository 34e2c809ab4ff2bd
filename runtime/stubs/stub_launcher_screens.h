// Stand-in for the launcher's screens until they land: a frame loop that only clears the window
// while it runs the script driver and the preparation jobs, and the switch that says no screens
// exist yet.
#pragma once

struct LauncherPlatform;
struct LauncherModel;
struct LauncherTheme;
union SDL_Event;

// The result of the loop once the window was asked to close.
inline constexpr int kLauncherLoopClosed = 2;
// What a frame hook answers to keep the loop running.
inline constexpr int kLauncherLoopContinue = -1;

// Called once per frame; any answer but kLauncherLoopContinue ends the loop with that result.
using LauncherFrameHook = int (*)(LauncherPlatform* platform, LauncherModel* model,
                                  const LauncherTheme* theme);
// Called with each event the loop takes from the queue.
using LauncherEventHook = void (*)(const SDL_Event* event);

// Loads the script, then each frame: waits up to 16 ms for events, notes a quit or window close,
// refreshes the metrics, polls a running job, polls the gamepads and assigns them to gamepad
// players, runs the frame hook, clears to the theme's background, runs one script step and a
// pending content import, and presents. It goes on while the model's launch_result is 0 and no
// close was asked, and always while a job runs. The result: the hook's answer, else launch_result
// when it is 1 or 3, else 2. Ending with play (1) or relaunch (3) writes the gamepad players'
// profiles first; the gamepads are closed before it returns.
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model,
                         const LauncherTheme* theme);
// True until the screens exist; the entry then hands over without a window.
bool launcher_screens_missing();
// Clears the switch (tests and launcher-probe run the window without screens) or sets it again.
void launcher_screens_set_missing(bool missing);
// The per-frame hook (null: none).
void launcher_backend_set_frame_hook(LauncherFrameHook hook);
// The per-event hook (null: none).
void launcher_backend_set_event_hook(LauncherEventHook hook);
