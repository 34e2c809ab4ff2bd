// The launcher's window: an SDL window with an OpenGL 3.3 core context, sized for the display it
// lands on, with its logical, window-unit and pixel sizes and scale factors kept current.
#pragma once

#include <cstdint>

struct SDL_Window;

struct LauncherPlatform {
    SDL_Window* window;
    void* gl_context;
    int32_t logical_width;
    int32_t logical_height;
    int32_t pixel_width;
    int32_t pixel_height;
    float ui_scale;
    float window_scale;
    bool quit_requested;
};

// 1: closing the window (or failing to open it) shuts SDL down; 0: SDL stays for the host.
void launcher_platform_set_quit_sdl(int quit_sdl);
// Opens the window for a UI of logical_width x logical_height (fitted to the usable area);
// true with the context current, false with both handles null. A null title reads "Launcher".
bool launcher_platform_open(LauncherPlatform* p, const char* title, int logical_width,
                            int logical_height);
void launcher_platform_refresh_metrics(LauncherPlatform* p);
// The image at `path` as the window icon; nothing when it does not load.
void launcher_platform_set_icon(LauncherPlatform* p, const char* path);
// Swaps the buffers: the swap's result, 0 with no window.
int launcher_platform_present(LauncherPlatform* p);
// Destroys the context and the window, then shuts SDL down when asked to. Safe to call twice.
void launcher_platform_close(LauncherPlatform* p);
