// The game window's mode (windowed, a borderless window covering the display, or exclusive
// fullscreen), switched at start-up, with the hotkey and from the in-game menu, and the size of
// the first window. Main thread only.
#pragma once

#include "platform/platform_sdl3.h"

#include <cstdint>

enum PsxWindowMode : int32_t {
    kWindowModeWindowed = 0,
    kWindowModeBorderless = 1,
    kWindowModeExclusive = 2,
};

// The windowed geometry is saved when the window leaves windowed mode and restored on return.
struct PsxWindowFullscreen {
    int32_t mode = kWindowModeWindowed;
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    bool maximized = false;
    bool bordered = true;
    bool resizable = true;
    bool cursor_visible = true;
};

// The main window's state.
extern PsxWindowFullscreen s_window_fullscreen;

// 0 on success or when the mode is already current; -1 for a mode outside 0..2, no window, or a
// display query or SDL call that failed (the recorded mode then stays).
int psx_window_fullscreen_set(SDL_Window* window, PsxWindowFullscreen* state, int mode);
// The main window's mode.
int host_window_fullscreen_mode();
// The first window's size for the display aspect num:den (a configured width in *w, 0 or less
// for none), fitted to the primary display's usable area.
void clamp_window_aspect(int* w, int* h, int num, int den);
