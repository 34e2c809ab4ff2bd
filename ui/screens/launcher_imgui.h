// The launcher window's frame loop: from the window the entry opened until PLAY, a close or a
// relaunch, with Dear ImGui over SDL2 and OpenGL 3. Everything it creates lives for one call.
#pragma once

struct LauncherPlatform;
struct LauncherModel;
struct LauncherTheme;
union SDL_Event;

// What a frame hook answers to keep the loop running.
inline constexpr int kLauncherLoopContinue = -1;

// Called once per frame; for the early hook any answer but kLauncherLoopContinue ends the loop
// with that result (1 and 3 still write the binding files), the late hook's answer is ignored.
using LauncherFrameHook = int (*)(LauncherPlatform* platform, LauncherModel* model,
                                  const LauncherTheme* theme);
// Called with each event the loop takes from the queue, before it is routed.
using LauncherEventHook = void (*)(const SDL_Event* event);

// Runs the window: 1 play or resume, 2 closed, 3 relaunch, 0 a model job was still running.
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model,
                         const LauncherTheme* theme);
// Test seams, null in the program: right after ImGui's new frame, right after the script step,
// once the run's result is decided (the model as the run leaves it), and for each event.
void launcher_backend_set_frame_hook(LauncherFrameHook hook);
void launcher_backend_set_late_frame_hook(LauncherFrameHook hook);
void launcher_backend_set_end_hook(LauncherFrameHook hook);
void launcher_backend_set_event_hook(LauncherEventHook hook);
