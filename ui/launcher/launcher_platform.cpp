/*
 * Brings up an SDL window with an OpenGL context, fits it to the display, and tears both down
 * again. Opening initialises SDL, creates the window at a size that fits, makes the context
 * current, measures the window, and then resizes and centres it with the measured scale. The
 * handles and measurements live in the caller's LauncherPlatform, which has to be opened before
 * the other calls do anything useful. Whether SDL is shut down on close is a setting held outside
 * that struct, so it outlasts a reopened window.
 */
#include "launcher/launcher_platform.h"

#include "launcher/launcher_gl.h"
#include "launcher/launcher_images.h"
#include "launcher/launcher_session.h"
#include "platform/platform_env.h"
#include "platform/platform_sdl3.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr const char* kDefaultTitle = "Launcher";
constexpr int kGlMajor = 3;
constexpr int kGlMinor = 3;
constexpr int kRgbaBytes = 4;
// Creation: the space kept free around the window, and the smallest fitted size where it fits.
constexpr int kCreateMargin = 64;
// These floors count where the usable area also has room for kCreateMargin: at least 884 wide for
// the width, at least 664 high for the height.
constexpr int kMinFitWidth = 820;
constexpr int kMinFitHeight = 600;
// Final placement: the margin on each side, in logical units.
constexpr float kPlaceMargin = 16.0f;
constexpr float kMaxForcedScale = 4.0f;

struct Size {
    int w;
    int h;
};

// ZOV_FORCE_USABLE_BOUNDS as "<w>x<h>" with both positive.
std::optional<Size> forced_bounds() {
    // Both numbers must be read, so "1280" is ignored, while text after the second number is not
    // looked at.
    const std::optional<std::string> text = platform_env_get("ZOV_FORCE_USABLE_BOUNDS");
    Size s{};
    if (!text || text->empty() || std::sscanf(text->c_str(), "%dx%d", &s.w, &s.h) != 2 ||
        s.w <= 0 || s.h <= 0)
        return std::nullopt;
    return s;
}

// The forced size is tried first and so works without a display too; its area starts at 0,0.
std::optional<SDL_Rect> usable_bounds(SDL_DisplayID display) {
    if (const std::optional<Size> forced = forced_bounds())
        return SDL_Rect{0, 0, forced->w, forced->h};
    SDL_Rect r{};
    if (display == 0 || !SDL_GetDisplayUsableBounds(display, &r)) return std::nullopt;
    return r;
}

// The creation size: W x H, scaled down to leave a margin in the usable area when it does not fit.
Size creation_size(int w, int h) {
    const std::optional<SDL_Rect> area = usable_bounds(SDL_GetPrimaryDisplay());
    if (!area || area->w <= kCreateMargin || area->h <= kCreateMargin) return {w, h};
    const int room_w = area->w - kCreateMargin;
    const int room_h = area->h - kCreateMargin;
    if (w <= room_w && h <= room_h) return {w, h};
    const float s = std::min(static_cast<float>(room_w) / static_cast<float>(w),
                             static_cast<float>(room_h) / static_cast<float>(h));
    // Written as a negated range so that a NaN is turned down as well.
    if (!(s > 0.0f && s < 1.0f)) return {w, h};
    int nw = static_cast<int>(static_cast<float>(w) * s);
    int nh = static_cast<int>(static_cast<float>(h) * s);
    // The floors are applied per side, so the proportions can change: 1280 x 800 in a 900 x 700
    // area scales to a height of 522, which is raised to 600.
    if (area->w >= kMinFitWidth + kCreateMargin) nw = std::max(nw, kMinFitWidth);
    if (area->h >= kMinFitHeight + kCreateMargin) nh = std::max(nh, kMinFitHeight);
    // A floor applies just where the room is at least that large, so this cap never undoes it.
    nw = std::min(nw, room_w);
    nh = std::min(nh, room_h);
    // A side that truncates to 0 keeps its requested length.
    return {nw > 0 ? nw : w, nh > 0 ? nh : h};
}

// Sizes the window for the UI's scale and centres it in the usable area of its display, fitted
// inside a margin; a window that does not fit is also maximised.
void place_window(LauncherPlatform* p, int w, int h) {
    const float k = p->ui_scale > 0.0f ? p->ui_scale : 1.0f;
    const int tw = static_cast<int>(static_cast<float>(w) * k);
    const int th = static_cast<int>(static_cast<float>(h) * k);
    const std::optional<SDL_Rect> area = usable_bounds(SDL_GetDisplayForWindow(p->window));
    // Without a usable area the window keeps its creation size at scale 1; any other scale still
    // needs the resize, followed by fresh metrics.
    if (!area || area->w <= 0 || area->h <= 0) {
        if (k != 1.0f) {
            SDL_SetWindowSize(p->window, tw, th);
            SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
            launcher_platform_refresh_metrics(p);
        }
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    // Both sides together, truncated before doubling: at scale 1.5 it is 2 * 24 = 48.
    const int margin = 2 * static_cast<int>(kPlaceMargin * k);
    const int room_w = area->w - margin - left - right;
    const int room_h = area->h - margin - top - bottom;
    // When borders and margin leave no room at all, the wanted size is kept, since clamping to it
    // would give a zero or negative size.
    const bool too_big = room_w > 0 && room_h > 0 && (tw > room_w || th > room_h);
    const int sw = too_big ? std::min(tw, room_w) : tw;
    const int sh = too_big ? std::min(th, room_h) : th;
    // Centres the frame with its borders, then steps over the left one to the content. With 10 on
    // each side, 1280 in an area 1920 wide starts at 10 + (1920 - 1300) / 2 = 320. An oversized
    // frame starts at the area's edge instead of outside it.
    const int x = area->x + left + std::max(0, area->w - (left + sw + right)) / 2;
    const int y = area->y + top + std::max(0, (area->h - (top + sh + bottom)) / 2);
    SDL_SetWindowSize(p->window, sw, sh);
    SDL_SetWindowPosition(p->window, x, y);
    if (too_big) SDL_MaximizeWindow(p->window);
    launcher_platform_refresh_metrics(p);
}

void quit_sdl_if_asked() {
    if (launcher_quit_sdl()) SDL_Quit();
}

} // namespace

