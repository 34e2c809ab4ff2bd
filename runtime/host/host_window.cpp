/*
 * Moves a window between windowed, borderless and exclusive mode, and works out the size of the
 * first window. A switch saves the geometry if windowed mode is being left, queries the display,
 * drops any fullscreen, then applies the target geometry and records the mode. A later return to
 * windowed mode is built from those saved fields, so one state object must stay with one window.
 */
#include "host/host_window.h"

#include "platform/platform_switch_read.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

PsxWindowFullscreen s_window_fullscreen;

namespace {

constexpr int kMinWindowWidth = 640;
constexpr int kLinesPerStep = 360;
constexpr int kMinStep = 2;
constexpr int kSmallDisplayLines = 1080;
constexpr int kGuestLines = 240;
constexpr int kFallbackHeight = 480;
constexpr uint64_t kSyncTimeoutMs = 100;
constexpr int kMinRefreshHz = 30;
constexpr int kMaxRefreshHz = 1000;
constexpr double kRefreshTolerance = 0.002;

// SDL2 has no SDL_SyncWindow: events are pumped until the window reports the wanted position and
// size, or 100 ms have passed.
void sync_window(SDL_Window* window, int x, int y, int w, int h) {
    const uint64_t start = SDL_GetTicks();
    for (;;) {
        SDL_PumpEvents();
        int cx = 0, cy = 0, cw = 0, ch = 0;
        SDL_GetWindowPosition(window, &cx, &cy);
        SDL_GetWindowSize(window, &cw, &ch);
        if ((cx == x && cy == y && cw == w && ch == h) || SDL_GetTicks() - start >= kSyncTimeoutMs)
            return;
        SDL_Delay(1);
    }
}

// The target is the geometry reported at the call, so if nothing is pending the wait ends after
// one event pump.
void sync_current(SDL_Window* window) {
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    sync_window(window, x, y, w, h);
}

void save_windowed(SDL_Window* window, PsxWindowFullscreen* state) {
    // The flags are read before the restore below, which would clear the maximized one. Position
    // and size are read after it, so they describe the normal rectangle and not the maximized one.
    const Uint32 flags = SDL_GetWindowFlags(window);
    state->bordered = (flags & SDL_WINDOW_BORDERLESS) == 0;
    state->maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
    state->resizable = (flags & SDL_WINDOW_RESIZABLE) != 0;
    if (state->maximized) {
        SDL_RestoreWindow(window);
        sync_current(window);
    }
    SDL_GetWindowPosition(window, &state->x, &state->y);
    SDL_GetWindowSize(window, &state->w, &state->h);
    state->cursor_visible = SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
}

// PSX_EXCLUSIVE_REFRESH_HZ (30..1000): the closest mode of the same size at that rate, taken only
// when its size matches and its rate is within 0.2 percent.
void prefer_exclusive_refresh(SDL_DisplayID display, SDL_DisplayMode* mode) {
    const std::optional<int64_t> env = fenwarp_switch::PSX_EXCLUSIVE_REFRESH_HZ();
    if (!env || *env < kMinRefreshHz || *env > kMaxRefreshHz) return;
    const long hz = static_cast<long>(*env);
    SDL_DisplayMode at{};
    if (!SDL_GetClosestFullscreenDisplayMode(display, mode->w, mode->h, static_cast<float>(hz),
                                             false, &at))
        return;
    // The tolerance scales with the rate: at 60 Hz it is 0.12, so a 59.94 Hz mode is taken and a
    // 59 Hz one is not.
    if (at.w == mode->w && at.h == mode->h &&
        std::fabs(at.refresh_rate - static_cast<double>(hz)) <= hz * kRefreshTolerance)
        *mode = at;
}

} // namespace

