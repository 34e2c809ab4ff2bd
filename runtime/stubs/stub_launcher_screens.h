// Stand-in for the launcher's screens until they land: a frame loop that only clears the window
// while it runs the script driver and the preparation jobs, and the switch that says no screens
// exist yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// ---- File and folder pickers (stand-ins: every pick is answered as cancelled) ----

// The completion of a pick: the chosen path, or null when the player cancelled.
using PickCompletion = std::function<void(const char* path)>;

// One request for a file or a folder.
struct PickRequest {
    int32_t kind = 0; // 0 open a file, 1 name a file to save, 2 choose a folder
    std::string title;
    std::vector<std::string> filters;
    std::string filter_desc;
    std::string start_path;
    bool embedded = false; // the built-in browser draws inside the setup wizard
    PickCompletion on_pick;
};

inline constexpr size_t kPickerTitleBytes = 96;
inline constexpr size_t kPickerPathBytes = 1024;
inline constexpr size_t kPickerMessageBytes = 256;

// The built-in file browser's state.
struct BuiltinPickerState {
    bool open = false;
    bool embedded = false;
    bool focus_name = false;
    int32_t kind = 0;
    char title[kPickerTitleBytes] = "Select file";
    char folder[kPickerPathBytes] = {};
    char name[kPickerPathBytes] = {};
    char message[kPickerMessageBytes] = {};
    bool overwrite_armed = false;
    std::vector<std::string> filters;
    std::string filter_desc;
    PickCompletion on_pick;
};

// The built-in browser (closed) and whether a desktop dialog failed to run (never).
extern BuiltinPickerState g_picker;
extern bool g_native_picker_failed;

// Each answers the request once with null, as a cancelled pick.
void ui_pick(LauncherModel* model, PickRequest request);
void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> filters,
                  const char* description, PickCompletion on_pick);
void ui_pick_folder(LauncherModel* model, const char* title, PickCompletion on_pick);
void open_builtin_picker(LauncherModel* model, PickRequest request);