void launcher_platform_set_quit_sdl(int quit_sdl) {
    // The stored setting has the opposite sense: asking to quit means not preserving.
    recomp_launcher_set_preserve_sdl(quit_sdl ? 0 : 1);
}

bool launcher_platform_open(LauncherPlatform* p, const char* title, int w, int h) {
    if (!p) return false;
    *p = LauncherPlatform{};
    launcher_boot_timing_mark("rui:platform_open:begin");
    SDL_SetMainReady();
    // Hints for the controller drivers have to be in place before SDL_Init starts them.
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR)) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    SDL_version version{};
    SDL_GetVersion(&version);
    std::fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", version.major, version.minor,
                 version.patch, SDL_GetRevision());
    // The context attributes must precede the window, because SDL picks the window's pixel format
    // from them.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, kGlMajor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, kGlMinor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (platform_env_get("ZOV_SCRIPT") && platform_env_get("ZOV_TEST_HIDDEN"))
        flags |= SDL_WINDOW_HIDDEN;
    // Without a positive size the numbers go to SDL as given, and place_window is skipped.
    const bool sized = w > 0 && h > 0;
    const Size create = sized ? creation_size(w, h) : Size{w, h};
    p->window = SDL_CreateWindow(title ? title : kDefaultTitle, create.w, create.h, flags);
    if (!p->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        quit_sdl_if_asked();
        return false;
    }
    SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    p->gl_context = SDL_GL_CreateContext(p->window);
    if (!p->gl_context) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
        quit_sdl_if_asked();
        return false;
    }
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    // The GL functions are loaded after the context is made current, as their lookup can depend on
    // it.
    launcher_gl_load();
    // Under Xvfb vertical sync cannot be set; the launcher runs without it there.
    SDL_GL_SetSwapInterval(1);
    // Has to come before place_window, which reads ui_scale.
    launcher_platform_refresh_metrics(p);
    if (sized) place_window(p, w, h);
    launcher_boot_timing_mark("rui:platform_open:window+gl_ready");
    return true;
}

void launcher_platform_refresh_metrics(LauncherPlatform* p) {
    if (!p || !p->window) return;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(p->window, &ww, &wh);
    SDL_GL_GetDrawableSize(p->window, &p->pixel_width, &p->pixel_height);
    float scale = ww > 0 ? static_cast<float>(p->pixel_width) / static_cast<float>(ww) : 1.0f;
    if (!(scale > 0.0f)) scale = 1.0f;
    const std::optional<std::string> forced = platform_env_get("ZOV_FORCE_SCALE");
    // Text that is not a number reads as 0 and is ignored, like any value up to 1 or above
    // kMaxForcedScale.
    if (forced && !forced->empty()) {
        const float value = std::strtof(forced->c_str(), nullptr);
        if (value > 1.0f && value <= kMaxForcedScale) scale = value;
    }
    p->logical_width = ww;
    p->logical_height = wh;
    p->ui_scale = scale;
    p->window_scale = 1.0f;
    // Reached when a forced scale meets a window whose units are pixels. 1920 wide at 1.5 gives a
    // logical width of 1280 and a window_scale of 1.5. A high-density window of 1280 units and
    // 2560 pixels keeps 1280 logical, with ui_scale 2 and window_scale 1.
    if (scale > 1.0f && ww > 0 && p->pixel_width == ww) {
        p->logical_width = static_cast<int32_t>(static_cast<float>(ww) / scale);
        p->logical_height = static_cast<int32_t>(static_cast<float>(p->pixel_height) / scale);
    }
    if (p->logical_width > 0)
        p->window_scale = static_cast<float>(ww) / static_cast<float>(p->logical_width);
}

void launcher_platform_set_icon(LauncherPlatform* p, const char* path) {
    if (!p || !p->window || !path || !path[0]) return;
    int w = 0, h = 0;
    void* pixels = launcher_image_load_rgba(path, &w, &h);
    if (!pixels) return;
    // The surface uses the pixels in place, so they are freed after it is destroyed. The last
    // argument is the row length in bytes.
    if (SDL_Surface* surface =
            SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_ABGR8888, pixels, w * kRgbaBytes)) {
        SDL_SetWindowIcon(p->window, surface);
        SDL_DestroySurface(surface);
    }
    launcher_image_free(pixels);
}

int launcher_platform_present(LauncherPlatform* p) {
    if (!p || !p->window) return 0;
    SDL_GL_SwapWindow(p->window);
    return 1;
}

void launcher_platform_close(LauncherPlatform* p) {
    if (!p) return;
    // The context goes before the window it was made for. Clearing both handles lets a second
    // close skip the deletions.
    if (p->gl_context) SDL_GL_DeleteContext(p->gl_context);
    p->gl_context = nullptr;
    if (p->window) SDL_DestroyWindow(p->window);
    p->window = nullptr;
    quit_sdl_if_asked();
}