int psx_window_fullscreen_set(SDL_Window* window, PsxWindowFullscreen* state, int mode) {
    if (window == nullptr || state == nullptr || mode < kWindowModeWindowed ||
        mode > kWindowModeExclusive)
        return -1;
    if (mode == state->mode) return 0;
    // Saved only when leaving windowed mode. Going from borderless to exclusive must not overwrite
    // the windowed geometry with the display's bounds.
    if (state->mode == kWindowModeWindowed) save_windowed(window, state);
    const SDL_DisplayID display = SDL_GetDisplayForWindow(window);
    SDL_Rect bounds{};
    SDL_DisplayMode exclusive{};
    if (mode == kWindowModeBorderless) {
        if (!SDL_GetDisplayBounds(display, &bounds)) return -1;
    } else if (mode == kWindowModeExclusive) {
        const SDL_DisplayMode* desktop = SDL_GetDesktopDisplayMode(display);
        if (desktop == nullptr ||
            !SDL_GetClosestFullscreenDisplayMode(display, desktop->w, desktop->h,
                                                 desktop->refresh_rate, false, &exclusive))
            return -1;
        prefer_exclusive_refresh(display, &exclusive);
    }
    // Fullscreen is left first so that the border, size and position calls below act on an
    // ordinary window.
    if (!SDL_SetWindowFullscreen(window, false) ||
        !SDL_SetWindowFullscreenMode(window, mode == kWindowModeExclusive ? &exclusive : nullptr))
        return -1;
    SDL_RestoreWindow(window);
    sync_current(window);
    // Borderless is an ordinary window laid over the display's bounds, not an SDL fullscreen
    // state.
    if (mode == kWindowModeBorderless) {
        SDL_SetWindowBordered(window, SDL_FALSE);
        SDL_SetWindowResizable(window, SDL_FALSE);
        SDL_SetWindowPosition(window, bounds.x, bounds.y);
        SDL_SetWindowSize(window, bounds.w, bounds.h);
        sync_window(window, bounds.x, bounds.y, bounds.w, bounds.h);
        state->mode = kWindowModeBorderless;
        SDL_ShowCursor(SDL_DISABLE);
        return 0;
    }
    // Windowed and exclusive share this path: exclusive fullscreen is entered from the saved
    // windowed geometry.
    SDL_SetWindowBordered(window, state->bordered ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(window, state->resizable ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowSize(window, state->w, state->h);
    SDL_SetWindowPosition(window, state->x, state->y);
    sync_window(window, state->x, state->y, state->w, state->h);
    if (mode == kWindowModeExclusive) {
        if (!SDL_SetWindowFullscreen(window, true)) return -1;
    } else if (state->maximized) {
        // Maximized last, once the normal rectangle is in place for a later un-maximize.
        SDL_MaximizeWindow(window);
    }
    state->mode = mode;
    SDL_ShowCursor(mode == kWindowModeWindowed && state->cursor_visible ? SDL_ENABLE : SDL_DISABLE);
    return 0;
}

int host_window_fullscreen_mode() {
    return s_window_fullscreen.mode;
}

// Both num and den must be nonzero, as each is a divisor. The incoming *h is never read.
void clamp_window_aspect(int* w, int* h, int num, int den) {
    SDL_Rect usable{};
    const bool known = SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &usable) &&
                       usable.w > 0 && usable.h > 0;
    int width = *w;
    if (width <= 0) {
        if (known) {
            const int k = usable.h < kSmallDisplayLines
                              ? kMinStep
                              : std::max(usable.h / kLinesPerStep, kMinStep);
            // For 4:3 with 1400 usable lines, k is 3 and the width 4 * 3 * 240 / 3 = 960, which
            // gives 960x720.
            width = std::max(num * k * kGuestLines / den, kMinWindowWidth);
        } else {
            width = std::max(num * kFallbackHeight / den, kMinWindowWidth);
        }
    } else {
        width = std::max(width, kMinWindowWidth);
    }
    // This limit comes after the 640 minimum, so a narrower display wins. For 16:9, a width of
    // 1920 in a 1920x1040 area needs 1080 lines, so it drops to 1848 and the height to 1039.
    if (known) {
        width = std::min(width, usable.w);
        if (den * width / num > usable.h) width = num * usable.h / den;
    }
    *w = width;
    *h = den * width / num;
}
