// The launcher's script driver: ZOV_SCRIPT holds commands separated by ";" that switch views,
// click, turn the wheel, type, press keys and pad buttons, resize the window, wait, capture the
// window into PNG files and close the launcher, one command per frame, for automated runs and
// screenshots. Commands act as a player would: synthetic events in the window's queue, or model
// operations.
#pragma once

struct LauncherModel;
struct LauncherPlatform;

// Loads the script from a cleared state; prints "[dbg] script: N commands" when it has any.
void launcher_debug_init();
bool launcher_debug_active();
// "dump:PATH" writes the windows of the frame with their labelled items (as launcher-probe's
// --dump-windows does), "texts:PATH" every text the frame drew, one a line; the screens record
// what they draw only when the script has such a command.
enum class LauncherScriptDump { none, windows, texts };
bool launcher_debug_records();
// The dump the command just run asks for (and its path), once.
LauncherScriptDump launcher_debug_take_dump(const char** path);
// One step with the model; true once the script has finished (the model then closes: result 2).
bool launcher_debug_step(LauncherPlatform* p, LauncherModel* m);
// One step while a job owns the screen: only window-level commands run; true once finished.
bool launcher_debug_step_pending(LauncherPlatform* p);
// Writes the current framebuffer's (0, 0, width, height) as an RGB PNG, top row first.
bool launcher_capture_png(const char* path, int width, int height);
// Synthetic input pushed into the event queue.
void synth_pad_button(int button);
void synth_pad_axis(int axis, int value);
void synth_click(LauncherPlatform* p, float x, float y);
// A turn of the wheel by `notches` (negative: towards the player) with the pointer at (x, y).
void synth_wheel(LauncherPlatform* p, float x, float y, int notches);
void synth_key(LauncherPlatform* p, int keycode);
